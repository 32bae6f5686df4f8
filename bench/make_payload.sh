#!/usr/bin/env bash
# Makes everything the benchmark runs, under WORK (first argument), from the project build
# (second argument) and the PE libraries that Debian's wine packages install:
#   bin/       the stand-in tool (32- and 64-bit), the timing starter, the desktop keeper, the
#              native limit programs
#   payload/   the three files of each pack, shaped like the real product's
#   packs/     the packs: product shape at zlib 6, zlib 9 and the pack tool's default; the scaling
#              series by size (mb-1 .. mb-100: 10 entries) and by count (files-3 .. files-3000:
#              10 MB); a pack holding only the stand-in tool
#   c/         what goes to C:\bench in the prefix: launcher images with packs, NSIS installers,
#              the relay and, in c/relay, the product's main executable that it starts
#
#   make_payload.sh WORK BUILD [--keep-packs]   (--keep-packs: the payload and packs already in
#                                                 WORK stay; programs, images, installers are new)
set -euo pipefail
work=$1
build=$2
keep_packs=$([ "${3:-}" = --keep-packs ] && echo 1 || echo 0)
scale_names="mb-1 mb-10 mb-50 mb-100 files-3 files-100 files-1000 files-3000"
here=$(cd "$(dirname "$0")" && pwd)
pack_tool="$build/tools/packtool/launcher-pack"
launcher_image="$build/win32/bin/launcher.exe"
lib64=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
lib32=/usr/lib/i386-linux-gnu/wine/i386-windows
mkdir -p "$work"/{bin,payload/x64,payload/x86,packs,c,strip/x64,strip/x86}

# --- Programs --------------------------------------------------------------------------------
# Built by the project build: the Windows ones by its Windows sides (bench/windows), the native
# limit for this machine by the host side (bench).
take() {  # BUILT NAME: copies a built program to bin/NAME
  [ -f "$1" ] || { echo "make_payload: $1 is missing; build the project first (scripts/build.sh)" >&2; exit 1; }
  cp "$1" "$work/bin/$2"
}
take "$build/win32/bin/bench_tool.exe" tool-i686.exe
take "$build/win64/bin/bench_tool.exe" tool-x86_64.exe
take "$build/win32/bin/bench_tool_imports.exe" tool-i686-imports.exe
take "$build/win64/bin/bench_starter.exe" starter.exe
take "$build/win64/bin/bench_desktop.exe" desktop.exe
take "$build/bench/native_limit" native_limit
# The same loop as a 32-bit Windows program with mingw's zlib, the one the launcher links.
take "$build/win32/bin/bench_native_limit32.exe" native_limit32.exe
# The launcher's own extraction code, timed in one Wine process.
take "$build/win32/bin/bench_extract.exe" extract.exe
# The launcher's image without packs, starting a tool already on disk.
take "$build/win32/bin/bench_relay.exe" relay.exe

if [ "$keep_packs" = 0 ]; then
# --- Stand-in files ----------------------------------------------------------------------------
# A stripped copy of one of wine's PE libraries (debug info would make it unlike a release file).
stripped() {  # ARCH NAME -> path of the stripped copy
  local arch=$1 name=$2 dst="$work/strip/$1/$2"
  if [ ! -s "$dst" ]; then
    if [ "$arch" = x64 ]; then x86_64-w64-mingw32-strip -o "$dst" "$lib64/$name"
    else i686-w64-mingw32-strip -o "$dst" "$lib32/$name"; fi
  fi
  echo "$dst"
}

# Already-compressed bytes (gzip output of a library): wine's libraries compress better than the
# real product's files, and a share of these brings a stand-in near the real file's ratio.
incompressible() {  # ARCH -> path
  local out="$work/strip/$1/incompressible.gz"
  [ -s "$out" ] || gzip -9 -n -c "$(stripped "$1" shell32.dll)" >"$out"
  echo "$out"
}

# Appends to OUT until it holds SIZE bytes: PERCENT % of SIZE already-compressed bytes, then the
# named libraries back to back, the last one cut.
fill() {  # ARCH OUT SIZE PERCENT LIBRARY...
  local arch=$1 out=$2 size=$3 percent=$4 lib
  shift 4
  head -c $((size * percent / 100)) "$(incompressible "$arch")" >>"$out"
  for lib in "$@"; do cat "$(stripped "$arch" "$lib")" >>"$out"; done
  [ "$(stat -c %s "$out")" -ge "$size" ] || { echo "make_payload: too few bytes for $out" >&2; exit 1; }
  truncate -s "$size" "$out"
}
standin() {  # ARCH OUT SIZE PERCENT LIBRARY...
  : >"$2"
  fill "$@"
}

# The main executable: the stand-in tool with an overlay after its image (Windows loads only
# what the headers map, so the overlay is never read), up to SIZE bytes.
main_standin() {  # ARCH TOOL OUT SIZE PERCENT LIBRARY...
  local arch=$1 tool=$2 out=$3
  shift 3
  cp "$tool" "$out"
  fill "$arch" "$out" "$@"
}

# Sizes of the real product's files; shares chosen so that each compresses near the real ratio
# (library 1 ~0.5, the main executable ~0.83, the user-interface library ~0.42-0.47).
p="$work/payload"
standin x64 "$p/x64/bench_core.dll" 906800 15 ucrtbase.dll msvcr120.dll
main_standin x64 "$work/bin/tool-x86_64.exe" "$p/x64/BenchTool.exe" 1246256 65 comctl32.dll
standin x64 "$p/x64/bench_ui.dll" 8188976 0 shell32.dll
standin x86 "$p/x86/bench_core.dll" 852528 20 ucrtbase.dll msvcr120.dll
main_standin x86 "$work/bin/tool-i686.exe" "$p/x86/BenchTool.exe" 1205296 65 comctl32.dll
standin x86 "$p/x86/bench_ui.dll" 5960752 0 shell32.dll

# --- Packs -------------------------------------------------------------------------------------
product_files() { echo "$work/payload/$1/bench_core.dll" "$work/payload/$1/BenchTool.exe" "$work/payload/$1/bench_ui.dll"; }
for arch in x64 x86; do
  # shellcheck disable=SC2046
  "$pack_tool" pack --main BenchTool.exe -o "$work/packs/product-$arch-default.bin" $(product_files $arch)
  for level in 6 9; do
    # shellcheck disable=SC2046
    "$pack_tool" pack --main BenchTool.exe --compressor zlib --level $level \
      -o "$work/packs/product-$arch-zlib$level.bin" $(product_files $arch)
  done
done

# Entry by entry, for the report.
for pack in "$work"/packs/product-*.bin; do "$pack_tool" inspect "$pack" >"${pack%.bin}.txt"; done

# Only the stand-in tool itself: the launcher's run with next to no extraction.
mkdir -p "$work/payload/tool-only"
cp "$work/bin/tool-x86_64.exe" "$work/payload/tool-only/BenchTool.exe"
"$pack_tool" pack --main BenchTool.exe -o "$work/packs/tool-only.bin" "$work/payload/tool-only/BenchTool.exe"

# Scaling series, 64-bit, of real PE bytes: Wine's stripped x64 libraries laid end to end and cut
# into equal entries, the first of them the stand-in tool padded to an entry's size.
#   by size:  mb-1, mb-10, mb-50, mb-100: 1, 10, 50 and 100 MB (10^6 bytes) in 10 entries, so
#             only the bytes change;
#   by count: files-3, files-100, files-1000: 10 MB in 3, 100 or 1,000 entries, so only the
#             number of files changes (mb-10 is the same 10 MB in 10 entries).
scale_libs=$(cd "$lib64" && ls -S ./*.dll | sed -n 's|^\./||; 1,300p')
# shellcheck disable=SC2086
{ for lib in $scale_libs; do cat "$(stripped x64 "$lib")"; done; } >"$work/strip/x64/stream.bin"
[ "$(stat -c %s "$work/strip/x64/stream.bin")" -ge 110000000 ] || { echo "make_payload: library stream too short" >&2; exit 1; }
scale_payload() {  # NAME TOTAL_BYTES ENTRIES
  local dir="$work/payload/$1" piece=$(($2 / $3)) parts=$(($2 / $3 * ($3 - 1))) # whole entries only
  rm -rf "$dir" && mkdir -p "$dir"
  # The tool, then the stream's bytes after the other entries' up to an entry's size.
  cp "$work/bin/tool-x86_64.exe" "$dir/BenchTool.exe"
  head -c $((parts + piece)) "$work/strip/x64/stream.bin" | tail -c "$piece" >>"$dir/BenchTool.exe"
  truncate -s "$piece" "$dir/BenchTool.exe"
  # One dd per entry would take long for 1,000; split cuts the stream in one pass.
  head -c "$parts" "$work/strip/x64/stream.bin" | split -b "$piece" -a 4 -d --additional-suffix=.dll - "$dir/part"
  [ "$(ls "$dir" | wc -l)" -eq "$3" ] || { echo "make_payload: $1 has the wrong number of entries" >&2; exit 1; }
}
for mb in 1 10 50 100; do scale_payload "mb-$mb" $((mb * 1000000)) 10; done
for files in 3 100 1000 3000; do scale_payload "files-$files" 10000000 "$files"; done
# One pack after another, each on six threads (the machine is shared): the default compressor
# tries two encoders at their highest levels.
for name in $scale_names; do
  dir="$work/payload/$name"
  # shellcheck disable=SC2046
  "$pack_tool" pack --main BenchTool.exe --jobs 6 -o "$work/packs/$name.bin" "$dir/BenchTool.exe" \
    $(ls "$dir"/part*.dll)
done

fi

# --- Launcher images with packs (the 32-bit pack is never used in a 64-bit prefix) -------------
embed() {  # PACKX64 OUT
  "$pack_tool" embed --image "$launcher_image" --x64 "$1" --x86 "$work/packs/product-x86-default.bin" -o "$2"
}
embed "$work/packs/product-x64-default.bin" "$work/c/launcher.exe"
embed "$work/packs/tool-only.bin" "$work/c/launcher-tool-only.exe"
for name in $scale_names; do embed "$work/packs/$name.bin" "$work/c/launcher-$name.exe"; done
cp "$work/bin/tool-i686.exe" "$work/bin/tool-i686-imports.exe" "$work/bin/tool-x86_64.exe" "$work/bin/relay.exe" "$work/c/"
mkdir -p "$work/c/relay"
cp "$work/payload/x64/BenchTool.exe" "$work/c/relay/"

# --- NSIS installers of the same three 64-bit files ---------------------------------------------
for compressor in zlib lzma; do
  for solid in "" /SOLID; do
    out="$work/c/nsis-$compressor${solid:+-solid}.exe"
    makensis -V1 -DCOMPRESSOR="$compressor" -DSOLID="$solid" -DPAYLOAD="$work/payload/x64" \
      -DOUTFILE="$out" "$here/installer.nsi"
  done
done
