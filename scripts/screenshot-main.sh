#!/usr/bin/env bash
# Takes screenshots of every window, the main window talking to a simulated
# reader first.
#
#   scripts/screenshot-main.sh [output.png] [build-dir]
#
# Builds corvane-setup and corvane-reader-sim, starts the simulator in a
# private port map, starts the app under a virtual X server of a laptop's
# size (1366 x 768 at 96 dpi), waits until the reader's configuration is
# shown, lets two card reads arrive, and saves the main window (default
# output: screenshot-main.png) and prints the caption the X server holds for
# it. Then the re-program dialog with an image loaded, idle
# (screenshot-main-reprogram.png) and programming
# (screenshot-main-programming.png), and the About box
# (screenshot-main-about.png).
set -euo pipefail
cd "$(dirname "$0")/.."

output=$(realpath -m "${1:-screenshot-main.png}")
build=${2:-build}

for tool in xvfb-run import convert xwininfo; do
  command -v "$tool" > /dev/null || ./scripts/deps.sh build app screenshot
done
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "$build" -j2 --target corvane-setup corvane-reader-sim > /dev/null

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2> /dev/null && wait "$sim_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A private port map: the app sees the simulator and no one else's ports.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

mkfifo "$work/sim-in"  # the simulator's commands (card reads)
"$build/tools/sim/corvane-reader-sim" --firmware-version 1.5 --firmware-crc 0x5A17C0DE --rf-version 2.3 \
  --commands "$work/sim-in" < /dev/null > "$work/sim-out" 2> "$work/sim-err" &
sim_pid=$!
for _ in $(seq 1 100); do [ -s "$work/sim-out" ] && break; sleep 0.05; done
[ -s "$work/sim-out" ] || { echo "The simulator did not start:" >&2; cat "$work/sim-err" >&2; exit 1; }
echo "Simulated reader: $(head -n 1 "$work/sim-out")"

cat > "$work/shoot.sh" << 'EOF'
#!/usr/bin/env bash
# Runs inside the virtual X server.
set -euo pipefail
app=$1; trace=$2; shot=$3; sim_in=$4
"$app" --trace="$trace" &
app_pid=$!
shown=""
for _ in $(seq 1 200); do
  if grep -q "ClearDirty() - Clearing dirty flag" "$trace"; then shown=yes; break; fi
  sleep 0.05
done
if [ -z "$shown" ]; then
  echo "The configuration was not shown within 10 s; trace:" >&2
  tail -n 20 "$trace" >&2
  kill "$app_pid"; exit 1
fi
# Each card read shown follows one "SetConnectedStatus" trace.
before=$(grep -c "SetConnectedStatus" "$trace")
echo "card 123 45678" > "$sim_in"
echo "card 17 4242" > "$sim_in"
for _ in $(seq 1 100); do
  [ "$(grep -c "SetConnectedStatus" "$trace")" -ge $((before + 2)) ] && break
  sleep 0.05
done
sleep 0.5
xwininfo -root -tree | grep -F 'Version 1.01' || true
import -window root "$shot"
kill "$app_pid"
wait "$app_pid" 2> /dev/null || true
EOF
chmod +x "$work/shoot.sh"

xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" \
  "$work/shoot.sh" "$PWD/$build/app/corvane-setup" "$work/trace.log" "$work/root.png" "$work/sim-in"

# The window sits on the black root: keep the window alone.
convert "$work/root.png" -trim +repage "$output"
echo "Saved $output ($(identify -format '%wx%h' "$output"))"

# The re-program dialog too, with a firmware image in its hex view, idle and
# part way through programming; then the About box.
./scripts/screenshot-reprogram.sh "${output%.png}-reprogram.png" "$build"
./scripts/screenshot-reprogram.sh "${output%.png}-programming.png" "$build" --programming
./scripts/screenshot-about.sh "${output%.png}-about.png" "$build"
