#!/usr/bin/env bash
# Runs a Windows program with windows under Wine, on an X server of its own (Xvfb, 1366x768 at 96 dpi):
#   with_xvfb.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# Wine's desktop belongs to the display of the program that starts the prefix's Wine server, so a windowed
# program needs a prefix whose server no program without a display (run_under_wine.sh alone) starts: give this
# script a prefix of its own. One windowed program at a time runs in it, and its Wine server stops after each,
# as the X server does. Exits 125 with a line on stderr when xvfb-run is missing or Wine cannot start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = --inside ]; then
  shift
  export CORVANE_WINE_DISPLAY=$DISPLAY
  exec "$here/run_under_wine.sh" "$@"
fi
prefix=$1
if ! command -v xvfb-run > /dev/null; then
  echo "with_xvfb: xvfb-run is not installed (scripts/deps.sh installs xvfb)" >&2
  exit 125
fi
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)

mkdir -p "$(dirname "$prefix")"
exec 8> "$prefix.display.lock"
flock 8
status=0
xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" "$0" --inside "$@" 8>&- || status=$?
WINEPREFIX=$prefix "$wineserver" -k > /dev/null 2>&1 || true
WINEPREFIX=$prefix "$wineserver" -w > /dev/null 2>&1 || true
exit $status
