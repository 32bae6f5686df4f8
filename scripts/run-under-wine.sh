#!/usr/bin/env bash
# Starts a released launcher under Wine, in a private prefix kept in build/wine-try (64-bit; set
# WINEARCH=win32 for a 32-bit one, kept in build/wine-try32), and waits until it and the tool it
# starts have ended (close the tool's window to finish). Without a display (DISPLAY unset) it
# uses a private X server, and the demo tool reports instead of opening its window.
#
# Usage: scripts/run-under-wine.sh RELEASED.exe [ARGUMENT...]
# With QUORVEL_DEMO_REPORT=report.txt (a Linux path) the demo tool writes what it received to
# that file instead of opening its window, and the script prints it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] && [ -f "$1" ] || { echo "usage: scripts/run-under-wine.sh RELEASED.exe [ARGUMENT...]" >&2; exit 2; }
launcher=$(realpath "$1")
shift

suffix=""
[ "${WINEARCH:-win64}" = "win32" ] && suffix=32
export WINEPREFIX="${WINEPREFIX:-$top/build/wine-try$suffix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  echo "run-under-wine: making the Wine prefix $WINEPREFIX (once)" >&2
  wineboot -i >/dev/null 2>&1
fi

report="${QUORVEL_DEMO_REPORT:-}"
if [ -z "${DISPLAY:-}" ]; then
  # Nobody could see or close a window here: the demo tool reports instead.
  if [ -z "$report" ]; then
    report="$WINEPREFIX/demo-report.txt"
    echo "run-under-wine: no display; the demo tool writes its report instead of opening a window" >&2
  fi
  Xvfb -displayfd 3 -screen 0 1280x800x24 3>"$WINEPREFIX/display" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -s "$WINEPREFIX/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$WINEPREFIX/display")"
fi

if [ -n "$report" ]; then
  rm -f "$report"
  export QUORVEL_DEMO_REPORT="$(winepath -w "$(realpath -m "$report")" 2>/dev/null)"
fi
# Wine's output goes to a file: its services inherit the standard handles and outlive the run.
wine "$launcher" "$@" >"$WINEPREFIX/last-run.log" 2>&1
wineserver -w
if [ -n "$report" ]; then
  [ -f "$report" ] || { echo "run-under-wine: the tool wrote no report (see $WINEPREFIX/last-run.log)" >&2; exit 1; }
  cat "$report"
fi
