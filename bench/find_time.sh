#!/usr/bin/env bash
# Times `corvane find` over four ports at once: a reader at 9600 baud (the
# last speed tried), a reader left in its bootloader, and two silent lines,
# all on pseudo-terminals registered as USB serial adapters; and one silent
# line alone, for comparison (the ports are searched at the same time, so
# four take about as long as one). Target: four ports in under 10 s.
set -euo pipefail
build=${1:-build-bench}
cli=$build/tools/cli/corvane
sim=$build/tools/sim/corvane-reader-sim
work=$(mktemp -d)
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work

# start_sim COM OPTIONS...: a simulated reader, once it has registered its port.
start_sim() {
    local com=$1
    shift
    "$sim" --pace --com "$com" "$@" < /dev/null > "$work/sim$com.out" &
    pids+=($!)
    for _ in $(seq 1 100); do [ -s "$work/sim$com.out" ] && return; sleep 0.05; done
    echo "bench: the simulator on COM$com did not start" >&2
    exit 1
}

# Silent lines: pseudo-terminals nobody answers on, each registered in the
# port map with its lock held, as the simulator registers its own.
python3 - "$work/corvane-ports" 252 253 > "$work/silent.out" <<'PY' &
import fcntl, os, pty, signal, sys, time
directory, numbers = sys.argv[1], sys.argv[2:]
os.makedirs(directory, mode=0o700, exist_ok=True)
held = []
for number in numbers:
    master, slave = pty.openpty()
    entry = os.path.join(directory, "com" + number)
    lock = open(entry + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    with open(entry + ".name", "w") as name:
        name.write("USB Serial Port (COM" + number + ")\n")
    os.symlink(os.ttyname(slave), entry)
    held += [master, slave, lock]
print("ready", flush=True)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    time.sleep(3600)
PY
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/silent.out" ] && break; sleep 0.05; done

start_sim 250 --baud 9600
start_sim 251 --start-in-bootloader

# timed NAME PORTS...: runs find on the ports, prints its output to NAME.out
# and the seconds it took.
timed() {
    local name=$1
    shift
    local arguments=() port start end
    for port in "$@"; do arguments+=(--port "$port"); done
    start=$(date +%s%N)
    "$cli" find "${arguments[@]}" > "$work/$name.out" || true
    end=$(date +%s%N)
    printf '%d.%02d' $(((end - start) / 1000000000)) $(((end - start) / 10000000 % 100))
}

four=$(timed four COM250 COM251 COM252 COM253)
one=$(timed one COM252)
cat "$work/four.out"
grep -q '^COM250: reader at 9600 baud' "$work/four.out" || { echo "bench: the reader at 9600 was not found" >&2; exit 1; }
grep -q '^COM251: bootloader of chip' "$work/four.out" || { echo "bench: the bootloader was not found" >&2; exit 1; }
echo "find over 4 ports (a reader at 9600, a bootloader, two silent): ${four} s (target under 10 s);" \
    "one silent port alone: ${one} s"
