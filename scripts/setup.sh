#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is missing.
# With --sanitize also those of the checking tree (clang, its sanitizer and
# libFuzzer runtimes, Ninja).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libcrypto++-dev zlib1g-dev libdeflate-dev libzxcvbn-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
  qt6-base-dev
  openssl
  desktop-file-utils shared-mime-info dpkg-dev
  xvfb xdotool imagemagick
)
if [ "${1:-}" = "--sanitize" ]; then
  packages+=(clang libclang-rt-14-dev ninja-build)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
