#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into build/.
# QM_WERROR=ON makes every compiler warning an error (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE="${QM_BUILD_TYPE:-Release}" -DQM_WERROR="${QM_WERROR:-OFF}" \
  "${launcher[@]}" >/dev/null
cmake --build build -j"$(nproc)"
