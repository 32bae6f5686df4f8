#!/usr/bin/env bash
# What the Wine tests share, made once per test run and torn down after it (ctest fixtures):
#   wine_fixture.sh xvfb-start <state dir>        a virtual display; its number goes to <state dir>/display
#   wine_fixture.sh xvfb-stop <state dir>
#   wine_fixture.sh prefix-start <prefix dir> <win64|win32> <xvfb state dir>
#                                                 a fresh private prefix with a persistent wineserver
#   wine_fixture.sh prefix-stop <prefix dir>
# The set-up itself is the project's one, scripts/wine_env.sh. Everything started here writes to
# log files, never to our output: Wine's services and the servers live on after this script, and
# a pipe they hold open would keep ctest waiting.
set -euo pipefail
. "$(dirname "$0")/../../scripts/wine_env.sh"

die() { echo "wine_fixture: $*" >&2; exit 1; }

xvfb_start() {
  wine_env_start_xvfb "$1" || die "Xvfb did not start; see $1/xvfb.log"
  echo "Xvfb on $DISPLAY"
}

prefix_start() {
  local prefix=$1 arch=$2 xvfb_state=$3
  wine_env_display "$xvfb_state" || die "no display in $xvfb_state; the xvfb fixture must run first"
  command -v wine >/dev/null || die "wine is missing; run scripts/setup.sh"
  wine_env_use_prefix "$prefix" "$arch"
  wine_env_stop_server
  rm -rf "$prefix"
  mkdir -p "$prefix"
  # A persistent server first, so that wineboot and every test after it use the same one.
  wineserver -p </dev/null >"$prefix.server.log" 2>&1
  local start=$SECONDS
  wine_env_make_prefix "$prefix.boot.log" || exit 1
  wine_env_unmanaged_windows "$prefix.boot.log" || exit 1
  # The registry files appear only when the server ends: the tests look for this mark instead.
  touch "$prefix/e2e-ready"
  echo "$arch prefix ready at $prefix in $((SECONDS - start)) s"
}

prefix_stop() {
  wine_env_use_prefix "$1"
  wine_env_stop_server
}

case "${1:-}" in
  xvfb-start) xvfb_start "$2" ;;
  xvfb-stop) wine_env_stop_xvfb "$2" ;;
  prefix-start) prefix_start "$2" "$3" "$4" ;;
  prefix-stop) prefix_stop "$2" ;;
  *) die "usage: $0 xvfb-start|xvfb-stop|prefix-start|prefix-stop ..." ;;
esac
