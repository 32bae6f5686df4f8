#!/usr/bin/env bash
# Packing speed: about 100 MB of real Windows libraries (Debian's Wine x64 DLLs) packed with the
# default compressor on one thread and on every core, checked to give the same bytes.
#
# Usage: bench/pack_speed.sh LAUNCHER-PACK [MEGABYTES]   (prints one Markdown table row per run)
set -euo pipefail
tool=$1
megabytes=${2:-100}
wine64=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The largest libraries first, up to the size asked for; notepad.exe as the main executable.
files=("$wine64/notepad.exe")
total=$(stat -c %s "$wine64/notepad.exe")
while read -r size path; do
  [ "$total" -ge $((megabytes * 1000000)) ] && break
  files+=("$path")
  total=$((total + size))
done < <(find "$wine64" -name '*.dll' -size -16M -printf '%s %p\n' | sort -rn)

# Wine's user32.dll, which notepad.exe loads, loads Wine's own zlib1.dll, which no Windows has:
# named as allowed to be missing, so that the pack's import checks run and pass.
run() {  # label, extra options
  local label=$1; shift
  local start end
  start=$(date +%s.%N)
  "$tool" pack --main notepad.exe --allow-missing zlib1.dll -o "$work/$label.pack" "$@" "${files[@]}" >/dev/null
  end=$(date +%s.%N)
  printf '| pack %s MB, %d files, %s | %.1f s | %s bytes |\n' "$((total / 1000000))" "${#files[@]}" "$label" \
    "$(echo "$end - $start" | bc)" "$(stat -c %s "$work/$label.pack")"
}
run "1 thread" --jobs 1
run "$(nproc) threads" --jobs "$(nproc)"
cmp -s "$work/1 thread.pack" "$work/$(nproc) threads.pack" && echo "same bytes on 1 and $(nproc) threads" ||
  { echo "the packs differ" >&2; exit 1; }
