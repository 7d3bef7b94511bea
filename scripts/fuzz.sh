#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for SECONDS
# (default 60), two side by side, each from a scratch copy of its seed
# corpus in fuzz/corpus/<target>/ (the tree's corpus is never changed).
# Exits non-zero when a target crashes, leaks, fails a check, hangs on an
# input or runs out of memory, and names the input that does it.
#
#   scripts/fuzz.sh [SECONDS]
#   FUZZ_TARGETS="elf intel_hex" scripts/fuzz.sh 300   # some targets only
#   FUZZ_JOBS=1 scripts/fuzz.sh                          # one at a time
#   FUZZ_BUILD_ONLY=1 scripts/fuzz.sh                    # build only
#
# Run a reproducer again with: build-fuzz/fuzz/<target>_fuzzer <file>
# (CORVANE_FUZZ_TRACE=1 shows the trace).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh build fuzz

seconds=${1:-60}
jobs=${FUZZ_JOBS:-2}
build=build-fuzz
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "usage: $0 [SECONDS]" >&2; exit 2; }

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<< "$FUZZ_TARGETS"
else
  targets=()
  for source in fuzz/*_fuzzer.cpp; do
    name=${source#fuzz/}
    targets+=("${name%_fuzzer.cpp}")
  done
fi

echo "== Building $build (fuzz targets: ${targets[*]})"
# The fuzz targets stand in for single files of the core (the serial device
# over memory): the core is built file by file, so the linker takes none of them.
# LLVM's linker links them in a fraction of GNU ld's time.
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCORVANE_GUI=OFF -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF -DCORVANE_UNITY_BUILD=OFF "${launcher[@]}" > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"
# FUZZ_BUILD_ONLY=1: the targets are built, none is run (scripts/test.sh
# builds them while other tests run).
[ -n "${FUZZ_BUILD_ONLY:-}" ] && exit 0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
artifacts=$PWD/$build/artifacts
mkdir -p "$artifacts"

# run_target NAME: one target for the given time; its log and status go to
# the scratch directory, what it finds to $artifacts/NAME/.
run_target() {
  local name=$1
  local work=$scratch/$name
  rm -rf "${artifacts:?}/$name"
  mkdir -p "$work/corpus" "$work/tmp" "$artifacts/$name"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/corpus/"
  local status=0
  TMPDIR=$work/tmp \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/$name/" -print_final_stats=1 "$work/corpus" > "$work/log" 2>&1 || status=$?
  echo "$status" > "$work/status"
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  echo "   $name: $([ "$status" -eq 0 ] && echo ok || echo "FAILED (exit $status)"), ${runs:-?} inputs"
}

echo "== Fuzzing ${#targets[@]} targets for ${seconds} s each, $jobs at a time"
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait

failed=0
for name in "${targets[@]}"; do
  [ "$(cat "$scratch/$name/status")" -eq 0 ] && continue
  failed=1
  echo "== $name failed; the end of its log:"
  grep -v '^#\|^INFO\|^\s*$' "$scratch/$name/log" | tail -n 40
  for found in "$artifacts/$name"/*; do
    [ -e "$found" ] && echo "   reproducer: $found (run it again: $build/fuzz/${name}_fuzzer $found)"
  done
done
exit "$failed"
