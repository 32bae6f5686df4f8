#!/usr/bin/env bash
# The benchmark, from a fresh machine: builds the project (scripts/build.sh), makes the payload,
# packs, launcher images and NSIS installers, then times every way of doing the job in shuffled
# rounds and writes docs/benchmarks.md and its charts (bench/report.sh).
#
#   bench/run.sh
#     BENCH_ROUNDS=20      counted rounds (one warm-up round before them is not counted)
#     BENCH_SEED=20261218  seed of the order of the ways in each round (printed, and in the report)
#     BENCH_SETTLE=0.5     seconds of rest before every timed way, after the last one's clean-up
#     BENCH_CPUS=          processors to pin every timed process to (taskset -c), e.g. 8-11
#     BENCH_WORK=/tmp/quorvel-bench
#     BENCH_REUSE=1        keep the payload and packs of an earlier run in BENCH_WORK
#
# One round runs every way once, in an order shuffled anew for each round, so that no way
# always follows the same other one (a run that deletes 100 MB just before, say): the blocks of
# ways that are compared with each other in a shuffled order, the ways of each block shuffled.
# Every deletion and clean-up happens after a timed run, never inside one, and the machine rests
# BENCH_SETTLE before the next. Wine's desktop is up before every timed way, as Windows' always
# is: each round starts a program that keeps it (bench/desktop.c), and a way never starts while
# that program is not running. The report pairs figures round by round. Timing is never part of
# the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build="${LAUNCHER_BUILD_DIR:-$top/build}"
work="${BENCH_WORK:-/tmp/quorvel-bench}"
rounds="${BENCH_ROUNDS:-20}"
seed="${BENCH_SEED:-20261218}"
settle="${BENCH_SETTLE:-0.5}"
cpus="${BENCH_CPUS:-}"

pin() {  # COMMAND...: run pinned to BENCH_CPUS, when given
  if [ -n "$cpus" ]; then taskset -c "$cpus" "$@"; else "$@"; fi
}

"$top/scripts/build.sh"
# The staging folder the launcher fills, as this build names it (cmake/build_settings.cmake).
settings="$build/bench/build_settings.txt"
staging=$(sed -n 's/^LAUNCHER_STAGING_FOLDER_NAME=//p' "$settings" 2>/dev/null || true)
[ -n "$staging" ] || { echo "bench: no LAUNCHER_STAGING_FOLDER_NAME in $settings" >&2; exit 1; }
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

# Wine's desktop, kept up by bench/desktop.c: Windows always has one, and under Wine the first
# process that needs it (an NSIS installer does, a launcher nearly never) would pay for its start.
desktop_pid=
desktop_starts=0
desktop_ready=
end_desktop() {  # PID READY: a keeper ends once its READY file is gone
  local _
  rm -f "$2"
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
stop_desktop() {
  [ -z "$desktop_pid" ] || end_desktop "$desktop_pid" "$desktop_ready"
  desktop_pid=
}
start_desktop() {  # a new keeper, up with its window; then the one before it is ended
  local old=$desktop_pid old_ready=$desktop_ready _
  desktop_starts=$((desktop_starts + 1))
  desktop_ready="$work/desktop-ready-$desktop_starts"
  rm -f "$desktop_ready"
  wine "$work/bin/desktop.exe" "$(windows_path "$desktop_ready")" </dev/null >>"$work/desktop.log" 2>&1 &
  desktop_pid=$!
  for _ in $(seq 600); do
    [ -s "$desktop_ready" ] && break
    kill -0 "$desktop_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$desktop_ready" ] || { echo "bench: Wine's desktop did not come up; see $work/desktop.log" >&2; exit 1; }
  [ -z "$old" ] || end_desktop "$old" "$old_ready"
}
desktop_restarts=0
ensure_desktop() {  # before every timed way: a keeper that has ended is replaced (and counted)
  kill -0 "$desktop_pid" 2>/dev/null && return 0
  echo "bench: the desktop keeper had ended; starting another" >&2
  desktop_restarts=$((desktop_restarts + 1))
  desktop_pid=
  start_desktop
}

stop_wine() {
  stop_desktop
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
cp -r "$work"/c/* "$WINEPREFIX/drive_c/bench/"

# Temporary folders of a user's kind, for the rows by TEMP's size: COUNT entries that have nothing
# to do with the launcher, as installers, browsers, Office and self-extractors leave them (files
# with short and long names, and a quarter folders with a few files each), made once; each run
# there makes and the starter deletes only the staging folder.
temp_sizes="0 500 2000 10000"
fill_temp() {  # FOLDER COUNT
  local dir=$1 count=$2 i hex name
  rm -rf "$dir"
  mkdir -p "$dir"
  for ((i = 0; i < count; i++)); do
    printf -v hex '%08X' $(((i * 2654435761) % 4294967296))
    case $((i % 8)) in
      0) name="tmp${hex:0:4}.tmp" ;;
      1) name="~DF${hex}${hex:2:4}.TMP" ;;
      2) name="chrome_installer_$i.log" ;;
      3) name="wct${hex:3:5}.tmp" ;;
      4) name="aria-debug-$i.log" ;;
      5) name="{${hex}-1E2D-4C3B-9A87-${hex}${hex:0:4}}" ;;
      6) name="_MEI${i}2" ;;
      7) name="msohtmlclip1_$i" ;;
    esac
    if ((i % 8 >= 5)); then
      mkdir "$dir/$name"
      : >"$dir/$name/setup.log"
      head -c 512 /dev/zero >"$dir/$name/data.bin"
    else
      head -c $((i % 4 * 1024)) /dev/zero >"$dir/$name"
    fi
  done
}
for entries in $temp_sizes; do fill_temp "$WINEPREFIX/drive_c/bench/temp-$entries" "$entries"; done

# A path of this machine as Wine's drive Z: names it (Z: is the root, in every new prefix).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Whole runs, for the starter: label | command line | folder under %TEMP% that the run fills
# [| the run's TEMP].
scale_packs="mb-1 mb-10 mb-50 mb-100 files-3 files-100 files-1000 files-3000"
{
  echo "launcher|\"C:\\bench\\launcher.exe\"|$staging"
  echo "launcher-tool-only|\"C:\\bench\\launcher-tool-only.exe\"|$staging"
  # The launcher's image without packs, starting the product's main executable from C:\bench\relay.
  echo 'relay|"C:\bench\relay.exe" C:\bench\relay\BenchTool.exe|-'
  echo 'floor-32|"C:\bench\tool-i686.exe"|-'
  echo 'floor-32-imports|"C:\bench\tool-i686-imports.exe"|-'
  echo 'floor-64|"C:\bench\tool-x86_64.exe"|-'
  for nsis in nsis-zlib nsis-zlib-solid nsis-lzma nsis-lzma-solid; do
    echo "$nsis|\"C:\\bench\\$nsis.exe\"|QuorvelNsisBench"
  done
  for pack in $scale_packs; do
    echo "launcher-$pack|\"C:\\bench\\launcher-$pack.exe\"|$staging"
  done
  # The product's launcher with a temporary folder of so many unrelated entries.
  for entries in $temp_sizes; do
    echo "launcher-temp-$entries|\"C:\\bench\\launcher.exe\"|$staging|C:\\bench\\temp-$entries"
  done
} >"$work/ways.txt"

# Every way of a round: BLOCK KIND NAME. run: a whole run (NAME from ways.txt); extract: the
# launcher's extraction code in one Wine process; loop: the same inflate-and-write loop as a
# 32-bit Windows program in one Wine process; zlib, libdeflate: the loop natively. The ways that
# are compared with each other share a block (one per pack), so that a pair is taken seconds
# apart, not a whole round: the machine's load drifts over a round.
{
  cut -d'|' -f1 "$work/ways.txt" | grep -Ev '^launcher-(mb|files|temp)-' | sed 's/^/product run /'
  for pack in product $scale_packs; do
    [ "$pack" = product ] || echo "$pack run launcher-$pack"
    for kind in extract loop zlib libdeflate; do echo "$pack $kind $pack"; done
  done
  # The rows by TEMP's size are compared with each other: a block of their own, the whole runs
  # and the launcher's extraction code in one Wine process in each temporary folder.
  for entries in $temp_sizes; do
    echo "temp run launcher-temp-$entries"
    echo "temp extract-in temp-$entries"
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
    extract-in)  # the product's extraction into the staging folder's name in C:\bench\NAME
      rm -f "$work/extract-result.txt"
      pin wine "$work/bin/extract.exe" "$(windows_path "$(pack_file product)")" "C:\\bench\\$name\\$staging" \
        "$(windows_path "$work/extract-result.txt")" >>"$work/extract.log" 2>&1
      read -r -a figures <"$work/extract-result.txt"
      {
        echo "$round,extract-$name:folder,${figures[0]}"
        echo "$round,extract-$name:files,${figures[1]}"
        echo "$round,extract-$name:after,${figures[2]}"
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
  mapfile -t blocks < <(printf '%s\n' "${ways[@]}" | cut -d' ' -f1 | awk '!seen[$0]++')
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
  start_desktop
  for index in $(shuffled_order "$1"); do
    ensure_desktop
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
  # The commit measured; what the run builds from is the work tree, so a change there not yet
  # committed is named (the report under docs/ is what the run writes).
  echo "commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)$([ -z "$(git -C "$top" status --porcelain -- . ':!docs' 2>/dev/null)" ] || echo ' with uncommitted changes')"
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
{
  echo "uptime_after=$(uptime)"
  echo "desktop_starts=$desktop_starts"
  echo "desktop_restarts=$desktop_restarts"
} >>"$work/run-info.txt"

"$here/report.sh" "$work" "$top/docs" "bench/run.sh"
