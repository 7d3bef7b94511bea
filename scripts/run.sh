#!/usr/bin/env bash
# Builds the setup tool and starts it. Without a USB serial adapter it first
# starts a simulated reader, so the app has a reader to talk to at once.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh build app

# The tests and benchmarks are left out of the build unless their packages
# are here (scripts/test.sh installs them and turns them on again).
extra=()
./scripts/deps.sh --check test || extra=(-DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF -DCORVANE_WINE_TESTS=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_GUI=ON "${extra[@]}" > build.configure.log 2>&1 || { cat build.configure.log; exit 1; }
cmake --build build -j"$(nproc)" --target corvane corvane-reader-sim $( [ -f app/CMakeLists.txt ] && grep -q corvane-setup app/CMakeLists.txt && echo corvane-setup )

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; true; }
trap cleanup EXIT INT TERM

if ! compgen -G "/dev/ttyUSB*" > /dev/null && ! compgen -G "/dev/ttyACM*" > /dev/null; then
  work=$(mktemp -d)
  sim_out="$work/out"
  # The simulator runs until the cleanup sends it SIGTERM.
  build/tools/sim/corvane-reader-sim --card-every 4000 < /dev/null > "$sim_out" &
  sim_pid=$!
  for _ in $(seq 1 100); do [ -s "$sim_out" ] && break; sleep 0.05; done
  port=$(head -n 1 "$sim_out")
  echo "No USB serial adapter found: using a simulated reader on \"$port\"."
  echo "It sends a card read every 4 seconds and stops when this command ends (Ctrl-C)."
fi

if [ -x build/app/corvane-setup ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "There is no display. Run the app under a virtual one with:"
    echo "  xvfb-run -a ./scripts/run.sh"
    echo "Meanwhile, the card reads as the log pane shows them (Ctrl-C to stop):"
    build/tools/cli/corvane monitor
  else
    echo "The diagnostic trace goes to build/corvane-setup.trace.log."
    build/app/corvane-setup --trace=build/corvane-setup.trace.log
  fi
else
  echo "Card reads as the log pane shows them (Ctrl-C to stop):"
  build/tools/cli/corvane monitor
fi
