#!/usr/bin/env bash
# Updates one paced simulated reader with a 64 KiB image, then four at once
# (--port given four times), all with --fast --boot-baud 115200 and verified
# by the bootloader's checksum, and prints the two wall-clock times and
# their ratio. Target: four at once take at most 1.25 times one alone.
#   bench/flash_many.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build-bench}
cli=$build/tools/cli/corvane
sim=$build/tools/sim/corvane-reader-sim
work=$(mktemp -d)
sim_pids=()
stop_sims() {
    for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    sim_pids=()
}
trap 'stop_sims; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work

# A vector table that suits the simulated chip (0x435), then random bytes.
python3 - "$work/image.bin" <<'PY'
import os, struct, sys
open(sys.argv[1], "wb").write(struct.pack("<II", 0x2000C000, 0x08000101) + os.urandom(65536 - 8))
PY

# start_sims COM...: a paced reader on each COM number.
start_sims() {
    for com in "$@"; do
        "$sim" --pace --checksum-command --com "$com" < /dev/null > "$work/sim$com.out" &
        sim_pids+=($!)
    done
    for com in "$@"; do
        for _ in $(seq 1 100); do [ -s "$work/sim$com.out" ] && break; sleep 0.05; done
    done
}

# timed NAME PORT ARGUMENTS...: the seconds the update took, on stdout.
timed() {
    local name=$1 start end status=0
    shift
    start=$(date +%s.%N)
    "$cli" -q flash "$work/image.bin" --fast --boot-baud 115200 "$@" > "$work/$name.out" 2> "$work/$name.err" \
        || status=$?
    end=$(date +%s.%N)
    if [ "$status" -ne 0 ]; then
        cat "$work/$name.out" "$work/$name.err" >&2
        exit 1
    fi
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

start_sims 250
one=$(timed one --port COM250)
stop_sims
start_sims 251 252 253 254
four=$(timed four --port COM251 --port COM252 --port COM253 --port COM254)
stop_sims
grep -c ' verified ' "$work/four.out" | grep -qx 4 || { echo "bench: not all four verified" >&2; exit 1; }
awk -v one="$one" -v four="$four" 'BEGIN {
    printf "64 KiB image, --fast --boot-baud 115200 (checksum verify): one reader %.2f s, four at once %.2f s; " \
        "ratio %.3f (target at most 1.25)\n", one, four, four / one }'
