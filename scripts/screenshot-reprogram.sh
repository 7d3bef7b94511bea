#!/usr/bin/env bash
# Takes a screenshot of the re-program dialog with a firmware image loaded.
#
#   scripts/screenshot-reprogram.sh [output.png] [build-dir] [--programming]
#
# Builds the dialog's screenshot program, writes a sample image, and shows the
# dialog under a virtual X server on a simulated reader, in a private port map.
# With --programming the shot is taken part way through writing the image
# (after the 5 s hand-over), with the chip's details and the progress shown.
# Default output: screenshot-reprogram.png.
set -euo pipefail
cd "$(dirname "$0")/.."

output=$(realpath -m "${1:-screenshot-reprogram.png}")
build=${2:-build}
mode=${3:-}

for tool in xvfb-run import convert python3; do
  command -v "$tool" > /dev/null || ./scripts/deps.sh build app screenshot
done
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "$build" -j2 --target reprogram_dialog_shot > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# A private port map: the program sees its simulated reader and no one else's ports.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A sample image shaped like a firmware: a vector table, then code and texts.
image="$work/corvane-lx-fw-1.6.bin"
python3 - "$image" << 'PY'
import struct, sys
vectors = [0x20005000] + [0x08000131 + 4 * i for i in range(47)]
body = bytearray(struct.pack('<48I', *vectors))
body += b'Corvane LX reader firmware 1.6\x00\x00' + b'Wiegand 26-bit\x00\x00'
seed = 0x5A17
while len(body) < 8192:
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    body += struct.pack('<H', 0x4600 | (seed >> 16) & 0xFF)
open(sys.argv[1], 'wb').write(body)
PY

cat > "$work/shoot.sh" << 'SH'
#!/usr/bin/env bash
# Runs inside the virtual X server.
set -euo pipefail
program=$1; image=$2; mode=$3; out=$4; shot=$5
"$program" "$image" $mode > "$out" 2> "$out.err" &
pid=$!
ready=""
for _ in $(seq 1 600); do
  if grep -q '^ready' "$out"; then ready=yes; break; fi
  kill -0 "$pid" 2> /dev/null || break
  sleep 0.05
done
if [ -z "$ready" ]; then
  echo "The dialog did not become ready; its output:" >&2
  tail -n 20 "$out.err" >&2
  kill "$pid" 2> /dev/null || true
  exit 1
fi
import -window root "$shot"
kill "$pid"
wait "$pid" 2> /dev/null || true
SH
chmod +x "$work/shoot.sh"

xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" \
  "$work/shoot.sh" "$PWD/$build/tests/app/reprogram_dialog_shot" "$image" "$mode" "$work/out.txt" "$work/root.png"

# The window sits on the black root: keep the window alone.
convert "$work/root.png" -trim +repage "$output"
echo "Saved $output ($(identify -format '%wx%h' "$output"))"
