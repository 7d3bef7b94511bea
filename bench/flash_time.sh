#!/usr/bin/env bash
# Flashes a 64 KiB image through the paced simulated reader and prints the
# time the firmware update took divided by what the line and the protocol's
# own pauses allow at best: the wire time at 57600 baud 8E1 (11 bits a byte)
# plus the mandated pauses. Target: at most 1.05.
set -euo pipefail
build=${1:-build-bench}
cli=$build/tools/cli/corvane
sim=$build/tools/sim/corvane-reader-sim
work=$(mktemp -d)
trap 'exec 3>&- ; [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work

head -c 65536 /dev/urandom > "$work/image.bin"
mkfifo "$work/in"
"$sim" --pace --com 250 < "$work/in" > "$work/sim.out" &
sim_pid=$!
exec 3> "$work/in"
for _ in $(seq 1 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done

"$cli" --port COM250 --trace flash "$work/image.bin" > "$work/flash.out" 2> "$work/trace.txt"

python3 - "$work/trace.txt" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace", newline="").read()
units = re.findall(r"\r\n ?\((\d+\.\d+)\)([^\r]*)", text)
def stamp(pattern, last=False):
    hits = [float(t) * 100.0 for t, body in units if pattern in body]   # stamps are tenths of a second
    if not hits:
        sys.exit("bench: trace line not found: " + pattern)
    return hits[-1] if last else hits[0]
start = stamp("HalvernLxInterface::ConnectToReader() - Current state")
end = stamp("HalvernLxInterface::DisconnectFromReader() - Changing State", last=True)
measured_ms = end - start

size, block = 65536, 256
blocks = size // block
pages = size // 2048                      # 0x435: 2 KiB pages
get_codes = 11
connect = 2 + 7 + 7 + (2 + 4 + get_codes)  # init, Get ID, Get Version, Get
erase = 2 + 1 + (2 + 2 * pages + 1) + 1    # Extended Erase with a page list
write = blocks * (2 + 1 + 5 + 1 + (1 + block + 1) + 1)
read = blocks * (2 + 1 + 5 + 1 + 2 + 1 + block)
go = 2 + 1 + 5 + 1
wire_ms = (connect + erase + write + read + go) * 11 * 1000.0 / 57600
# The hand-over pause, 5 ms after each address and 100 ms after each block.
pauses_ms = 5000 + blocks * (5 + 100) + blocks * 100
best_ms = wire_ms + pauses_ms
print(f"64 KiB image: measured {measured_ms / 1000:.2f} s; wire {wire_ms / 1000:.2f} s + mandated pauses "
      f"{pauses_ms / 1000:.2f} s = {best_ms / 1000:.2f} s; ratio {measured_ms / best_ms:.3f} (target at most 1.05)")
PY
