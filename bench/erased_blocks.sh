#!/usr/bin/env bash
# Updates the paced simulated reader with two 64 KiB images of the same size
# and vector table: one whose second half is 0xFF (the value the chip's
# flash holds once erased, so those blocks are not written), and one whose
# second half is random bytes (every block written). Both --fast --boot-baud
# 115200, verified by the bootloader's checksum over the whole range; the
# time runs from the hand-over's start to the line's return to the reader's
# settings, by the trace's time stamps. Target: the first takes at most 0.6
# times the second.
#   bench/erased_blocks.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build-bench}
cli=$build/tools/cli/corvane
sim=$build/tools/sim/corvane-reader-sim
work=$(mktemp -d)
trap '[ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work

python3 - "$work/erased.bin" "$work/full.bin" <<'PY'
import os, struct, sys
first = struct.pack("<II", 0x2000C000, 0x08000101) + os.urandom(32768 - 8)
open(sys.argv[1], "wb").write(first + b"\xff" * 32768)
open(sys.argv[2], "wb").write(first + os.urandom(32768))
PY

# run NAME: the trace lands in $work/NAME.trace
run() {
    local name=$1
    rm -f "$work/sim.out"
    "$sim" --pace --checksum-command --com 250 < /dev/null > "$work/sim.out" &
    sim_pid=$!
    for _ in $(seq 1 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
    "$cli" --port COM250 --trace flash "$work/$name.bin" --fast --boot-baud 115200 \
        > "$work/$name.out" 2> "$work/$name.trace" || { grep -a "^corvane: " "$work/$name.trace" >&2; exit 1; }
    kill "$sim_pid" # it runs until told to stop
    wait "$sim_pid" || true
    sim_pid=
}

run erased
run full

python3 - "$work/erased.trace" "$work/full.trace" <<'PY'
import re, sys

def measured_ms(path):
    text = open(path, encoding="utf-8", errors="replace", newline="").read()
    units = re.findall(r"\r\n ?\((\d+\.\d+)\)([^\r]*)", text)
    def stamp(pattern, last=False):
        hits = [float(t) * 100.0 for t, body in units if pattern in body]   # stamps are tenths of a second
        if not hits:
            sys.exit("bench: trace line not found in " + path + ": " + pattern)
        return hits[-1] if last else hits[0]
    start = stamp("HalvernLxInterface::ConnectToReader() - Current state")
    end = stamp("HalvernLxInterface::DisconnectFromReader() - Changing State", last=True)
    return end - start, text.count("holds only the erased value")

erased_ms, skipped = measured_ms(sys.argv[1])
full_ms, _ = measured_ms(sys.argv[2])
print(f"64 KiB image, second half 0xFF ({skipped} blocks not written): {erased_ms / 1000:.2f} s; the same size "
      f"with a random second half: {full_ms / 1000:.2f} s; ratio {erased_ms / full_ms:.3f} (target at most 0.6)")
PY
