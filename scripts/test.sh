#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, the Windows build
# with its tests under Wine (and the normal build's tests of corvane.exe
# under Wine), then an AddressSanitizer + UndefinedBehaviorSanitizer build,
# then the threaded tests under ThreadSanitizer, then each fuzz target for a
# short while.
#
# The first build has the machine to itself. Each later build runs beside
# the tests of the one before, at the lowest scheduling priority: the
# end-to-end tests mostly wait on the line and on the protocol's pauses, and
# the compiler takes only the processor time they leave. (At equal priority
# a compiler on the other processor made the tests that time the
# bootloader's 50 ms answers fail now and then.)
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

# start_build NAME COMMAND...: runs COMMAND (or a function of this script) in
# the background at the lowest priority, its output in NAME.log;
# finish_build NAME waits for it and shows the log only when it failed.
declare -A build_pids
start_build() {
  local name=$1; shift
  echo "== [$SECONDS s] Building $name beside the tests"
  ( renice -n 19 -p "$BASHPID" > /dev/null; "$@" ) > "$name.log" 2>&1 &
  build_pids[$name]=$!
}
finish_build() {
  local name=$1
  wait "${build_pids[$name]}" || { cat "$name.log"; echo "== $name failed"; exit 1; }
  unset "build_pids[$name]"
  echo "== [$SECONDS s] Built $name"
}
# A failure stops the builds still running, with everything they started.
kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill "$1" 2> /dev/null || true
}
trap 'for pid in "${build_pids[@]}"; do kill_tree "$pid"; done' EXIT

# Most end-to-end tests wait on the line or on the protocol's own pauses
# rather than on the processor, so they run side by side. Those that time
# the bootloader's 50 ms answers over a pseudo-terminal depend on both ends
# being scheduled in time on two shared processors: a test that fails is run
# once more, and the log keeps both runs (a test that fails twice fails the
# suite).
run_tests() {
  local dir=$1; shift
  echo "== [$SECONDS s] Testing $dir"
  ctest --test-dir "$dir" --output-on-failure --timeout 600 -j4 --repeat until-pass:2 "$@"
}

# Optimised as shipped, with line tables only (-g1): file and line in a
# backtrace is what a failing test needs, and full debug information would
# make the build a quarter slower.
configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DCORVANE_GUI=ON -DCORVANE_TESTS=ON -DCORVANE_BENCH=ON -DCORVANE_WINE_TESTS=ON

start_build build-windows ./scripts/build-windows.sh
run_tests build -LE wine
finish_build build-windows

# The sanitizer builds are clang's: it compiles the instrumented program in
# little more than half the time GCC takes (GCC builds everything else).
asan_options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF
              -DCORVANE_GUI=ON -DCORVANE_WINE_TESTS=OFF)
# Only the tests where threads meet are built here: the lock, the session
# with the simulated reader, the hand-over worker, the re-program dialog's
# worker and timer, the tool's updates of several readers at once and the
# settings written to readers at once.
tsan_options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_TSAN=ON -DCORVANE_BENCH=OFF -DCORVANE_GUI=ON
              -- support_tests session_tests handover_tests app_reprogram_dialog_idle_test
              app_reprogram_dialog_run_test cli_many_tests settings_tests)

start_build build-asan configure_and_build build-asan "${asan_options[@]}"
# The Windows build's tests under Wine (and corvane.exe under Wine against the
# simulator of the normal build). One Wine prefix serves them all, made fresh
# for the run.
if tests/windows/run_under_wine.sh "$PWD/build-windows/wine-prefix" --remake 2> build-windows/wine-start.log; then
  run_tests build-windows
  run_tests build -L wine
else
  echo "== Skipping the Windows tests: Wine cannot start here ($(tail -n 1 build-windows/wine-start.log))"
fi
finish_build build-asan

start_build build-tsan configure_and_build build-tsan "${tsan_options[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp run_tests build-asan
finish_build build-tsan

start_build build-fuzz env FUZZ_BUILD_ONLY=1 ./scripts/fuzz.sh
TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan -L threads
finish_build build-fuzz

# Each fuzz target for about 20 s (two side by side), so a parser of outside
# input that regresses shows here. Last, since it keeps both processors busy
# and the end-to-end tests above time the protocol's pauses.
./scripts/fuzz.sh 20
echo "== [$SECONDS s] All tests passed"
