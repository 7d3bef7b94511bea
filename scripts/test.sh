#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, the Windows build
# with its tests under Wine (and the normal build's tests of corvane.exe
# under Wine), then an AddressSanitizer + UndefinedBehaviorSanitizer build,
# then the threaded tests under ThreadSanitizer, then each fuzz target for a
# short while.
#
# Each build runs on its own, never beside tests: many end-to-end tests time
# the bootloader's 50 ms answers and the line, and a compiler on the other
# processor made them fail now and then.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh build app test windows fuzz

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# configure_and_build DIR [cmake options...] [-- targets...]
configure_and_build() {
  local dir=$1; shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=(--target "$@")
  echo "== [$SECONDS s] Building $dir"
  cmake -S . -B "$dir" -G Ninja "${options[@]}" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j"$jobs" "${targets[@]}"
}

# quiet_build NAME COMMAND...: runs COMMAND (or a function of this script)
# with its output in NAME.log, shown only when it fails.
quiet_build() {
  local name=$1; shift
  echo "== [$SECONDS s] Building $name"
  "$@" > "$name.log" 2>&1 || { cat "$name.log"; echo "== $name failed"; exit 1; }
}

# Most end-to-end tests wait on the line or on the protocol's own pauses
# rather than on the processor (eight at a time kept the two processors half
# busy in the optimised build), so they run side by side, eight at a time
# unless test_jobs says otherwise. Those that time the bootloader's 50 ms
# answers over a pseudo-terminal depend on both ends being scheduled in time
# on two shared processors: a test that fails is run once more, and the log
# keeps both runs (a test that fails twice fails the suite).
run_tests() {
  local dir=$1; shift
  echo "== [$SECONDS s] Testing $dir"
  ctest --test-dir "$dir" --output-on-failure --timeout 600 -j"${test_jobs:-8}" --repeat until-pass:2 "$@"
}

# LLVM's linker: the test programs link in a third of GNU ld's time.
lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)

# Optimised as shipped, with line tables only (-g1): file and line in a
# backtrace is what a failing test needs, and full debug information would
# make the build a quarter slower.
configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DCORVANE_GUI=ON -DCORVANE_TESTS=ON -DCORVANE_BENCH=ON -DCORVANE_WINE_TESTS=ON "${lld[@]}"
quiet_build build-windows ./scripts/build-windows.sh

# The Windows build's tests under Wine (and corvane.exe under Wine against the
# simulator of the normal build), in one Wine prefix made fresh for the run.
# Most of their time is one program driving the Win32 windows (a third of a
# processor), so they run beside the normal build's tests; their output
# follows those. Those take four at a time here: they end before the Wine
# tests even so, and eight beside Wine made some of the bootloader's timed
# tests need their second run.
wine_tests() {
  tests/windows/run_under_wine.sh "$PWD/build-windows/wine-prefix" --remake 2> build-windows/wine-start.log || {
    echo "== Skipping the Windows tests: Wine cannot start here ($(tail -n 1 build-windows/wine-start.log))"
    return 0
  }
  run_tests build-windows && run_tests build -L wine
}
wine_tests > build-windows/tests.log 2>&1 &
wine_pid=$!
test_jobs=4 run_tests build -LE wine || { wait $wine_pid; cat build-windows/tests.log; exit 1; }
wine_status=0
wait $wine_pid || wine_status=$?
cat build-windows/tests.log
[ $wine_status -eq 0 ] || exit 1

# The sanitizer builds are clang's: it compiles the instrumented program in
# little more than half the time GCC takes (GCC builds everything else).
asan_options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF
              -DCORVANE_GUI=ON -DCORVANE_WINE_TESTS=OFF "${lld[@]}")
# Only the tests where threads meet are built here: the lock, the session
# with the simulated reader, the hand-over worker, the re-program dialog's
# worker and timer, the tool's updates of several readers at once and the
# settings written to readers at once.
tsan_options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_TSAN=ON -DCORVANE_BENCH=OFF -DCORVANE_GUI=ON "${lld[@]}"
              -- support_tests session_tests handover_tests app_reprogram_dialog_idle_test
              app_reprogram_dialog_run_test cli_many_tests settings_tests)

quiet_build build-asan configure_and_build build-asan "${asan_options[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp run_tests build-asan

quiet_build build-tsan configure_and_build build-tsan "${tsan_options[@]}"
TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan -L threads

quiet_build build-fuzz env FUZZ_BUILD_ONLY=1 ./scripts/fuzz.sh

# Each fuzz target for about 20 s (two side by side), so a parser of outside
# input that regresses shows here. Last, since it keeps both processors busy
# and the end-to-end tests above time the protocol's pauses.
./scripts/fuzz.sh 20
echo "== [$SECONDS s] All tests passed"
