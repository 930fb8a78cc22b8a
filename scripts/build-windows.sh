#!/usr/bin/env bash
# Cross-compiles the 32-bit Windows program and its tests with mingw-w64 into build-windows/.
#   scripts/build-windows.sh [target...]   only the given CMake targets (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --windows

build=build-windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_GUI=OFF
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
