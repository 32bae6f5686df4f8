#!/usr/bin/env bash
# What the Wine tests share, made once per test run and torn down after it (ctest fixtures):
#   wine_fixture.sh xvfb-start <state dir>        a virtual display; its number goes to <state dir>/display
#   wine_fixture.sh xvfb-stop <state dir>
#   wine_fixture.sh prefix-start <prefix dir> <win64|win32> <xvfb state dir>
#                                                 a fresh private prefix with a persistent wineserver
#   wine_fixture.sh prefix-stop <prefix dir>
# Everything started here writes to log files, never to our output: Wine's services and the
# servers live on after this script, and a pipe they hold open would keep ctest waiting.
set -euo pipefail

die() { echo "wine_fixture: $*" >&2; exit 1; }

wine_env() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
}

xvfb_start() {
  local state=$1
  mkdir -p "$state"
  rm -f "$state/display"
  command -v Xvfb >/dev/null || die "Xvfb is missing; install the Debian package xvfb"
  # -displayfd lets Xvfb pick a free display and tell us its number.
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$state/display" \
    </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do
    [ -s "$state/display" ] && { echo "Xvfb on :$(cat "$state/display")"; return 0; }
    sleep 0.1
  done
  die "Xvfb did not start; see $state/xvfb.log"
}

xvfb_stop() {
  local state=$1
  [ -f "$state/xvfb.pid" ] && kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
  rm -f "$state/xvfb.pid" "$state/display"
}

prefix_start() {
  local prefix=$1 arch=$2 xvfb_state=$3
  [ -s "$xvfb_state/display" ] || die "no display in $xvfb_state; the xvfb fixture must run first"
  command -v wine >/dev/null || die "wine is missing; run scripts/setup.sh"
  wine_env "$prefix"
  export WINEARCH=$arch DISPLAY=":$(cat "$xvfb_state/display")"
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
  mkdir -p "$prefix"
  # A persistent server first, so that wineboot and every test after it use the same one.
  wineserver -p </dev/null >"$prefix.server.log" 2>&1
  local start=$SECONDS
  wineboot -i </dev/null >"$prefix.boot.log" 2>&1 || die "wineboot failed; see $prefix.boot.log"
  # Unmanaged windows: without a window manager, Wine waits two seconds for every managed
  # window that closes (every message box).
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null \
    >>"$prefix.boot.log" 2>&1 || die "could not set up the prefix; see $prefix.boot.log"
  [ -d "$prefix/drive_c/users" ] || die "wineboot made no prefix at $prefix; see $prefix.boot.log"
  # The registry files appear only when the server ends: the tests look for this mark instead.
  touch "$prefix/e2e-ready"
  echo "$arch prefix ready at $prefix in $((SECONDS - start)) s"
}

prefix_stop() {
  wine_env "$1"
  wineserver -k 2>/dev/null || true
}

case "${1:-}" in
  xvfb-start) xvfb_start "$2" ;;
  xvfb-stop) xvfb_stop "$2" ;;
  prefix-start) prefix_start "$2" "$3" "$4" ;;
  prefix-stop) prefix_stop "$2" ;;
  *) die "usage: $0 xvfb-start|xvfb-stop|prefix-start|prefix-stop ..." ;;
esac
