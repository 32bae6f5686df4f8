#!/usr/bin/env bash
# The released file as scripts/release.sh makes it (the demo tool packed for both sides and
# embedded into the linked launcher), signed through a SoftHSM2 token with time stamps from a
# server on 127.0.0.1: osslsigncode accepts both signatures, and launcher-pack inspect accepts the
# image and both packs against the vendor's root (and not against this machine's).
# Usage: sign_release_test.sh sign.sh launcher-pack BUILD_DIR
set -uo pipefail
here=$(dirname "$0")
. "$here/check.sh"
. "$here/sign_fixture.sh"
sign=$1 tool=$2 build=$3
work=$(mktemp -d)
trap 'stop_time_stamp_server; rm -rf "$work"' EXIT
# shellcheck disable=SC2046
unset $(compgen -e | grep '^SIGN_')

demo_files() {
  echo "$1/demo/decryptor_core.dll" "$1/demo/QuorvelDecryptor.exe" "$1/demo/decryptor_ui.dll"
}

make_released_file() {
  # shellcheck disable=SC2046
  "$tool" pack --main QuorvelDecryptor.exe --compressor zlib -o "$work/packx64.bin" \
    $(demo_files "$build/win64/bin") &&
    # shellcheck disable=SC2046
    "$tool" pack --main QuorvelDecryptor.exe --compressor zlib -o "$work/packx86.bin" \
      $(demo_files "$build/win32/bin") &&
    "$tool" embed --image "$build/win32/bin/launcher.exe" --x64 "$work/packx64.bin" \
      --x86 "$work/packx86.bin" -o "$work/unsigned.exe"
} >"$work/make.log" 2>&1

if ! make_vendor_setup; then
  fail_check "could not make the vendor's PKI, token and time-stamp server: $(cat \
    "$work/token.log" "$work/tsa/log" 2>/dev/null)"
  finish
fi
if ! make_released_file; then
  fail_check "could not make the unsigned released file: $(cat "$work/make.log")"
  finish
fi

released=$work/QuorvelRansomDecryptor.exe
# shellcheck disable=SC2046
env $(token_settings) SIGN_TSA_URL="$tsa_url" "$sign" "$work/unsigned.exe" "$released" \
  2>"$work/err"
expect_eq "signed through the token" 0 $?
report=$(osslsigncode verify -CAfile "$pki/root.pem" -TSA-CAfile "$pki/root.pem" -in "$released" 2>&1)
expect_contains "osslsigncode accepts both signatures" "Number of verified signatures: 2" "$report"
expect_eq "both time stamps verified" 2 \
  "$(grep -c '^Timestamp Server Signature verification: ok' <<<"$report")"
inspect=$("$tool" inspect --ca "$pki/root.pem" "$released" 2>&1)
expect_eq "launcher-pack inspect accepts the signed file against the vendor's root" 0 $?
private=$("$tool" inspect "$released" 2>&1)
expect_eq "against this machine's roots the vendor's private root fails" 1 $?
expect_contains "the refusal names --ca FILE" "give the roots it reaches with --ca FILE" "$private"
expect_eq "inspect reads both packs" 2 "$(grep -c '^main executable: QuorvelDecryptor.exe$' <<<"$inspect")"
finish
