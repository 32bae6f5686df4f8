#!/usr/bin/env bash
# Starts a released launcher under Wine, in a private prefix kept in build/wine-try (64-bit; set
# WINEARCH=win32 for a 32-bit one, kept in build/wine-try32; with LAUNCHER_BUILD_DIR set, in that
# folder instead of build/; WINEPREFIX chooses any other), and waits until it and the tool it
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

. "$top/scripts/wine_env.sh"
suffix=""
[ "${WINEARCH:-win64}" = "win32" ] && suffix=32
wine_env_use_prefix "${WINEPREFIX:-${LAUNCHER_BUILD_DIR:-$top/build}/wine-try$suffix}"
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  echo "run-under-wine: making the Wine prefix $WINEPREFIX (once)" >&2
  wine_env_make_prefix "$WINEPREFIX.boot.log"
fi

report="${QUORVEL_DEMO_REPORT:-}"
if [ -z "${DISPLAY:-}" ]; then
  # Nobody could see or close a window here: the demo tool reports instead.
  if [ -z "$report" ]; then
    report="$WINEPREFIX/demo-report.txt"
    echo "run-under-wine: no display; the demo tool writes its report instead of opening a window" >&2
  fi
  trap 'wine_env_stop_server; wine_env_stop_xvfb "$WINEPREFIX"' EXIT
  wine_env_start_xvfb "$WINEPREFIX" 1280x800x24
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
