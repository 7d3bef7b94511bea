#!/usr/bin/env bash
# Runs a command while a reader simulator serves COM<N> of a Wine prefix:
#   with_reader_sim.sh SIMULATOR PREFIX N COMMAND [ARGUMENTS...]
# The simulator (a Linux build's corvane-reader-sim) registers its
# pseudo-terminal in a private port map; the prefix's dosdevices/com<N>
# link leads there. The command finds N in CORVANE_TEST_COM. CORVANE_SIM_ARGS
# adds options to the simulator's (such as --card-every 400).
set -euo pipefail
simulator=$1
prefix=$2
number=$3
shift 3

if [ ! -x "$simulator" ]; then
  echo "with_reader_sim: no reader simulator at $simulator: build the Linux build's corvane-reader-sim first" >&2
  exit 1
fi
here=$(dirname "$0")
"$here/run_under_wine.sh" "$prefix" --prepare

work=$(mktemp -d)
sim_pid=""
link="$prefix/dosdevices/com$number"
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$sim_pid" ] && { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; } || true
  rm -f "$link"
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkfifo "$work/in"
# shellcheck disable=SC2086 # the options split into words
"$simulator" --com "$number" ${CORVANE_SIM_ARGS:-} < "$work/in" > "$work/out" 2> "$work/err" &
sim_pid=$!
exec 3> "$work/in"  # the simulator runs while this stays open
for _ in $(seq 1 200); do [ -s "$work/out" ] && break; sleep 0.05; done
pty=$(readlink "$XDG_RUNTIME_DIR/corvane-ports/com$number" || true)
if [ -z "$pty" ]; then
  echo "with_reader_sim: the simulator did not start:" >&2
  cat "$work/err" >&2
  exit 1
fi
ln -sfn "$pty" "$link"
export CORVANE_TEST_COM=$number
status=0
"$@" || status=$?
exit $status
