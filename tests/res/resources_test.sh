#!/usr/bin/env bash
# The compiled resources as Windows sees them in a linked PE32: the complete list, the manifest
# and icon coming back out byte for byte, and the version resource's texts when the build gives
# them (each KEY=VALUE, as CompanyName="Vendor Ltd"; none: the image has no version resource).
# Usage: resources_test.sh IMAGE.exe launcher.manifest launcher.ico [KEY=VALUE]...
set -uo pipefail
. "$(dirname "$0")/check.sh"
image=$1 manifest=$2 icon=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The version resource's size depends on its texts: only its place in the list is compared.
listing=$(wrestool -l "$image" | sed -E 's/offset=0x[0-9a-f]+ ?//; s/(type=version) size=[0-9]+/\1/' | sort)
expected=$(sort <<'LIST'
--type=3 --name=1 --language=2057 [type=icon size=9640]
--type=14 --name=101 --language=2057 [type=group_icon size=20]
--type=24 --name=1 --language=1033 [size=559]
LIST
)
if [ $# -gt 0 ]; then
  expected=$(printf '%s\n%s\n' "$expected" "--type=16 --name=1 --language=2057 [type=version]" | sort)
fi
expect_eq "resource list" "$expected" "$listing"

# Each text of the version resource: its key at the end of a run of UTF-16 (after its block's
# header), then, after the key's NUL and padding, its value up to its NUL.
if [ $# -gt 0 ]; then
  wrestool -x --raw --type=16 --name=1 "$image" | iconv -c -f UTF-16LE -t UTF-8 | tr -s '\0' '\n' >"$work/version"
  for text in "$@"; do
    key=${text%%=*} value=${text#*=}
    if grep -A1 -E -- "${key}\$" "$work/version" | tail -n 1 | grep -q -x -F -- "$value"; then
      pass "version resource: $key"
    else
      fail_check "version resource: $key is not \"$value\": $(tr '\n' '|' <"$work/version")"
    fi
  done
fi

wrestool -x --raw --type=24 --name=1 "$image" >"$work/manifest"
if cmp -s "$work/manifest" "$manifest"; then pass "manifest resource is the file"; else fail_check "manifest resource differs from $manifest"; fi

# Icon 1 is the generator's image, everything after the .ico's 22-byte directory.
wrestool -x --raw --type=3 --name=1 "$image" >"$work/icon"
tail -c +23 "$icon" >"$work/icon-from-file"
if cmp -s "$work/icon" "$work/icon-from-file"; then pass "icon 1 is the generator's image"; else fail_check "icon 1 differs from the image in $icon"; fi

# Icon group: header (reserved 0, type 1, count 1) and its entry (48 x 48, 32 bpp, ID 1).
wrestool -x --raw --type=14 --name=101 "$image" >"$work/group"
expect_eq "icon group bytes" "0000 0100 0100 3030 0000 0100 2000 a825 0000 0100" \
  "$(od -An -tx2 --endian=big "$work/group" | xargs)"
finish
