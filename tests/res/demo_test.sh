#!/usr/bin/env bash
# The demo payload under Wine, both architectures in one 64-bit prefix: the report it writes
# when QUORVEL_DEMO_REPORT is set, and the libraries it imports.
# Usage: demo_test.sh WIN32_DEMO_DIR WIN64_DEMO_DIR
set -uo pipefail
. "$(dirname "$0")/check.sh"
. "$(dirname "$0")/../../scripts/wine_env.sh"
for dir in "$1" "$2"; do
  [ -f "$dir/QuorvelDecryptor.exe" ] ||
    { echo "demo_test.sh: no demo tool in $dir: build the win32 and win64 targets first" >&2; exit 1; }
done
work=$(mktemp -d)
wine_env_use_prefix "$work/prefix"
trap 'wine_env_stop_server; rm -rf "$work"' EXIT
wine_env_make_prefix "$work/wine.log" || exit 1

# Each case: the build's demo folder and the process architecture it must report.
while read -r dir arch; do
  expect_eq "$arch: imports only system DLLs and its own two" \
    "decryptor_core.dll decryptor_ui.dll kernel32.dll msvcrt.dll" \
    "$(objdump -p "$dir/QuorvelDecryptor.exe" | awk '/DLL Name/ {print tolower($3)}' | sort | xargs)"
  # The folder is copied to a path with a blank, like a user's temp folder can have.
  mkdir -p "$work/run $arch"
  cp "$dir"/*.exe "$dir"/*.dll "$work/run $arch/"
  report=$work/report-$arch.txt
  QUORVEL_DEMO_REPORT="Z:${report//\//\\}" wine "$work/run $arch/QuorvelDecryptor.exe" \
    "two words" plain >>"$work/wine.log" 2>&1
  expect_eq "$arch: exit code" 0 $?
  folder="Z:${work//\//\\}\\run $arch"
  expect_eq "$arch: report" "$(printf '%s\n' \
    "command_line=\"$folder\\QuorvelDecryptor.exe\" \"two words\" plain" \
    "module_folder=$folder" "process_arch=$arch" "native_arch=x64")" "$(cat "$report" 2>/dev/null)"
done <<CASES
$1 x86
$2 x64
CASES
finish
