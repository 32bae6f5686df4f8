#!/usr/bin/env bash
# Takes the documentation's screenshots under Wine on a private X display:
#   demo-window.png  the demo tool's window, started by the launcher with forwarded arguments;
#   error-box.png    the launcher's error box, from a launcher built without packs.
#
# Usage: scripts/screenshots.sh LAUNCHER.exe NO_PACKS_LAUNCHER.exe [OUT_DIR]
#   OUT_DIR defaults to docs/img. Pass "-" as NO_PACKS_LAUNCHER.exe to skip the error box.
# Needs Xvfb, wine, xdotool and imagemagick's import. SCREENSHOT_TIMEOUT (seconds, default 60)
# bounds each wait for a window.
set -euo pipefail

fail() {
  echo "screenshots.sh: $*" >&2
  exit 1
}

[ $# -eq 2 ] || [ $# -eq 3 ] || fail "usage: scripts/screenshots.sh LAUNCHER.exe NO_PACKS_LAUNCHER.exe [OUT_DIR]"
launcher=$1
no_packs=$2
out_dir=${3:-docs/img}
timeout_s=${SCREENSHOT_TIMEOUT:-60}
[ -f "$launcher" ] || fail "launcher '$launcher' does not exist"
[ "$no_packs" = "-" ] || [ -f "$no_packs" ] || fail "launcher without packs '$no_packs' does not exist"
for tool in Xvfb wine wineboot wineserver xdotool import; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (see deps/debian-packages.txt)"
done
mkdir -p "$out_dir" || fail "cannot create the output folder '$out_dir'"

work=$(mktemp -d "${TMPDIR:-/tmp}/screenshots.XXXXXX")
. "$(dirname "$0")/wine_env.sh"
wine_env_use_prefix "$work/prefix"
cleanup() {
  wine_env_stop_server
  wine_env_stop_xvfb "$work"
  rm -rf "$work"
}
trap cleanup EXIT

wine_env_start_xvfb "$work" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
wine_env_make_prefix "$work/wine.log" 2>/dev/null ||
  fail "could not make a Wine prefix: $(tail -5 "$work/wine.log")"
# With no window manager on the display, Wine draws the title bars itself.
wine_env_unmanaged_windows "$work/wine.log"

# shoot TITLE_REGEX OUT.png EXE [ARGS...]: starts EXE and saves the window with that title.
shoot() {
  local title=$1 png=$2 window
  shift 2
  # Output goes to a file: Wine's own services inherit it and would keep a pipe open.
  wine "$@" >>"$work/wine.log" 2>&1 &
  window=$(timeout "$timeout_s" xdotool search --sync --onlyvisible --name "$title" | head -1) ||
    true
  [ -n "$window" ] ||
    fail "no window titled '$title' appeared within ${timeout_s}s after starting $1; Wine said: $(tail -5 "$work/wine.log")"
  sleep 1  # let it finish painting
  import -window "$window" "$png" || fail "could not capture the window '$title'"
  echo "screenshots.sh: wrote $png"
  wine_env_stop_server  # close everything before the next shot
  wineserver -w >/dev/null 2>&1 || true
}

shoot '^Quorvel Decryptor \(demo\)$' "$out_dir/demo-window.png" "$launcher" --scan "C:\\Users\\Public\\Documents"
if [ "$no_packs" != "-" ]; then
  shoot '^Error$' "$out_dir/error-box.png" "$no_packs"
fi
