#!/usr/bin/env bash
# The README's main job's release (scripts/release.sh: the demo tool, the demo's release file,
# signed with the test PKI), then what a vendor's CI checks of it: its bill of materials is valid
# CycloneDX 1.6 and names what was packed, and `launcher-pack verify` proves the file to be made
# of the demo's folders, every byte but the signature; one byte changed in a packed file, in the
# launcher or in the bill fails it, naming where.
# Usage: verify_release_test.sh launcher-pack SOURCE_DIR BUILD_DIR
set -uo pipefail
here=$(dirname "$0")
. "$here/check.sh"
tool=$1 top=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
unset $(compgen -e | grep '^SIGN_')
validate() { "${PYTHON3:-python3}" "$top/tests/bom/validate_bom.py" "$@"; }
released=$work/out/QuorvelRansomDecryptor.exe
bill=$released.cdx.json
sides=(--x64 "$build/win64/bin/demo" --x86 "$build/win32/bin/demo")

mkdir -p "$work/out"
SIGN_TEST_CA_OUT="$work/out/test-ca.pem" "$tool" release --config "$top/demo/release.json" "${sides[@]}" \
  -o "$released" >"$work/release.log" 2>&1
expect_eq "the main job's release is made" 0 $?
[ -f "$released" ] || { fail_check "no released file: $(cat "$work/release.log")"; finish; }

# The bill of materials.
validate "$bill" 2>"$work/validate.err"
expect_eq "the bill validates against CycloneDX 1.6's schema" 0 $?
expect_eq "the validator had nothing to say" "" "$(cat "$work/validate.err")"
named=$("${PYTHON3:-python3}" - "$bill" <<'PY'
import json, sys
bom = json.load(open(sys.argv[1]))
for c in bom["components"]:
    props = {p["name"]: p["value"] for p in c.get("properties", [])}
    if c["bom-ref"] == "launcher":
        print("launcher", c["version"], c["hashes"][0]["content"])
    elif props.get("launcher-pack:resolves") is None:
        print(c["bom-ref"], props["launcher-pack:size"], c["hashes"][0]["content"], props.get("launcher-pack:processor"))
deps = {d["ref"]: d["dependsOn"] for d in bom["dependencies"]}
print("needs", " ".join(deps["x64/QuorvelDecryptor.exe"]))
PY
)
expect_contains "it names this build's launcher" \
  "launcher $("$tool" --version | cut -d' ' -f2) $(sha256sum "$build/win32/bin/launcher.exe" | cut -d' ' -f1)" "$named"
for side in x64:win64:"x64 (AMD64)" x86:win32:"x86 (i386)"; do
  IFS=: read -r arch dir processor <<<"$side"
  for file in QuorvelDecryptor.exe decryptor_core.dll decryptor_ui.dll; do
    path=$build/$dir/bin/demo/$file
    expect_contains "it names $arch/$file with its size, SHA-256 and processor" \
      "$arch/$file $(stat -c %s "$path") $(sha256sum "$path" | cut -d' ' -f1) $processor" "$named"
  done
done
expect_contains "the tool's dependencies are its pack's DLLs and Windows'" \
  "needs windows/x64/kernel32.dll windows/x64/msvcrt.dll x64/decryptor_core.dll x64/decryptor_ui.dll" "$named"
sed 's/"bomFormat": "CycloneDX"/"bomFormat": "SPDX"/' "$bill" >"$work/broken.cdx.json"
validate "$work/broken.cdx.json" 2>"$work/validate.err"
expect_eq "a bill of another format fails the schema" 1 $?
expect_contains "the validator names the field" "at /bomFormat" "$(cat "$work/validate.err")"

# verify, with the release file and with the options alike, whatever -j.
out=$("$tool" verify --config "$top/demo/release.json" "${sides[@]}" "$released" 2>&1)
expect_eq "verify --config passes the release" 0 $?
expect_contains "verify says what it proved" "verified $released: this build's launcher" "$out"
expect_contains "verify checked the bill" "the bill of materials $bill matches" "$out"
for jobs in 1 7; do
  "$tool" verify -j "$jobs" --main QuorvelDecryptor.exe "${sides[@]}" "$released" >/dev/null 2>&1
  expect_eq "verify -j $jobs with the options passes it" 0 $?
done

# One byte of a packed file: verify names the side, the entry and the file.
cp -r "$build/win64/bin/demo" "$work/changed"
printf '\x5a' | dd of="$work/changed/decryptor_ui.dll" bs=1 seek=4096 conv=notrunc 2>/dev/null
out=$("$tool" verify --main QuorvelDecryptor.exe --x64 "$work/changed" --x86 "$build/win32/bin/demo" "$released" 2>&1)
expect_eq "one byte changed in a packed file fails verify" 1 $?
expect_contains "it names the file, the side and the entry" \
  "launcher-pack: $work/changed/decryptor_ui.dll: x64 side, entry 2 \"decryptor_ui.dll\": the released file's is" "$out"

# One byte of the launcher's code in the released file.
cp "$released" "$work/other.exe"
text=$((16#$(objdump -h "$released" | awk '$2 == ".text" {print $6}')))
printf '\x90' | dd of="$work/other.exe" bs=1 seek=$((text + 64)) conv=notrunc 2>/dev/null
out=$("$tool" verify --main QuorvelDecryptor.exe "${sides[@]}" "$work/other.exe" 2>&1)
expect_eq "one byte of the launcher's code fails verify" 1 $?
expect_contains "it names the section" "launcher: not this build's: the .text section differs" "$out"

# An x86-only release (the x86 files in both packs) is verified from its x86 files alone.
x86only=$work/out/X86Only.exe
"$tool" release --allow-demo-branding --unsigned --x86-only --main QuorvelDecryptor.exe \
  --x86 "$build/win32/bin/demo" -o "$x86only" >"$work/x86only.log" 2>&1
expect_eq "an x86-only release is made" 0 $?
"$tool" verify --x86-only --main QuorvelDecryptor.exe --x86 "$build/win32/bin/demo" "$x86only" >/dev/null 2>&1
expect_eq "verify --x86-only passes it" 0 $?
"$tool" verify --main QuorvelDecryptor.exe "${sides[@]}" "$x86only" >/dev/null 2>&1
expect_eq "verified as a two-sided release, it fails" 1 $?

# A bill that isn't the file's.
sed 's/"launcher-pack:size"/"launcher-pack:Size"/' "$bill" >"$work/bill" && cat "$work/bill" >"$bill"
out=$("$tool" verify --main QuorvelDecryptor.exe "${sides[@]}" "$released" 2>&1)
expect_eq "a changed bill fails verify" 1 $?
expect_contains "it names the bill" "launcher-pack: $bill: the bill of materials is not the one" "$out"
finish
