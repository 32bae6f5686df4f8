#!/usr/bin/env bash
# Turns one benchmark run (WORK/results.csv: round,label,milliseconds) into the tables between
# the "bench:begin" and "bench:end" marks of DOCS/benchmarks.md, and the chart
# DOCS/benchmarks-runs.png. The text around the marks is written by hand and kept.
#   report.sh WORK DOCS COMMAND
set -euo pipefail
work=$1
docs=$2
command=$3
results="$work/results.csv"

# "median min max n" of the values of one label (median of an even count: the mean of the two).
stats() {
  awk -F, -v l="$1" '$2 == l { print $3 }' "$results" | sort -g | awk '
    { v[NR] = $1 }
    END {
      if (NR == 0) { print "nan nan nan 0"; exit }
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.1f %.1f %.1f %d\n", m, v[1], v[NR], NR
    }'
}
median() { stats "$1" | cut -d' ' -f1; }

# Per-round values of an expression over labels (A - B, or (A - B) / C), for paired figures.
paired() {  # A B [C] -> "median min max n" of the per-round values
  awk -F, -v a="$1" -v b="$2" -v c="${3:-}" '
    { v[$1 "," $2] = $3; rounds[$1] = 1 }
    END {
      for (r in rounds) {
        if (!((r "," a) in v) || !((r "," b) in v)) continue
        d = v[r "," a] - v[r "," b]
        if (c != "") { if (!((r "," c) in v)) continue; d = d / v[r "," c] }
        print d
      }
    }' "$results" | sort -g | awk '
    { v[NR] = $1 }
    END {
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.2f %.2f %.2f %d\n", m, v[1], v[NR], NR
    }'
}
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }
bytes() { stat -c %s "$1"; }
fmt_bytes() { echo "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; }
verdict() { awk "BEGIN { print ($1) ? \"met\" : \"**missed**\" }"; }
row() {  # LABEL TEXT [FILE] -> a table row with median, min, max, n (and the file's size)
  local s
  read -r -a s <<<"$(stats "$1")"
  printf '| %s | %s | %s | %s | %s | %s |\n' "$2" "${s[0]}" "${s[1]}" "${s[2]}" "${s[3]}" \
    "${3:+$(fmt_bytes "$(bytes "$3")")}"
}

# --- Figures ---------------------------------------------------------------------------------
launcher=$(median launcher)
floor=$(median floor-32)
tool_only=$(median launcher-tool-only)
native=$(median native-zlib-product-x64-default)
nsis_zlib=$(median nsis-zlib)
extra=$(calc "$launcher - $floor")
extra_ratio=$(calc "$extra / $native")
nsis_ratio=$(calc "$launcher / $nsis_zlib")
read -r -a extra_paired <<<"$(paired launcher floor-32 native-zlib-product-x64-default)"
read -r -a nsis_paired <<<"$(paired launcher nsis-zlib nsis-zlib)"  # (L - N) / N, + 1 below
nsis_paired=("$(calc "${nsis_paired[0]} + 1")" "$(calc "${nsis_paired[1]} + 1")" "$(calc "${nsis_paired[2]} + 1")")

packs="$work/packs"
size_of() { echo $(($(bytes "$packs/product-x64-$1.bin") + $(bytes "$packs/product-x86-$1.bin"))); }
gain() { calc "100 * (1 - $1 / $2)"; }
default_gain=$(gain "$(size_of default)" "$(size_of zlib9)")

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')
memory=$(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
rounds=$(stats launcher | cut -d' ' -f4)

# --- Chart: whole runs of the product-shaped payload, median with min-max bars ----------------
# Colours: grey the extraction alone (no process), green the tool started directly, orange the
# launcher, blue NSIS.
chart_data="$work/chart.dat"
: >"$chart_data"
for entry in native-zlib-product-x64-default:0x999999 native-libdeflate-product-x64-default:0x999999 \
  floor-32:0x5a9e5a floor-32-imports:0x5a9e5a floor-64:0x5a9e5a launcher-tool-only:0xe08a2c \
  launcher:0xe08a2c nsis-zlib:0x3a6ea5 nsis-zlib-solid:0x3a6ea5 nsis-lzma:0x3a6ea5 \
  nsis-lzma-solid:0x3a6ea5; do
  label=${entry%:*}
  short=${label%-product-x64-default}
  echo "\"$short\" $(stats "$label" | cut -d' ' -f1-3) ${entry#*:}" >>"$chart_data"
done
gnuplot <<EOF
set terminal pngcairo size 1100,600 font "DejaVu Sans,11"
set output "$docs/benchmarks-runs.png"
set title "10.3 MB payload (64-bit pack) under Wine: median of $rounds interleaved rounds, bars min to max\n" . \
  "grey: extraction alone, native, no process; green: tool started directly; orange: launcher; blue: NSIS"
set ylabel "milliseconds"
set style fill solid 0.8 border -1
set boxwidth 0.6
set xtics rotate by -30 left nomirror
set grid ytics
set yrange [0:*]
set xrange [-0.7:10.7]
set offsets 0, 0, graph 0.06, 0
set bmargin 7
unset key
plot "$chart_data" using 0:2:3:4:(0.6):5:xtic(1) with boxerrorbars linecolor rgb variable, \
     "" using 0:4:(sprintf("%.0f", \$2)) with labels offset 0,0.8 notitle
EOF

# --- Tables ----------------------------------------------------------------------------------
section="$work/section.md"
{
  echo "Made by \`$command\` on $(date -u +%Y-%m-%d): $rounds rounds; $(nproc) cores, $cpu, $memory;"
  echo "$(wine --version 2>/dev/null || echo wine), zlib $(awk '/define ZLIB_VERSION /{gsub(/"/,"",$3); print $3}' /usr/include/zlib.h);"
  echo "load average (1, 5, 15 min) before the rounds $(cat "$work/loadavg-before" 2>/dev/null || echo unknown), after them $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "### Targets (ratios of figures taken in the same rounds)"
  echo
  echo "| target | figure | result |"
  echo "|---|---|---|"
  echo "| launcher's extra time over the floor at most 1.5 times the native zlib limit | ($launcher - $floor) / $native = **$extra_ratio** (per round: median ${extra_paired[0]}, min ${extra_paired[1]}, max ${extra_paired[2]}) | $(verdict "$extra_ratio <= 1.5") |"
  echo "| launcher's whole run at most half of the NSIS zlib installer's | $launcher / $nsis_zlib = **$nsis_ratio** (per round: median ${nsis_paired[0]}, min ${nsis_paired[1]}, max ${nsis_paired[2]}) | $(verdict "$nsis_ratio <= 0.5") |"
  echo "| default packs at least 4 % smaller than zlib level 9 | both packs: $(fmt_bytes "$(size_of default)") vs $(fmt_bytes "$(size_of zlib9)") bytes, **$default_gain %** smaller | $(verdict "$default_gain >= 4") |"
  echo
  echo "### Whole runs under Wine, product-shaped payload (ms, from CreateProcessW to the tool's signal)"
  echo
  echo "| way of starting the tool | median | min | max | runs | file bytes |"
  echo "|---|---|---|---|---|---|"
  row launcher "launcher with both packs (extracts the 64-bit pack, starts the tool)" "$work/c/launcher.exe"
  row launcher-tool-only "launcher whose 64-bit pack holds only the 2.5 KB tool" "$work/c/launcher-tool-only.exe"
  row floor-32 "floor: the 32-bit tool started directly" "$work/c/tool-i686.exe"
  row floor-32-imports "the 32-bit tool with the launcher's imports (USER32, SHELL32)" "$work/c/tool-i686-imports.exe"
  row floor-64 "the 64-bit tool started directly" "$work/c/tool-x86_64.exe"
  row nsis-zlib "NSIS, SetCompressor zlib (per file)" "$work/c/nsis-zlib.exe"
  row nsis-zlib-solid "NSIS, SetCompressor /SOLID zlib" "$work/c/nsis-zlib-solid.exe"
  row nsis-lzma "NSIS, SetCompressor lzma (per file)" "$work/c/nsis-lzma.exe"
  row nsis-lzma-solid "NSIS, SetCompressor /SOLID lzma" "$work/c/nsis-lzma-solid.exe"
  echo
  echo "### The extraction alone (ms; no process start)"
  echo
  echo "| what | median | min | max | runs | |"
  echo "|---|---|---|---|---|---|"
  row native-zlib-product-x64-default "native limit, Linux, zlib \`uncompress\` (64-bit pack)"
  row native-libdeflate-product-x64-default "native limit, Linux, libdeflate zlib decompressor"
  row wine-loop-32-product-x64-default "same loop as a 32-bit Windows program in one Wine process (mingw zlib, CreateFile/WriteFile)"
  echo
  echo "Where the launcher's run goes (differences of medians, ms):"
  echo
  echo "| part | ms |"
  echo "|---|---|"
  echo "| floor: starting a 32-bit kernel32-only program | $floor |"
  echo "| loading USER32 and SHELL32 in a process (tool with the launcher's imports minus floor) | $(calc "$(median floor-32-imports) - $floor") |"
  echo "| the launcher with next to nothing to extract, over the floor (its start, folder, deletes, the second process start) | $(calc "$tool_only - $floor") |"
  echo "| extracting the 10.3 MB (launcher minus the tool-only launcher) | $(calc "$launcher - $tool_only") |"
  echo "| same, over the native zlib limit | ratio $(calc "($launcher - $tool_only) / $native") |"
  echo
  echo "### Scaling: 64-bit packs of 1, 10 and 40 entries (ms)"
  echo
  echo "| entries | inflated bytes | pack bytes | launcher whole run, median (min-max) | extraction: run minus tool-only launcher | native zlib | native libdeflate | extraction / native zlib |"
  echo "|---|---|---|---|---|---|---|---|"
  for n in 1 10 40; do
    read -r -a s <<<"$(stats "launcher-scale-$n")"
    inflated=$(cat "$work/payload/scale-$n"/* | wc -c)
    z=$(median "native-zlib-scale-$n")
    echo "| $n | $(fmt_bytes "$inflated") | $(fmt_bytes "$(bytes "$packs/scale-$n.bin")") | ${s[0]} (${s[1]}-${s[2]}) | $(calc "${s[0]} - $tool_only") | $z | $(median "native-libdeflate-scale-$n") | $(calc "(${s[0]} - $tool_only) / $z") |"
  done
  echo
  echo "### Pack sizes (bytes)"
  echo
  echo "| pack | inflated | zlib level 6 | zlib level 9 | pack tool default | default vs zlib 9 | default vs zlib 6 |"
  echo "|---|---|---|---|---|---|---|"
  for arch in x64 x86; do
    z6=$(bytes "$packs/product-$arch-zlib6.bin")
    z9=$(bytes "$packs/product-$arch-zlib9.bin")
    d=$(bytes "$packs/product-$arch-default.bin")
    inflated=$(cat "$work/payload/$arch"/* | wc -c)
    echo "| PACK${arch^^} | $(fmt_bytes "$inflated") | $(fmt_bytes "$z6") | $(fmt_bytes "$z9") | $(fmt_bytes "$d") | $(calc "$d / $z9") ($(gain "$d" "$z9") % smaller) | $(calc "$d / $z6") ($(gain "$d" "$z6") % smaller) |"
  done
  echo "| both | | $(fmt_bytes "$(size_of zlib6)") | $(fmt_bytes "$(size_of zlib9)") | $(fmt_bytes "$(size_of default)") | $(calc "$(size_of default) / $(size_of zlib9)") ($default_gain % smaller) | $(calc "$(size_of default) / $(size_of zlib6)") ($(gain "$(size_of default)" "$(size_of zlib6)") % smaller) |"
  echo
  echo "Entry by entry (compressed bytes; the pack tool's inspect):"
  echo
  echo "| pack | entry | inflated | zlib 9 | default | default vs zlib 9 |"
  echo "|---|---|---|---|---|---|"
  for arch in x64 x86; do
    # inspect lists: index offset compressed inflated name
    paste <(awk '$1 ~ /^[0-9]+$/ { print $5, $4, $3 }' "$packs/product-$arch-zlib9.txt") \
          <(awk '$1 ~ /^[0-9]+$/ { print $3 }' "$packs/product-$arch-default.txt") |
      while read -r name inflated z9 d; do
        echo "| PACK${arch^^} | $name | $(fmt_bytes "$inflated") | $(fmt_bytes "$z9") | $(fmt_bytes "$d") | $(gain "$d" "$z9") % smaller |"
      done
  done
  echo
  echo "Files: the launcher with both packs is $(fmt_bytes "$(bytes "$work/c/launcher.exe")") bytes. The NSIS installers carry only"
  echo "the three 64-bit files, so compare them with the launcher's 64-bit pack, $(fmt_bytes "$(bytes "$packs/product-x64-default.bin")") bytes:"
  echo "NSIS zlib $(fmt_bytes "$(bytes "$work/c/nsis-zlib.exe")"), /SOLID zlib $(fmt_bytes "$(bytes "$work/c/nsis-zlib-solid.exe")"),"
  echo "lzma $(fmt_bytes "$(bytes "$work/c/nsis-lzma.exe")"), /SOLID lzma $(fmt_bytes "$(bytes "$work/c/nsis-lzma-solid.exe")") bytes (each with NSIS's own stub)."
  echo
  echo "![Whole runs](benchmarks-runs.png)"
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
echo "report: wrote $doc and $docs/benchmarks-runs.png" >&2
