#!/usr/bin/env bash
# Installs the Debian packages of the named groups that are missing, with
# apt-get (through sudo when not root); says nothing when none is missing.
#   scripts/deps.sh GROUP...            install what the groups lack
#   scripts/deps.sh --check GROUP...    only the answer: 0 when nothing is missing
# Each command names the groups it uses: run.sh and package.sh build and app,
# build-windows.sh windows, fuzz.sh fuzz, bench.sh bench, test.sh all it runs.
set -euo pipefail

declare -A groups=(
  # The core, the command-line tool, the simulator and their man pages.
  [build]="build-essential cmake ninja-build pkg-config libcli11-dev nlohmann-json3-dev libudev-dev help2man"
  # The desktop application.
  [app]="qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core fonts-dejavu-extra"
  # The Windows cross-build and its tests under Wine (GoogleTest from its sources).
  [windows]="g++-mingw-w64-x86-64-posix wine64 nsis libgtest-dev"
  # The fuzz targets (clang's libFuzzer and sanitizers; LLVM's linker).
  [fuzz]="clang libclang-rt-dev llvm lld"
  # The benchmarks.
  [bench]="libbenchmark-dev"
  # The tests: GoogleTest, a virtual X server and its tools, the desktop entry's
  # check, LLVM's linker (several times quicker than GNU ld on the test programs).
  [test]="lld libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils imagemagick desktop-file-utils"
  # The screenshots under a virtual X server.
  [screenshot]="xvfb xauth x11-utils imagemagick"
)

check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--check] GROUP... (groups: ${!groups[*]})" >&2; exit 2; }

missing=()
for group in "$@"; do
  [ -n "${groups[$group]:-}" ] || { echo "$0: no group $group (groups: ${!groups[*]})" >&2; exit 2; }
  for package in ${groups[$group]}; do
    [[ " ${missing[*]} " == *" $package "* ]] && continue
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
done
[ ${#missing[@]} -eq 0 ] && exit 0
$check && exit 1

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
