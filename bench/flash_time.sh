#!/usr/bin/env bash
# Flashes a 64 KiB image through the paced simulated reader, twice, and
# prints for each run the time the firmware update took against what the line
# allows at best:
#  - as the re-program dialog does it (57600 baud, the protocol's pauses,
#    verified by reading back): divided by the wire time at 57600 8E1 plus the
#    mandated pauses. Target: at most 1.05.
#  - fast (--fast --boot-baud 115200, verified by the bootloader's checksum):
#    divided by the wire time of the exchanged bytes at 115200 8E1 (11 bits a
#    byte). Target: at most 1.10.
# The time runs from the hand-over's start to the line's return to the
# reader's settings, by the trace's time stamps.
set -euo pipefail
build=${1:-build-bench}
cli=$build/tools/cli/corvane
sim=$build/tools/sim/corvane-reader-sim
work=$(mktemp -d)
trap '[ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work

# A vector table that suits the simulated chip (0x435), then random bytes.
python3 - "$work/image.bin" <<'PY'
import os, struct, sys
open(sys.argv[1], "wb").write(struct.pack("<II", 0x2000C000, 0x08000101) + os.urandom(65536 - 8))
PY

# run NAME "SIMULATOR OPTIONS" FLASH OPTIONS...: the trace lands in $work/NAME.trace
run() {
    local name=$1 sim_options=$2
    shift 2
    rm -f "$work/sim.out"
    # shellcheck disable=SC2086
    "$sim" --pace $sim_options --com 250 < /dev/null > "$work/sim.out" &
    sim_pid=$!
    for _ in $(seq 1 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
    "$cli" --port COM250 --trace flash "$work/image.bin" "$@" > "$work/$name.out" 2> "$work/$name.trace"
    kill "$sim_pid" # it runs until told to stop
    wait "$sim_pid" || true
    sim_pid=
}

run paced ""
run fast "--checksum-command" --fast --boot-baud 115200

python3 - "$work/paced.trace" "$work/fast.trace" <<'PY'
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
    return end - start

size, block = 65536, 256
blocks = size // block
pages = size // 2048                               # 0x435: 2 KiB pages
switch = 8 * 10                                    # the switch request at the reader's 57600 8N1, in bits
def connect(codes):
    return 2 + 7 + 7 + (2 + 4 + codes)             # init, Get ID, Get Version, Get
erase = 2 + 1 + (2 + 2 * pages + 1) + 1            # Extended Erase with a page list
write = blocks * (2 + 1 + 5 + 1 + (1 + block + 1) + 1)
read_back = blocks * (2 + 1 + 5 + 1 + 2 + 1 + block)
checksum = 2 + 1 + 5 + 1 + 5 + 2 + 5              # Get Checksum of the whole range
go = 2 + 1 + 5 + 1

paced_ms = measured_ms(sys.argv[1])
paced_wire_ms = ((connect(11) + erase + write + read_back + go) * 11 + switch) * 1000.0 / 57600
# The hand-over pause, 5 ms after each address and 100 ms after each block.
pauses_ms = 5000 + blocks * (5 + 100) + blocks * 100
paced_best_ms = paced_wire_ms + pauses_ms
print(f"64 KiB image, paced at 57600 (read-back verify): measured {paced_ms / 1000:.2f} s; wire "
      f"{paced_wire_ms / 1000:.2f} s + mandated pauses {pauses_ms / 1000:.2f} s = {paced_best_ms / 1000:.2f} s; "
      f"ratio {paced_ms / paced_best_ms:.3f} (target at most 1.05)")

fast_ms = measured_ms(sys.argv[2])
fast_wire_ms = (connect(12) + erase + write + checksum + go) * 11 * 1000.0 / 115200 + switch * 1000.0 / 57600
print(f"64 KiB image, --fast --boot-baud 115200 (checksum verify): measured {fast_ms / 1000:.2f} s; wire "
      f"{fast_wire_ms / 1000:.2f} s; ratio {fast_ms / fast_wire_ms:.3f} (target at most 1.10)")
PY
