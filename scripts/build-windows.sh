#!/usr/bin/env bash
# Cross-builds the Windows side with MinGW-w64 in build-windows/: the core,
# corvane.exe, the window corvane-setup.exe and the test programs that run
# under Wine, each linked statically (no DLL travels with them), and the
# installer corvane-<version>-setup.exe (NSIS). Installs what is missing
# first: the build's packages, MinGW-w64, Wine and NSIS.
# Prints the path of the installer as its last line.
#   scripts/build-windows.sh [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh build windows >&2

dir=build-windows
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  "${launcher[@]}" "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; exit 1; }
cmake --build "$dir" -j"$(nproc)" >&2
realpath "$(ls -t "$dir"/corvane-*-setup.exe | head -n 1)"
