#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix, which is made on
# first use (once per prefix, whoever asks first; others wait for it):
#   run_under_wine.sh PREFIX PROGRAM.exe [ARGUMENTS...]
#   run_under_wine.sh PREFIX --prepare      (makes the prefix and starts its server only)
#   run_under_wine.sh PREFIX --remake       (the same, from a new prefix)
# The prefix's Wine server runs on its own, its output in PREFIX.wineserver.log,
# and outlives each program by a while, so programs start fast and their
# output ends with them. Exits 125 with a line on stderr when Wine cannot
# start.
set -euo pipefail
prefix=$1
shift

wine=${WINE:-}
if [ -z "$wine" ]; then
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
  done
fi
if [ -z "$wine" ]; then
  echo "run_under_wine: Wine is not installed (scripts/deps.sh installs wine64)" >&2
  exit 125
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no offer to install .NET or a browser engine
# Programs draw no windows unless CORVANE_WINE_DISPLAY names an X display
# (on_display.sh) for them.
unset DISPLAY WAYLAND_DISPLAY
[ -n "${CORVANE_WINE_DISPLAY:-}" ] && export DISPLAY=$CORVANE_WINE_DISPLAY

if [ "${1:-}" = --remake ]; then
  "$wineserver" -k > /dev/null 2>&1 || true  # the old prefix's server, if one runs
  "$wineserver" -w > /dev/null 2>&1 || true
  rm -rf "$prefix" "$prefix".*
fi
mkdir -p "$prefix"
(
  flock 9
  # A server of its own, whose helper programs (services and device hosts,
  # started by the first program it serves) keep the setup's output rather
  # than a program's, which would then stay open as long as they run. A
  # server already running refuses to start.
  started=false
  if "$wineserver" -p60 >> "$prefix.wineserver.log" 2>&1 9>&-; then started=true; fi
  if [ ! -e "$prefix.ready" ]; then
    if ! "$wine" wineboot --init >> "$prefix.wineboot.log" 2>&1 9>&-; then
      echo "run_under_wine: Wine cannot start (see $prefix.wineboot.log)" >&2
      exit 125
    fi
    touch "$prefix.ready"
  elif $started; then
    "$wine" wineboot >> "$prefix.wineboot.log" 2>&1 9>&- || true
  fi
) 9> "$prefix.lock"
case "${1:-}" in --prepare | --remake) exit 0 ;; esac
exec "$wine" "$@"
