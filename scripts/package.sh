#!/usr/bin/env bash
# Builds the Debian package quillmark_VERSION_ARCH.deb into dist/: a release
# tree configured for /usr (the programs keep their data folders' full
# paths), then CPack, which takes the dependencies from dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
if ! command -v dpkg-shlibdeps >/dev/null; then
  echo "dpkg-shlibdeps is missing: apt-get install -y dpkg-dev" >&2
  exit 1
fi
cmake -S . -B build-package -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build build-package -j"$(nproc)"
(cd build-package && cpack -G DEB >/dev/null)
mkdir -p dist
cp build-package/quillmark_*.deb dist/
ls dist/quillmark_*.deb
