#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb, 1366x768 at 96 dpi) for the windows that Wine shows: the
# command's run_under_wine.sh hands Wine that display.
#   with_xvfb.sh COMMAND [ARGUMENTS...]
# Exits 125 with a line on stderr when xvfb-run is missing.
set -euo pipefail
if [ "${1:-}" = --inside ]; then
  shift
  export CORVANE_WINE_DISPLAY=$DISPLAY
  exec "$@"
fi
if ! command -v xvfb-run > /dev/null; then
  echo "with_xvfb: xvfb-run is not installed (scripts/deps.sh installs xvfb)" >&2
  exit 125
fi
exec xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" "$0" --inside "$@"
