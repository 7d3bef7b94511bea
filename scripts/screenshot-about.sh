#!/usr/bin/env bash
# Takes a screenshot of the About box, opened as the main window's About
# command opens it.
#
#   scripts/screenshot-about.sh [output.png] [build-dir]
#
# Builds the About box's screenshot program and shows it under a virtual X
# server at 96 dpi, in an empty private port map (the main window behind it
# opens no port). Saves the About window alone (default output:
# screenshot-about.png) and prints the caption the X server holds for it.
set -euo pipefail
cd "$(dirname "$0")/.."

output=$(realpath -m "${1:-screenshot-about.png}")
build=${2:-build}

for tool in xvfb-run import xprop; do
  command -v "$tool" > /dev/null || ./scripts/deps.sh build app screenshot
done
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "$build" -j2 --target about_box_shot > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

cat > "$work/shoot.sh" << 'SH'
#!/usr/bin/env bash
# Runs inside the virtual X server.
set -euo pipefail
program=$1; out=$2; shot=$3
"$program" > "$out" 2> "$out.err" &
pid=$!
window=""
for _ in $(seq 1 200); do
  window=$(sed -n 's/^ready //p' "$out")
  [ -n "$window" ] && break
  kill -0 "$pid" 2> /dev/null || break
  sleep 0.05
done
if [ -z "$window" ]; then
  echo "The About box did not show; its output:" >&2
  tail -n 20 "$out.err" >&2
  kill "$pid" 2> /dev/null || true
  exit 1
fi
xprop -id "$window" WM_NAME _NET_WM_NAME
import -window "$window" "$shot"
kill "$pid"
wait "$pid" 2> /dev/null || true
SH
chmod +x "$work/shoot.sh"

xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" \
  "$work/shoot.sh" "$PWD/$build/tests/app/about_box_shot" "$work/out.txt" "$output"
echo "Saved $output ($(identify -format '%wx%h' "$output"))"
