#!/usr/bin/env bash
# Runs a command with a virtual X server (Xvfb, 1366×768 at 96 dpi) for the
# Wine programs it starts in PREFIX (run_under_wine.sh draws on
# CORVANE_WINE_DISPLAY). The prefix's Wine server is ended before and after:
# its desktop takes the screen it finds when it starts, and a server left
# from a run without this display would show the windows on a desktop of
# another size. The programs' screenshots go to shots/ in the current
# directory, as bitmaps that are turned into PNG files afterwards:
#   on_display.sh PREFIX COMMAND [ARGUMENTS...]
# Exits 125 with a line on stderr when there is no X server to start.
# CORVANE_XVFB_SERVER_NUM is the display number the search for a free one
# starts at (default 99): tests that start their servers at the same moment
# each search from a number of their own, or two of them could both take the
# first free number and one server fail to start.
set -euo pipefail
if ! command -v xvfb-run > /dev/null; then
  echo "on_display: xvfb-run is not installed (scripts/deps.sh installs xvfb)" >&2
  exit 125
fi
prefix=$1
shift
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)
end_server() { WINEPREFIX=$prefix "$wineserver" -k > /dev/null 2>&1 || true; WINEPREFIX=$prefix "$wineserver" -w > /dev/null 2>&1 || true; }
end_server
shots=$PWD/shots
mkdir -p "$shots"
rm -f "$shots"/*.bmp
export CORVANE_SHOT_DIR="Z:${shots//\//\\}"
status=0
xvfb-run -a -n "${CORVANE_XVFB_SERVER_NUM:-99}" -s "-screen 0 1366x768x24 -dpi 96" \
  bash -c 'CORVANE_WINE_DISPLAY=$DISPLAY exec "$@"' on_display "$@" || status=$?
end_server
if command -v convert > /dev/null; then
  for shot in "$shots"/*.bmp; do
    [ -e "$shot" ] && convert "$shot" "${shot%.bmp}.png" && rm -f "$shot"
  done
fi
exit $status
