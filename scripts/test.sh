#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   --sanitize  the same suite in a second tree (build-sanitize/) built with
#               clang, AddressSanitizer and UndefinedBehaviorSanitizer, with
#               the fuzz targets, whose seeds and reproducers it replays.
# QM_WERROR=ON makes every compiler warning an error in either tree (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen

if [ "${1:-}" != "--sanitize" ]; then
  ./scripts/build.sh
  ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 300
  exit 0
fi

./scripts/setup.sh --sanitize
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# -O1 keeps the reports' stacks readable and the build short.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" -DQM_SANITIZE=ON -DQM_BUILD_FUZZ=ON -DQM_BUILD_BENCH=OFF \
  -DQM_WERROR="${QM_WERROR:-OFF}" "${launcher[@]}" >/dev/null
cmake --build build-sanitize -j"$(nproc)"
. ./scripts/sanitize-env.sh
ctest --test-dir build-sanitize -j"$(nproc)" --output-on-failure --timeout 900
