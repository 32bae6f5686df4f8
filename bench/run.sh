#!/usr/bin/env bash
# The benchmark, from a fresh machine: builds the project (scripts/build.sh), makes the payload,
# packs, launcher images and NSIS installers, then times every way of doing the job in shuffled
# rounds and writes docs/benchmarks.md and its charts (bench/report.sh).
#
#   bench/run.sh
#     BENCH_ROUNDS=15      counted rounds (one warm-up round before them is not counted)
#     BENCH_SEED=20261218  seed of the order of the ways in each round (printed, and in the report)
#     BENCH_SETTLE=0.5     seconds of rest before every timed way, after the last one's clean-up
#     BENCH_CPUS=          processors to pin every timed process to (taskset -c), e.g. 8-11
#     BENCH_WORK=/tmp/quorvel-bench
#     BENCH_REUSE=1        keep the payload and packs of an earlier run in BENCH_WORK
#
# One round runs every way once, in an order shuffled anew for each round, so that no way
# always follows the same other one (a run that deletes 100 MB just before, say): the blocks of
# ways that are compared with each other in a shuffled order, the ways of each block shuffled. Every deletion
# and clean-up happens after a timed run, never inside one, and the machine rests BENCH_SETTLE
# before the next. The report pairs figures round by round. Timing is never part of the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build="${LAUNCHER_BUILD_DIR:-$top/build}"
work="${BENCH_WORK:-/tmp/quorvel-bench}"
rounds="${BENCH_ROUNDS:-15}"
seed="${BENCH_SEED:-20261218}"
settle="${BENCH_SETTLE:-0.5}"
cpus="${BENCH_CPUS:-}"

pin() {  # COMMAND...: run pinned to BENCH_CPUS, when given
  if [ -n "$cpus" ]; then taskset -c "$cpus" "$@"; else "$@"; fi
}

"$top/scripts/build.sh"
if [ "${BENCH_REUSE:-}" = 1 ] && [ -f "$work/payload.done" ]; then
  echo "bench: reusing the payload and packs in $work; programs, images and installers made anew" >&2
  rm -rf "$work/prefix" "$work/native-out" "$work/c"
  "$here/make_payload.sh" "$work" "$build" --keep-packs
else
  rm -rf "$work"
  mkdir -p "$work"
  echo "bench: making the payload, packs, images and installers in $work" >&2
  "$here/make_payload.sh" "$work" "$build"
  touch "$work/payload.done"
fi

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
pin wineserver -p
mkdir -p "$WINEPREFIX/drive_c/bench"
cp "$work"/c/* "$WINEPREFIX/drive_c/bench/"

# A path of this machine as Wine's drive Z: names it (Z: is the root, in every new prefix).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Whole runs, for the starter: label | command line | folder under %TEMP% that the run fills.
scale_packs="mb-1 mb-10 mb-50 mb-100 files-3 files-100 files-1000"
{
  echo 'launcher|"C:\bench\launcher.exe"|QuorvelRansomDecryptor'
  echo 'launcher-tool-only|"C:\bench\launcher-tool-only.exe"|QuorvelRansomDecryptor'
  echo 'floor-32|"C:\bench\tool-i686.exe"|-'
  echo 'floor-32-imports|"C:\bench\tool-i686-imports.exe"|-'
  echo 'floor-64|"C:\bench\tool-x86_64.exe"|-'
  for nsis in nsis-zlib nsis-zlib-solid nsis-lzma nsis-lzma-solid; do
    echo "$nsis|\"C:\\bench\\$nsis.exe\"|QuorvelNsisBench"
  done
  for pack in $scale_packs; do
    echo "launcher-$pack|\"C:\\bench\\launcher-$pack.exe\"|QuorvelRansomDecryptor"
  done
} >"$work/ways.txt"

# Every way of a round: BLOCK KIND NAME. run: a whole run (NAME from ways.txt); extract: the
# launcher's extraction code in one Wine process; loop: the same inflate-and-write loop as a
# 32-bit Windows program in one Wine process; zlib, libdeflate: the loop natively. The ways that
# are compared with each other share a block (one per pack), so that a pair is taken seconds
# apart, not a whole round: the machine's load drifts over a round.
{
  cut -d'|' -f1 "$work/ways.txt" | grep -v '^launcher-[mf]' | sed 's/^/product run /'
  for pack in product $scale_packs; do
    [ "$pack" = product ] || echo "$pack run launcher-$pack"
    for kind in extract loop zlib libdeflate; do echo "$pack $kind $pack"; done
  done
} >"$work/all-ways.txt"
mapfile -t ways <"$work/all-ways.txt"

pack_file() {  # NAME -> the pack's path
  if [ "$1" = product ]; then echo "$work/packs/product-x64-default.bin"; else echo "$work/packs/$1.bin"; fi
}
ways_w=$(windows_path "$work/ways.txt")
mkdir -p "$work/native-out"
measure() {  # ROUND KIND NAME OUT: one timed run, its figure(s) appended to OUT as round,label,ms
  local round=$1 kind=$2 name=$3 out=$4 pack figures
  pack=$(pack_file "$name")
  case $kind in
    run)
      pin wine "$work/bin/starter.exe" "$ways_w" "$name" "$round" "$(windows_path "$out")" 200 \
        >>"$work/starter.log" 2>&1 ;;
    extract)
      rm -f "$work/extract-result.txt"
      pin wine "$work/bin/extract.exe" "$(windows_path "$pack")" 'C:\users\Public\bench-extract' \
        "$(windows_path "$work/extract-result.txt")" >>"$work/extract.log" 2>&1
      read -r -a figures <"$work/extract-result.txt"
      {
        echo "$round,extract-wine-$name:folder,${figures[0]}"
        echo "$round,extract-wine-$name:files,${figures[1]}"
        echo "$round,extract-wine-$name,$(awk "BEGIN { printf \"%.3f\", ${figures[0]} + ${figures[1]} }")"
      } >>"$out" ;;
    loop)
      pin wine "$work/bin/native_limit32.exe" --settle 200 --runs 1 --out 'C:\users\Public' "$(windows_path "$pack")" \
        >"$work/loop-result.txt" 2>>"$work/loop.log"
      echo "$round,loop-wine-$name,$(tr -d '\r' <"$work/loop-result.txt")" >>"$out" ;;
    zlib | libdeflate)
      local flag=()
      [ "$kind" = libdeflate ] && flag=(--libdeflate)
      echo "$round,native-$kind-$name,$(pin "$work/bin/native_limit" "${flag[@]}" --settle 200 --runs 1 --out "$work/native-out" "$pack")" >>"$out" ;;
  esac
}

# The order of a round: the blocks shuffled, and the ways inside each block shuffled
# (Fisher-Yates over bash's generator, seeded from the seed and the round's number, so every
# round has its own order and every run the same ones).
shuffle() {  # WORD...: the words in shuffled order, into the array shuffled
  local i j t
  shuffled=("$@")
  for ((i = ${#shuffled[@]} - 1; i > 0; i--)); do
    j=$((RANDOM % (i + 1)))
    t=${shuffled[i]} shuffled[i]=${shuffled[j]} shuffled[j]=$t
  done
}
shuffled_order() {  # ROUND: indices into ways
  local block blocks index members
  RANDOM=$((seed * 1000 + $1))
  mapfile -t blocks < <(printf '%s\n' "${ways[@]}" | cut -d' ' -f1 | uniq)
  shuffle "${blocks[@]}"
  blocks=("${shuffled[@]}")
  for block in "${blocks[@]}"; do
    members=()
    for index in "${!ways[@]}"; do
      [ "${ways[index]%% *}" = "$block" ] && members+=("$index")
    done
    shuffle "${members[@]}"
    echo "${shuffled[@]}"
  done
}
run_round() {  # ROUND OUT
  local index
  for index in $(shuffled_order "$1"); do
    sleep "$settle"
    # shellcheck disable=SC2086
    measure "$1" ${ways[index]#* } "$2"
    echo "$1 ${ways[index]}" >>"$work/order.log"
  done
}

: >"$work/warmup.csv"
: >"$work/results.csv"
: >"$work/order.log"
: >"$work/loadavg.log"
{
  echo "rounds=$rounds"
  echo "seed=$seed"
  echo "settle=$settle"
  echo "cpus=${cpus:-none}"
  echo "ways=${#ways[@]}"
  echo "commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$top" diff --quiet HEAD -- src 2>/dev/null || echo ' (src changed)')"
  echo "src_commit=$(git -C "$top" log -1 --format=%h -- src 2>/dev/null || echo unknown)"
  echo "uptime_before=$(uptime)"
} >"$work/run-info.txt"
echo "bench: ${#ways[@]} ways a round, order seed $seed, ${settle}s rest before each, pinned to ${cpus:-no processors}" >&2
echo "bench: warming up (one round, not counted)" >&2
run_round 0 "$work/warmup.csv"
echo "bench: $rounds rounds" >&2
for ((round = 1; round <= rounds; round++)); do
  cut -d' ' -f1-3 /proc/loadavg >>"$work/loadavg.log"  # other work on the machine shows in the spread
  run_round "$round" "$work/results.csv"
  printf '.' >&2
done
echo >&2
echo "uptime_after=$(uptime)" >>"$work/run-info.txt"

"$here/report.sh" "$work" "$top/docs" "bench/run.sh"
