#!/usr/bin/env bash
# Where the time goes, after a run of bench/run.sh (uses its work folder):
#   1. instruction counts of the native limit with zlib and with libdeflate (callgrind: the same
#      count on every run, unlike times), by function;
#   2. a time line of one launcher run under Wine from Wine's own trace (+timestamp, +loaddll,
#      +process): process creation, the libraries loaded, the launcher's first call (reading
#      TMP), the start of the tool.
#   bench/profile.sh             (BENCH_WORK=/tmp/quorvel-bench)
set -euo pipefail
work="${BENCH_WORK:-/tmp/quorvel-bench}"
pack="$work/packs/product-x64-default.bin"

echo "== callgrind: native limit, 64-bit pack, one run =="
mkdir -p "$work/callgrind-out"
# valgrind is not among the build's packages: this part is skipped without it.
command -v valgrind >/dev/null || echo "(valgrind not installed: apt-get install valgrind)"
command -v valgrind >/dev/null &&
for inflater in zlib libdeflate; do
  flag=$([ $inflater = libdeflate ] && echo --libdeflate || true)
  # shellcheck disable=SC2086
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind-$inflater.out" \
    "$work/bin/native_limit" $flag --runs 1 --out "$work/callgrind-out" "$pack" >/dev/null 2>&1
  echo "-- $inflater"
  callgrind_annotate --inclusive=no "$work/callgrind-$inflater.out" | grep -E '^ *[0-9,]+ \(' | head -5
done

echo
echo "== Wine trace of one run each: launcher, and launcher with only the tool in its pack =="
. "$(cd "$(dirname "$0")/.." && pwd)/scripts/wine_env.sh"
wine_env_use_prefix "$work/prefix"
trap 'wine_env_stop_server; wine_env_stop_xvfb "$work/profile-xvfb"' EXIT
: >"$work/trace.log"
wine_env_start_xvfb "$work/profile-xvfb"
wineserver -p
: >"$work/trace-warm.csv"
: >"$work/trace.csv"
ways=$(winepath -w "$work/ways.txt")
for way in launcher launcher-tool-only; do
  wine "$work/bin/starter.exe" "$ways" "$way" 0 "$(winepath -w "$work/trace-warm.csv")" 200 >/dev/null 2>&1
done
for way in launcher launcher-tool-only; do
  WINEDEBUG=+timestamp,+loaddll,+process wine "$work/bin/starter.exe" "$ways" "$way" 0 \
    "$(winepath -w "$work/trace.csv")" 200 >>"$work/trace.log" 2>&1
done
cat "$work/trace.csv"
# Seconds since the starter's CreateProcessW of each way; the launcher's main starts where it
# reads TMP (GetTempPathW), after its libraries' initialisation (the set_entry_point line).
awk -F: '
  /CreateProcessInternalW app \(null\) cmdline L"\\"C:\\\\bench/ { t0 = $1; print ""; }
  t0 && (/CreateProcessInternalW/ || /SHELL32|imm32|USER32|user32/ || /set_entry_point/ ||
         /GetEnvironmentVariableW \(L"TMP"/) {
    line = $0; sub(/^[^:]*:[^:]*:/, "", line)
    printf "%+8.1f ms  %s\n", ($1 - t0) * 1000, substr(line, 1, 110)
  }' "$work/trace.log"
