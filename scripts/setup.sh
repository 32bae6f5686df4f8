#!/usr/bin/env bash
# Installs every Debian package the project needs (deps/debian-packages.txt), or with --tool-only
# those of the tool-only build (deps/debian-packages-tool.txt: cmake -DLAUNCHER_TOOL_ONLY=ON).
# Run as root. Skips apt entirely when everything is already there, so repeated runs are quick.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
list="$top/deps/debian-packages.txt"
if [ "${1:-}" = "--tool-only" ]; then
  list="$top/deps/debian-packages-tool.txt"
elif [ $# -gt 0 ]; then
  echo "usage: scripts/setup.sh [--tool-only]" >&2
  exit 2
fi
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$list")

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages and not root; install them as root: ${missing[*]}" >&2
  exit 1
fi
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
