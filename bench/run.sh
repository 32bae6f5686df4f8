#!/usr/bin/env bash
# The benchmark, from a fresh machine: builds the project (scripts/build.sh), makes the payload,
# packs, launcher images and NSIS installers, then times them under Wine, interleaved with the
# native extraction limit, and writes docs/benchmarks.md and docs/benchmarks-runs.png.
#
#   bench/run.sh                 (BENCH_ROUNDS=21 rounds; BENCH_WORK=/tmp/quorvel-bench)
#
# One round = one pass over every way of starting the tool (in a rotating order) inside one Wine
# timing process, then the native programs once each. Timing is never part of the test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build="${LAUNCHER_BUILD_DIR:-$top/build}"
work="${BENCH_WORK:-/tmp/quorvel-bench}"
rounds="${BENCH_ROUNDS:-21}"

"$top/scripts/build.sh"
rm -rf "$work"
mkdir -p "$work"
echo "bench: making the payload, packs, images and installers in $work" >&2
"$here/make_payload.sh" "$work" "$build"

# --- A warm Wine: 64-bit prefix, a display, one persistent server ------------------------------
. "$top/scripts/wine_env.sh"
wine_env_use_prefix "$work/prefix" win64
stop_wine() {
  wine_env_stop_server
  wine_env_stop_xvfb "$work"
}
trap stop_wine EXIT
wine_env_start_xvfb "$work"
echo "bench: preparing the Wine prefix" >&2
wine_env_make_prefix "$work/wineboot.log"
# wineboot's server ends a few seconds after its last process; then start one that stays.
wineserver -w
wineserver -p
mkdir -p "$WINEPREFIX/drive_c/bench"
cp "$work"/c/* "$WINEPREFIX/drive_c/bench/"

# Ways of starting the tool: label | command line | folder under %TEMP% that the run fills.
cat >"$work/ways.txt" <<'EOF'
launcher|"C:\bench\launcher.exe"|QuorvelRansomDecryptor
launcher-tool-only|"C:\bench\launcher-tool-only.exe"|QuorvelRansomDecryptor
floor-32|"C:\bench\tool-i686.exe"|-
floor-32-imports|"C:\bench\tool-i686-imports.exe"|-
floor-64|"C:\bench\tool-x86_64.exe"|-
nsis-zlib|"C:\bench\nsis-zlib.exe"|QuorvelNsisBench
nsis-zlib-solid|"C:\bench\nsis-zlib-solid.exe"|QuorvelNsisBench
nsis-lzma|"C:\bench\nsis-lzma.exe"|QuorvelNsisBench
nsis-lzma-solid|"C:\bench\nsis-lzma-solid.exe"|QuorvelNsisBench
launcher-scale-1|"C:\bench\launcher-scale-1.exe"|QuorvelRansomDecryptor
launcher-scale-10|"C:\bench\launcher-scale-10.exe"|QuorvelRansomDecryptor
launcher-scale-40|"C:\bench\launcher-scale-40.exe"|QuorvelRansomDecryptor
EOF
# Windows names of the files the Wine programs read and write (winepath itself takes a moment).
: >"$work/warmup.csv"
: >"$work/results.csv"
ways_w=$(winepath -w "$work/ways.txt")
warmup_w=$(winepath -w "$work/warmup.csv")
results_w=$(winepath -w "$work/results.csv")
product_pack_w=$(winepath -w "$work/packs/product-x64-default.bin")
starter() {  # ROUNDS OUT_W FIRST; its output goes to a file (Wine's services keep pipes open)
  wine "$work/bin/starter.exe" "$ways_w" "$1" "$2" "$3" >>"$work/starter.log" 2>&1
}
mkdir -p "$work/native-out"
natives() {  # ROUND OUT
  local pack
  for pack in product-x64-default scale-1 scale-10 scale-40; do
    echo "$1,native-zlib-$pack,$("$work/bin/native_limit" --runs 1 --out "$work/native-out" "$work/packs/$pack.bin")"
    echo "$1,native-libdeflate-$pack,$("$work/bin/native_limit" --libdeflate --runs 1 --out "$work/native-out" "$work/packs/$pack.bin")"
  done >>"$2"
  # The same loop inside one Wine process, with mingw's 32-bit zlib: no process start in it.
  wine "$work/bin/native_limit32.exe" --runs 1 --out 'C:\users\Public' \
    "$product_pack_w" >"$work/wine-loop.txt" 2>&1
  echo "$1,wine-loop-32-product-x64-default,$(tr -d '\r' <"$work/wine-loop.txt")" >>"$2"
}

echo "bench: warming up (one round, not counted)" >&2
starter 1 "$warmup_w" 0
natives 0 "$work/warmup.csv"
echo "bench: $rounds rounds" >&2
cut -d' ' -f1-3 /proc/loadavg >"$work/loadavg-before"  # other work on the machine shows in the spread
for ((round = 1; round <= rounds; round++)); do
  starter 1 "$results_w" "$round"
  natives "$round" "$work/results.csv"
  printf '.' >&2
done
echo >&2

"$here/report.sh" "$work" "$top/docs" "bench/run.sh${BENCH_ROUNDS:+ (BENCH_ROUNDS=$BENCH_ROUNDS)}"
