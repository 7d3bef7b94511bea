#!/usr/bin/env bash
# Writes a 64 KiB image through the paced simulated reader whose bootloader
# holds one reply in ten back 200 ms (after the client's time limit), once as
# the re-program dialog paces it and once with --fast, both at 115200 and
# verified by the bootloader's checksum; prints for each whether the update
# ended verified, how long it took, and how often the client brought the
# bootloader back in step. Target: both end verified (exit code 0).
#   bench/late_replies.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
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

# run NAME FLASH OPTIONS...
run() {
    local name=$1 status=0 start end
    shift
    rm -f "$work/sim.out"
    "$sim" --pace --start-in-bootloader --checksum-command --late-replies 200 --late-share 10 --com 251 \
        < /dev/null > "$work/sim.out" &
    sim_pid=$!
    for _ in $(seq 1 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
    start=$(date +%s.%N)
    "$cli" --port COM251 --trace flash "$work/image.bin" --in-bootloader --boot-baud 115200 --verify checksum "$@" \
        > "$work/$name.out" 2> "$work/$name.trace" || status=$?
    end=$(date +%s.%N)
    kill "$sim_pid" 2>/dev/null || true # it runs until told to stop
    wait "$sim_pid" || true
    sim_pid=
    printf '%-6s exit %d  %6.1f s  %3d resynchronisations\n' "$name" "$status" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
        "$(grep -c 'Resync() - In step again' "$work/$name.trace" || true)"
    [ "$status" -eq 0 ] || { grep -a "^corvane: " "$work/$name.trace" >&2 || true; cp "$work/$name.trace" "/tmp/late-$name.trace"; return 1; }
}

run paced
run fast --fast
