# shellcheck shell=bash
# The one Wine and X set-up of the project's scripts, benchmarks and Wine test fixtures. Sourced,
# never run; it defines functions only and starts nothing by itself:
#
#   wine_env_use_prefix PREFIX [ARCH]   exports the Wine settings for the private prefix PREFIX
#                                       (WINEARCH=ARCH too when ARCH, win64 or win32, is given)
#   wine_env_make_prefix LOG            makes the prefix with wineboot (output to LOG)
#   wine_env_unmanaged_windows LOG      lets Wine draw title bars itself (no window manager)
#   wine_env_stop_server                ends the prefix's wineserver and every program in it
#   wine_env_start_xvfb STATE [SCREEN]  a private X display; exports DISPLAY
#   wine_env_display STATE              exports DISPLAY for the display that STATE describes
#   wine_env_stop_xvfb STATE            ends that X server
#
# STATE is a folder for one X server: its number in STATE/display, its process in STATE/xvfb.pid,
# its messages in STATE/xvfb.log. The functions return non-zero with a message on standard error
# when something fails.
#
# Everything started here writes to files, never to the caller's output: Wine's services and the
# X server may outlive the caller, and a pipe they hold open would keep its reader waiting.

# Every run is quiet (WINEDEBUG), and a new prefix never offers to install Mono or Gecko.
wine_env_use_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
  if [ -n "${2:-}" ]; then export WINEARCH="$2"; fi
}

wine_env_make_prefix() {
  local log=$1
  command -v wineboot >/dev/null || { echo "wine_env: wine is missing; run scripts/setup.sh" >&2; return 1; }
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >"$log" 2>&1 || { echo "wine_env: wineboot failed; see $log" >&2; return 1; }
  [ -d "$WINEPREFIX/drive_c/users" ] || { echo "wine_env: wineboot made no prefix at $WINEPREFIX; see $log" >&2; return 1; }
}

# Without a window manager, Wine waits two seconds for every managed window that closes (every
# message box), and draws no title bar on them.
wine_env_unmanaged_windows() {
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >>"$1" 2>&1 ||
    { echo "wine_env: could not set up the prefix; see $1" >&2; return 1; }
}

wine_env_stop_server() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

# -displayfd lets Xvfb pick a free display and tell its number: two runs side by side never
# race for one. Its own session, so that it outlives a caller that only starts it (a fixture).
wine_env_start_xvfb() {
  local state=$1 screen=${2:-1024x768x24} pid
  command -v Xvfb >/dev/null || { echo "wine_env: Xvfb is missing; install the Debian package xvfb" >&2; return 1; }
  mkdir -p "$state"
  rm -f "$state/display"
  setsid Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$state/display" \
    </dev/null >"$state/xvfb.log" 2>&1 &
  pid=$!
  echo "$pid" >"$state/xvfb.pid"
  for _ in $(seq 100); do
    if [ -s "$state/display" ]; then
      wine_env_display "$state"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "wine_env: Xvfb did not start: $(cat "$state/xvfb.log")" >&2
  wine_env_stop_xvfb "$state"
  return 1
}

wine_env_display() {
  [ -s "$1/display" ] || { echo "wine_env: no X display in $1" >&2; return 1; }
  DISPLAY=":$(cat "$1/display")"
  export DISPLAY
}

# Waits (up to 5 s) until the server has gone, so that its display number is free again.
wine_env_stop_xvfb() {
  local state=$1 pid
  if [ -s "$state/xvfb.pid" ]; then
    pid=$(cat "$state/xvfb.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -f "$state/xvfb.pid" "$state/display"
}
