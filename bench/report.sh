#!/usr/bin/env bash
# Turns one benchmark run (WORK/results.csv: round,label,milliseconds; WORK/run-info.txt) into
# the tables between the "bench:begin" and "bench:end" marks of DOCS/benchmarks.md and the
# charts DOCS/benchmarks-runs.png and DOCS/benchmarks-scaling.png. The text around the marks is
# written by hand and kept.
#   report.sh WORK DOCS COMMAND
#
# Every comparison is taken round by round (both figures of a pair come from the same round) and
# given as the median of the per-round values with their spread: the 25th to 75th percentile in
# brackets, the smallest and largest after it. The medians of the figures themselves stand beside.
set -euo pipefail
work=$1
docs=$2
command=$3
results="$work/results.csv"
info() { sed -n "s/^$1=//p" "$work/run-info.txt"; }

# "median p25 p75 min max n" of a list of numbers, one a line (quantiles interpolated).
summary() {
  sort -g | awk -v digits="${1:-1}" '
    { v[NR] = $1 }
    function q(p,   h, l) { h = 1 + p * (NR - 1); l = int(h); return v[l] + (h - l) * (v[l + 1 < NR ? l + 1 : NR] - v[l]) }
    END {
      if (NR == 0) { print "nan nan nan nan nan 0"; exit }
      f = "%." digits "f"
      printf f " " f " " f " " f " " f " %d\n", q(0.5), q(0.25), q(0.75), v[1], v[NR], NR
    }'
}
stats() { awk -F, -v l="$1" '$2 == l { print $3 }' "$results" | summary 1; }
median() { stats "$1" | cut -d' ' -f1; }

# Per-round values of an expression in reverse Polish notation over labels and numbers
# ("launcher nsis-zlib /"), in rounds that have every label; their summary.
per_round() {  # DIGITS TOKEN...
  local digits=$1
  shift
  awk -F, -v expr="$*" '
    { v[$1 SUBSEP $2] = $3; rounds[$1] = 1 }
    END {
      n = split(expr, token, " ")
      for (r in rounds) {
        depth = 0; complete = 1
        for (i = 1; i <= n; i++) {
          t = token[i]
          if (t == "+" || t == "-" || t == "*" || t == "/") {
            b = stack[depth--]; a = stack[depth]
            stack[depth] = t == "+" ? a + b : t == "-" ? a - b : t == "*" ? a * b : a / b
          } else if (t ~ /^[0-9.]+$/) {
            stack[++depth] = t + 0
          } else if ((r SUBSEP t) in v) {
            stack[++depth] = v[r SUBSEP t]
          } else { complete = 0; break }
        }
        if (complete) print stack[1]
      }
    }' "$results" | summary "$digits"
}
# "median [p25-p75] (min-max)" of a summary.
spread() {
  local s
  read -r -a s <<<"$1"
  printf '**%s** [%s to %s] (%s to %s)' "${s[0]}" "${s[1]}" "${s[2]}" "${s[3]}" "${s[4]}"
}
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
bytes() { stat -c %s "$1"; }
fmt_bytes() { echo "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; }
verdict() { awk "BEGIN { print ($1) ? \"met\" : \"**missed**\" }"; }
row() {  # LABEL TEXT [FILE] -> a table row: median, quartiles, min-max, n (and the file's size)
  local s
  read -r -a s <<<"$(stats "$1")"
  printf '| %s | %s | %s to %s | %s to %s | %s | %s |\n' "$2" "${s[0]}" "${s[1]}" "${s[2]}" "${s[3]}" "${s[4]}" \
    "${s[5]}" "${3:+$(fmt_bytes "$(bytes "$3")")}"
}

packs="$work/packs"
rounds=$(info rounds)
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')
memory=$(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
load_during=$(cut -d' ' -f1 "$work/loadavg.log" | summary 1)
read -r -a load <<<"$load_during"
libdeflate=$(dpkg-query -W -f '${Version}' libdeflate-dev 2>/dev/null || echo unknown)

# --- The comparisons -----------------------------------------------------------------------------
nsis_ratio=$(per_round 2 launcher nsis-zlib /)
# The floor the launcher can reach with its imports: the relay (the launcher's image without
# packs, starting the tool already on disk) plus the inflate-and-write loop natively.
floor_ratio=$(per_round 2 launcher relay native-zlib-product + /)
extract_ratio=$(per_round 2 extract-wine-product native-zlib-product /)
# What unrelated entries in TEMP add to a whole run, against the same run with TEMP empty.
temp_extra_2000=$(per_round 1 launcher-temp-2000 launcher-temp-0 -)
steps_extra_2000=$(per_round 2 extract-temp-2000:folder extract-temp-0:folder -)
per_file_over_loop=$(per_round 3 extract-wine-files-1000 extract-wine-files-3 - loop-wine-files-1000 loop-wine-files-3 - - 997 /)

# --- Chart 1: the product-shaped payload ----------------------------------------------------------
# Colours: grey the extraction alone, green the tool started directly, orange the launcher, blue NSIS.
chart_data="$work/chart-runs.dat"
: >"$chart_data"
for entry in native-zlib-product:native-zlib:0x999999 native-libdeflate-product:native-libdeflate:0x999999 \
  loop-wine-product:loop-in-Wine:0x999999 extract-wine-product:launcher-extraction-in-Wine:0xe08a2c \
  floor-32:floor-32:0x5a9e5a floor-32-imports:floor-32+USER32:0x5a9e5a floor-64:floor-64:0x5a9e5a \
  relay:relay:0xe08a2c launcher-tool-only:launcher-tool-only:0xe08a2c launcher:launcher:0xe08a2c nsis-zlib:nsis-zlib:0x3a6ea5 \
  nsis-zlib-solid:nsis-zlib-solid:0x3a6ea5 nsis-lzma:nsis-lzma:0x3a6ea5 nsis-lzma-solid:nsis-lzma-solid:0x3a6ea5; do
  IFS=: read -r label short colour <<<"$entry"
  read -r -a s <<<"$(stats "$label")"
  echo "\"$short\" ${s[0]} ${s[1]} ${s[2]} $colour" >>"$chart_data"
done
gnuplot <<EOF
set terminal pngcairo size 1100,600 font "DejaVu Sans,11"
set output "$docs/benchmarks-runs.png"
set title "10.3 MB payload (64-bit pack) under Wine: median of $rounds shuffled rounds, bars 25th to 75th percentile\n" . \
  "grey: the loop without the launcher; orange: the launcher; green: the tool started directly; blue: NSIS"
set ylabel "milliseconds"
set style fill solid 0.8 border -1
set boxwidth 0.6
set xtics rotate by -30 left nomirror
set grid ytics
set yrange [0:*]
set xrange [-0.7:13.7]
set offsets 0, 0, graph 0.06, 0
set bmargin 8
unset key
plot "$chart_data" using 0:2:3:4:(0.6):5:xtic(1) with boxerrorbars linecolor rgb variable, \
     "" using 0:4:(sprintf("%.0f", \$2)) with labels offset 0,0.8 notitle
EOF

# --- Chart 2: scaling by size and by count ---------------------------------------------------------
series="launcher extract-wine loop-wine native-zlib native-libdeflate"
scale_row() {  # PACK X -> "X" and the median of each series
  local line="$2" s
  for s in $series; do
    if [ "$s" = launcher ]; then line+=" $(median "launcher-$1")"; else line+=" $(median "$s-$1")"; fi
  done
  echo "$line"
}
{ for mb in 1 10 50 100; do scale_row "mb-$mb" "$mb"; done; } >"$work/chart-mb.dat"
{
  scale_row files-3 3
  scale_row mb-10 10
  scale_row files-100 100
  scale_row files-1000 1000
  scale_row files-3000 3000
} >"$work/chart-files.dat"
gnuplot <<EOF
set terminal pngcairo size 1100,500 font "DejaVu Sans,11"
set output "$docs/benchmarks-scaling.png"
set multiplot layout 1,2 title "Scaling (medians of $rounds shuffled rounds, 64-bit packs of real PE bytes)"
set grid
set key top left
set ylabel "milliseconds"
set xlabel "MB inflated, in 10 files"
plot "$work/chart-mb.dat" using 1:2 with linespoints title "launcher, whole run", \
     "" using 1:3 with linespoints title "launcher's extraction in Wine", \
     "" using 1:4 with linespoints title "the loop in Wine", \
     "" using 1:5 with linespoints title "native zlib", \
     "" using 1:6 with linespoints title "native libdeflate"
set xlabel "files, 10 MB inflated in all"
set logscale x
plot "$work/chart-files.dat" using 1:2 with linespoints title "launcher, whole run", \
     "" using 1:3 with linespoints title "launcher's extraction in Wine", \
     "" using 1:4 with linespoints title "the loop in Wine", \
     "" using 1:5 with linespoints title "native zlib", \
     "" using 1:6 with linespoints title "native libdeflate"
unset multiplot
EOF

# --- Tables ----------------------------------------------------------------------------------------
section="$work/section.md"
{
  echo "Made by \`$command\` on $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(info commit) (the launcher's sources: $(info src_commit)): $rounds rounds after"
  echo "one warm-up, $(info ways) ways a round in an order shuffled anew each round (seed $(info seed)), $(info settle) s of rest"
  echo "before every timed way, processes pinned to: $(info cpus). $(nproc) cores, $cpu, $memory;"
  echo "$(wine --version 2>/dev/null || echo wine), zlib $(awk '/define ZLIB_VERSION /{gsub(/"/,"",$3); print $3}' /usr/include/zlib.h), libdeflate $libdeflate."
  echo "Load: \`$(info uptime_before | sed 's/^ *//')\` before, \`$(info uptime_after | sed 's/^ *//')\` after;"
  echo "1-minute load average at the start of each round: median ${load[0]}, from ${load[3]} to ${load[4]}."
  echo "Wine's desktop kept up by \`bench/desktop.c\` before every timed way: $(info desktop_starts) starts (one a round,"
  echo "the warm-up's included; $(info desktop_restarts) of them because a keeper had ended)."
  echo
  echo "Every comparison is per round (both figures from the same round): the median of the per-round"
  echo "values in bold, the 25th to 75th percentile in brackets, the smallest and largest in parentheses."
  echo
  echo "### Targets"
  echo
  echo "| target | per round | medians of the figures | result |"
  echo "|---|---|---|---|"
  echo "| whole run at most 0.62 x NSIS zlib's | launcher / nsis-zlib: $(spread "$nsis_ratio") | $(median launcher) / $(median nsis-zlib) ms | $(verdict "$(cut -d' ' -f1 <<<"$nsis_ratio") <= 0.62") |"
  echo "| at most 2 ms more with 2,000 unrelated entries in TEMP than with none | launcher-temp-2000 - launcher-temp-0, ms: $(spread "$temp_extra_2000") | $(median launcher-temp-2000) - $(median launcher-temp-0) ms | $(verdict "$(cut -d' ' -f1 <<<"$temp_extra_2000") <= 2") |"
  echo "| the same in the launcher's own steps before the tool's start, in one Wine process (no process start's spread) | extract-temp-2000 - extract-temp-0, folder steps, ms: $(spread "$steps_extra_2000") | $(median extract-temp-2000:folder) - $(median extract-temp-0:folder) ms | $(verdict "$(cut -d' ' -f1 <<<"$steps_extra_2000") <= 2") |"
  echo "| launcher's extraction in Wine at most 1.1 x native zlib (10.3 MB, 3 files) | extract-wine / native-zlib: $(spread "$extract_ratio") | $(median extract-wine-product) / $(median native-zlib-product) ms | $(verdict "$(cut -d' ' -f1 <<<"$extract_ratio") <= 1.1") |"
  echo "| launcher's cost per file over the loop in Wine at most 0.05 ms (3 to 1,000 files, 10 MB) | ms per file: $(spread "$per_file_over_loop") | | $(verdict "$(cut -d' ' -f1 <<<"$per_file_over_loop") <= 0.05") |"
  echo
  echo "### The launcher beside its floor, product-shaped payload (10.3 MB, 3 files)"
  echo
  echo "The floor: the relay (the launcher's image, imports and resources without packs, starting the same"
  echo "tool already on disk through the launcher's \`launch_tool\`) plus the inflate-and-write loop natively."
  echo
  echo "| comparison | per round | medians |"
  echo "|---|---|---|"
  echo "| launcher / (relay + native zlib) | $(spread "$floor_ratio") | $(median launcher) / ($(median relay) + $(median native-zlib-product)) ms |"
  echo "| launcher - (relay + native zlib), ms | $(spread "$(per_round 1 launcher relay native-zlib-product + -)") | |"
  echo "| launcher / relay | $(spread "$(per_round 2 launcher relay /)") | $(median launcher) / $(median relay) ms |"
  echo "| launcher whose pack holds only the tool - relay, ms | $(spread "$(per_round 1 launcher-tool-only relay -)") | $(median launcher-tool-only) - $(median relay) ms |"
  echo "| relay - the 32-bit tool with the launcher's imports, ms | $(spread "$(per_round 1 relay floor-32-imports -)") | $(median relay) - $(median floor-32-imports) ms |"
  echo
  echo "From the last write of a file to the tool's signal, in the launcher's whole runs (ms; the last"
  echo "write time of the staging folder's files, against the system time at the signal):"
  echo
  echo "| run | median | 25th to 75th percentile | min to max | rounds |"
  echo "|---|---|---|---|---|"
  for way in launcher launcher-tool-only launcher-mb-100 launcher-files-1000 launcher-files-3000; do
    read -r -a s <<<"$(stats "$way:last-write")"
    echo "| $way | ${s[0]} | ${s[1]} to ${s[2]} | ${s[3]} to ${s[4]} | ${s[5]} |"
  done
  read -r -a s <<<"$(stats floor-64)"
  echo "| for comparison: the 64-bit tool started directly by the 64-bit starter (floor-64, whole run) | ${s[0]} | ${s[1]} to ${s[2]} | ${s[3]} to ${s[4]} | ${s[5]} |"
  echo
  echo "### By the temporary folder's size: the product's launcher with unrelated entries in TEMP"
  echo
  echo "The same launcher as \`launcher\`, given a TEMP (\`C:\\bench\\temp-N\`) that holds N entries a user's"
  echo "programs left there (files and folders), none of them the launcher's. Whole runs, ms."
  echo
  echo "| entries in TEMP | median | 25th to 75th percentile | min to max | rounds | more than with none, per round (ms) | per 1,000 entries (ms) |"
  echo "|---|---|---|---|---|---|---|"
  for entries in 0 500 2000 10000; do
    read -r -a s <<<"$(stats "launcher-temp-$entries")"
    if [ "$entries" = 0 ]; then extra="" per_thousand=""; else
      extra=$(spread "$(per_round 1 "launcher-temp-$entries" launcher-temp-0 -)")
      per_thousand=$(spread "$(per_round 2 "launcher-temp-$entries" launcher-temp-0 - "$entries" / 1000 '*')")
    fi
    echo "| $(fmt_bytes "$entries") | ${s[0]} | ${s[1]} to ${s[2]} | ${s[3]} to ${s[4]} | ${s[5]} | $extra | $per_thousand |"
  done
  echo
  echo "The launcher's own folder steps there, timed inside one Wine process (\`bench_extract.exe\`),"
  echo "without a process start's spread (ms): before the tool's start, the temporary folder held, then"
  echo "\`prepare_staging_folder\` and \`clear_old_files\` on a new staging folder; after it (the tool"
  echo "doesn't wait), \`remove_set_aside_folders\`:"
  echo
  echo "| entries in TEMP | before the start: median | 25th to 75th percentile | min to max | rounds | more than with none, per round (ms) | after the start: median | more than with none, per round (ms) |"
  echo "|---|---|---|---|---|---|---|---|"
  for entries in 0 500 2000 10000; do
    read -r -a s <<<"$(stats "extract-temp-$entries:folder")"
    extra="" after_extra=""
    if [ "$entries" != 0 ]; then
      extra=$(spread "$(per_round 2 "extract-temp-$entries:folder" extract-temp-0:folder -)")
      after_extra=$(spread "$(per_round 2 "extract-temp-$entries:after" extract-temp-0:after -)")
    fi
    echo "| $(fmt_bytes "$entries") | ${s[0]} | ${s[1]} to ${s[2]} | ${s[3]} to ${s[4]} | ${s[5]} | $extra | $(median "extract-temp-$entries:after") | $after_extra |"
  done
  echo
  echo "### Comparisons, product-shaped payload (10.3 MB, 3 files)"
  echo
  echo "| comparison | per round | medians |"
  echo "|---|---|---|"
  for nsis in nsis-zlib-solid nsis-lzma nsis-lzma-solid; do
    echo "| launcher / $nsis | $(spread "$(per_round 2 launcher "$nsis" /)") | $(median launcher) / $(median "$nsis") ms |"
  done
  echo "| launcher's extraction in Wine, files only (no folder steps) / native zlib | $(spread "$(per_round 2 extract-wine-product:files native-zlib-product /)") | $(median extract-wine-product:files) / $(median native-zlib-product) ms |"
  echo "| launcher's extraction in Wine / the loop in Wine | $(spread "$(per_round 2 extract-wine-product loop-wine-product /)") | $(median extract-wine-product) / $(median loop-wine-product) ms |"
  for pack in mb-100 files-1000 files-3000; do
    echo "| the same at $pack: launcher's extraction in Wine / the loop in Wine | $(spread "$(per_round 2 "extract-wine-$pack" "loop-wine-$pack" /)") | $(median "extract-wine-$pack") / $(median "loop-wine-$pack") ms |"
  done
  echo "| the loop in Wine / native zlib | $(spread "$(per_round 2 loop-wine-product native-zlib-product /)") | $(median loop-wine-product) / $(median native-zlib-product) ms |"
  echo "| native libdeflate / native zlib | $(spread "$(per_round 2 native-libdeflate-product native-zlib-product /)") | $(median native-libdeflate-product) / $(median native-zlib-product) ms |"
  echo "| extraction as two whole runs: (launcher - launcher-tool-only) / native zlib | $(spread "$(per_round 2 launcher launcher-tool-only - native-zlib-product /)") | ($(median launcher) - $(median launcher-tool-only)) / $(median native-zlib-product) ms |"
  echo "| loading USER32 under Wine: floor-32 with the launcher's imports - floor-32, ms | $(spread "$(per_round 1 floor-32-imports floor-32 -)") | $(median floor-32-imports) - $(median floor-32) ms |"
  echo "| the launcher with next to nothing to extract - floor-32, ms | $(spread "$(per_round 1 launcher-tool-only floor-32 -)") | $(median launcher-tool-only) - $(median floor-32) ms |"
  echo "| the launcher's folder steps in Wine (prepare and clear a new folder), ms | $(spread "$(per_round 1 extract-wine-product:folder 0 +)") | |"
  echo
  echo "### Whole runs under Wine, product-shaped payload (ms, from CreateProcessW to the tool's signal)"
  echo
  echo "| way of starting the tool | median | 25th to 75th percentile | min to max | rounds | file bytes |"
  echo "|---|---|---|---|---|---|"
  row launcher "launcher with both packs (extracts the 64-bit pack, starts the tool)" "$work/c/launcher.exe"
  row launcher-tool-only "launcher whose 64-bit pack holds only the 2.5 KB tool" "$work/c/launcher-tool-only.exe"
  row relay "relay: the launcher's image without packs, starting the product's main executable from disk" "$work/c/relay.exe"
  row floor-32 "floor: the 32-bit tool started directly (KERNEL32 only)" "$work/c/tool-i686.exe"
  row floor-32-imports "the 32-bit tool with the launcher's imports (KERNEL32, USER32)" "$work/c/tool-i686-imports.exe"
  row floor-64 "the 64-bit tool started directly" "$work/c/tool-x86_64.exe"
  row nsis-zlib "NSIS, SetCompressor zlib (per file)" "$work/c/nsis-zlib.exe"
  row nsis-zlib-solid "NSIS, SetCompressor /SOLID zlib" "$work/c/nsis-zlib-solid.exe"
  row nsis-lzma "NSIS, SetCompressor lzma (per file)" "$work/c/nsis-lzma.exe"
  row nsis-lzma-solid "NSIS, SetCompressor /SOLID lzma" "$work/c/nsis-lzma-solid.exe"
  echo
  echo "### The extraction alone, product-shaped payload (ms; no process start in the figure)"
  echo
  echo "| what | median | 25th to 75th percentile | min to max | rounds | |"
  echo "|---|---|---|---|---|---|"
  row extract-wine-product "the launcher's extraction code in one Wine process: folder steps and files"
  row extract-wine-product:folder "  of it, the folder steps (prepare_staging_folder, clear_old_files)"
  row extract-wine-product:files "  of it, the files (write_pack_files)"
  row loop-wine-product "the loop as a 32-bit Windows program in one Wine process (mingw zlib; CreateFileW(CREATE_NEW), WriteFile, CloseHandle)"
  row native-zlib-product "the loop natively, zlib \`uncompress\`"
  row native-libdeflate-product "the loop natively, libdeflate's zlib decompressor"
  echo
  echo "### Scaling by size: 10 files of real PE bytes (ms, medians)"
  echo
  echo "| MB inflated | pack bytes | launcher, whole run | launcher's extraction in Wine | the loop in Wine | native zlib | native libdeflate |"
  echo "|---|---|---|---|---|---|---|"
  for mb in 1 10 50 100; do
    echo "| $mb | $(fmt_bytes "$(bytes "$packs/mb-$mb.bin")") | $(median "launcher-mb-$mb") | $(median "extract-wine-mb-$mb") | $(median "loop-wine-mb-$mb") | $(median "native-zlib-mb-$mb") | $(median "native-libdeflate-mb-$mb") |"
  done
  slope_mb() { spread "$(per_round 2 "$1-mb-100" "$1-mb-1" - 99 /)"; }
  echo "| **slope, ms per MB** (1 to 100 MB, per round) | | $(slope_mb launcher) | $(slope_mb extract-wine) | $(slope_mb loop-wine) | $(slope_mb native-zlib) | $(slope_mb native-libdeflate) |"
  echo "| slope over native zlib's (per round) | | $(spread "$(per_round 2 launcher-mb-100 launcher-mb-1 - native-zlib-mb-100 native-zlib-mb-1 - /)") | $(spread "$(per_round 2 extract-wine-mb-100 extract-wine-mb-1 - native-zlib-mb-100 native-zlib-mb-1 - /)") | $(spread "$(per_round 2 loop-wine-mb-100 loop-wine-mb-1 - native-zlib-mb-100 native-zlib-mb-1 - /)") | 1 | $(spread "$(per_round 2 native-libdeflate-mb-100 native-libdeflate-mb-1 - native-zlib-mb-100 native-zlib-mb-1 - /)") |"
  echo
  echo "### Scaling by count: 10 MB of real PE bytes in 3 to 3,000 files (ms, medians)"
  echo
  echo "| files | pack bytes | launcher, whole run | launcher's extraction in Wine | the loop in Wine | native zlib | native libdeflate |"
  echo "|---|---|---|---|---|---|---|"
  for pack in files-3 mb-10 files-100 files-1000 files-3000; do
    files=${pack#files-}
    [ "$pack" = mb-10 ] && files=10
    echo "| $(fmt_bytes "$files") | $(fmt_bytes "$(bytes "$packs/$pack.bin")") | $(median "launcher-$pack") | $(median "extract-wine-$pack") | $(median "loop-wine-$pack") | $(median "native-zlib-$pack") | $(median "native-libdeflate-$pack") |"
  done
  slope_files() { spread "$(per_round 3 "$1-files-$3" "$1-files-$2" - "$(($3 - $2))" /)"; }
  for range in "3 100" "100 1000" "1000 3000" "3 1000" "3 3000"; do
    read -r from to <<<"$range"
    echo "| **slope, ms per file** ($(fmt_bytes "$from") to $(fmt_bytes "$to") files, per round) | | $(slope_files launcher "$from" "$to") | $(slope_files extract-wine "$from" "$to") | $(slope_files loop-wine "$from" "$to") | $(slope_files native-zlib "$from" "$to") | $(slope_files native-libdeflate "$from" "$to") |"
  done
  echo "| per file over the loop in Wine (3 to 1,000 files, per round) | | $(spread "$(per_round 3 launcher-files-1000 launcher-files-3 - loop-wine-files-1000 loop-wine-files-3 - - 997 /)") | $(spread "$per_file_over_loop") | 0 | | |"
  echo
  echo "### Pack sizes (bytes)"
  echo
  echo "| pack | inflated | zlib level 6 | zlib level 9 | pack tool default | default vs zlib 9 |"
  echo "|---|---|---|---|---|---|"
  for arch in x64 x86; do
    z6=$(bytes "$packs/product-$arch-zlib6.bin")
    z9=$(bytes "$packs/product-$arch-zlib9.bin")
    d=$(bytes "$packs/product-$arch-default.bin")
    inflated=$(cat "$work/payload/$arch"/* | wc -c)
    echo "| PACK${arch^^} | $(fmt_bytes "$inflated") | $(fmt_bytes "$z6") | $(fmt_bytes "$z9") | $(fmt_bytes "$d") | $(calc "$d / $z9") ($(calc "100 * (1 - $d / $z9)") % smaller) |"
  done
  echo
  echo "Files: the launcher with both packs is $(fmt_bytes "$(bytes "$work/c/launcher.exe")") bytes. The NSIS installers carry only"
  echo "the three 64-bit files, so compare them with the launcher's 64-bit pack, $(fmt_bytes "$(bytes "$packs/product-x64-default.bin")") bytes:"
  echo "NSIS zlib $(fmt_bytes "$(bytes "$work/c/nsis-zlib.exe")"), /SOLID zlib $(fmt_bytes "$(bytes "$work/c/nsis-zlib-solid.exe")"),"
  echo "lzma $(fmt_bytes "$(bytes "$work/c/nsis-lzma.exe")"), /SOLID lzma $(fmt_bytes "$(bytes "$work/c/nsis-lzma-solid.exe")") bytes (each with NSIS's own stub)."
  echo
  echo "![Whole runs and the extraction alone](benchmarks-runs.png)"
  echo
  echo "![Scaling by size and by count](benchmarks-scaling.png)"
} >"$section"

# --- Put the section between the marks ---------------------------------------------------------
doc="$docs/benchmarks.md"
if [ ! -f "$doc" ] || ! grep -q '<!-- bench:begin -->' "$doc"; then
  printf '# Benchmarks\n\n<!-- bench:begin -->\n<!-- bench:end -->\n' >"$doc"
fi
awk -v section="$section" '
  /<!-- bench:begin -->/ { print; while ((getline line < section) > 0) print line; skipping = 1; next }
  /<!-- bench:end -->/ { skipping = 0 }
  !skipping' "$doc" >"$doc.new"
mv "$doc.new" "$doc"
cp "$section" "$work/report-$(date -u +%H%M%S).md"
echo "report: wrote $doc, $docs/benchmarks-runs.png and $docs/benchmarks-scaling.png" >&2
