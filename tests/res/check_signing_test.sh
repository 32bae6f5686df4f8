#!/usr/bin/env bash
# launcher-pack check-signing against a SoftHSM2 token and time-stamp servers on 127.0.0.1 (of
# both protocols, of one each, one that is down): it logs in and signs a trial copy, checks the
# certificate and asks each server in each protocol; exit 0 only when a release would sign, each
# problem on its own line with what to change; it writes nothing.
# Usage: check_signing_test.sh launcher-pack
set -uo pipefail
here=$(dirname "$0")
. "$here/check.sh"
. "$here/sign_fixture.sh"
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'stop_time_stamp_server; rm -rf "$work"' EXIT
# shellcheck disable=SC2046
unset $(compgen -e | grep '^SIGN_')

# Certificates for the token's key that expire soon and that expired, each in a chain file.
make_dated_chains() {
  local ext=("basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature"
    "extendedKeyUsage=codeSigning")
  local soon expired=20200101000000Z now
  now=$(date -u +%Y%m%d%H%M%SZ)
  soon=$(date -u -d '+10 days' +%Y%m%d%H%M%SZ)
  issue_dated signer intermediate "$now" "$soon" "${ext[@]}" &&
    issue_dated signer intermediate 20190101000000Z "$expired" "${ext[@]}" || return 1
  cat "$pki/signer-$now.pem" "$pki/intermediate.pem" "$pki/root.pem" >"$work/expiring-chain.pem"
  cat "$pki/signer-20190101000000Z.pem" "$pki/intermediate.pem" "$pki/root.pem" \
    >"$work/expired-chain.pem"
}

# Each case: a name, settings over the token's, the command's options, the exit code, a phrase on
# stdout or stderr and the number of problem lines (those on stderr but warnings and the verdict).
check_cases() {
  local dead name settings options status phrase lines run_dir=$work/run extra
  dead=http://127.0.0.1:$(dead_port)/
  local dead_host=${dead#http://}
  dead_host=${dead_host%/}
  mkdir -p "$run_dir" "$work/tmp"
  printf '{ "main": "T.exe", "sign": { "tsa-urls": ["%s"] } }\n' "$dead" >"$work/release.json"
  while IFS='|' read -r name settings options status phrase lines; do
    # A setting of several words is quoted in the table.
    eval "extra=($settings)"
    # shellcheck disable=SC2046,SC2086
    (cd "$run_dir" && env $(token_settings) TMPDIR="$work/tmp" "${extra[@]}" timeout 120 "$tool" \
      check-signing $options) >"$work/out" 2>"$work/err"
    expect_eq "$name: exit code" "$status" $?
    expect_contains "$name: says so" "$phrase" "$(cat "$work/out" "$work/err")"
    expect_eq "$name: one line per problem" "$lines" \
      "$(grep -v -e ': warning: ' -e 'a release would not sign' "$work/err" | grep -c .)"
    case "$(cat "$work/out" "$work/err")" in
      *"$FIXTURE_PIN"*) fail_check "$name: the PIN appears in the output" ;;
    esac
    expect_eq "$name: writes nothing" "" "$(ls -A "$run_dir" "$work/tmp" | grep -v ':$' | grep .)"
  done <<CASES
both protocols|SIGN_TSA_URLS=$tsa_url||0|time-stamp server $tsa_url answers in both protocols: Authenticode and RFC 3161|0
the key signs after logging in|SIGN_TSA_URLS=$tsa_url||0|the key SIGN_KEY '$token_key' signs (a trial signature verified by its certificate, after logging in to the token)|0
the certificate|SIGN_TSA_URLS=$tsa_url||0|the signer's certificate 'CN=Vendor Test Code Signing,O=Vendor Test' is for code signing|0
one server of each protocol|SIGN_TSA_URLS='$rfc3161_url $authenticode_url'||0|time-stamp server $authenticode_url answers in Authenticode only|0
RFC 3161 only in the default mode|SIGN_TSA_URLS=$rfc3161_url||1|no time-stamp server of SIGN_TSA_URLS answers in the Authenticode protocol, which SIGN_TSA_MODE=legacy (the default) asks for on the SHA-1 signature: set SIGN_TSA_MODE=rfc3161|1
RFC 3161 only, asked for|SIGN_TSA_URLS=$rfc3161_url SIGN_TSA_MODE=rfc3161||0|time-stamp server $rfc3161_url answers in RFC 3161 only|0
Authenticode only|SIGN_TSA_URLS=$authenticode_url||1|answers in RFC 3161, which the SHA-256 signature needs|1
a server that is down, then a good one|SIGN_TSA_URLS='$dead $tsa_url'||0|time-stamp server $dead gave no time stamp in either protocol (it refuses connections: nothing listens at $dead_host; check the URL and that the server is up; no retry)|1
a server that is down alone|SIGN_TSA_URL=$dead||1|no time-stamp server of SIGN_TSA_URL answers in RFC 3161|2
a server that is down, named by the release file|SIGN_TSA_URLS=|--config $work/release.json|1|no time-stamp server of SIGN_TSA_URLS (key "sign.tsa-urls" of $work/release.json) answers in RFC 3161|2
a silent server|SIGN_TSA_URLS='$silent_url $tsa_url' SIGN_TSA_TIMEOUT=2||0|time-stamp server $silent_url gave no time stamp in either protocol (no complete answer within 2 s; no retry)|1
a wrong token label|SIGN_TSA_URLS=$tsa_url SIGN_KEY='pkcs11:token=vendor;object=code-signing;type=private'||1|set it to one of the keys there: 'pkcs11:token=$token_label;object=code-signing;id=%01;type=private'|1
a wrong PIN and a dead server: two problems|SIGN_TSA_URLS=$dead SIGN_PIN_FILE= SIGN_PIN=0000-0000||1|the token refused the PIN|3
a certificate that expires in 10 days|SIGN_TSA_URLS=$tsa_url SIGN_CERT=$work/expiring-chain.pem||0|within 30 days: renew it before then|0
an expired certificate|SIGN_TSA_URLS=$tsa_url SIGN_CERT=$work/expired-chain.pem||1|expired on 2020-01-01 00:00:00 UTC: sign with a certificate that is valid now|1
CASES
}

if ! make_vendor_setup || ! make_dated_chains; then
  fail_check "could not make the vendor's PKI, token and time-stamp servers: $(cat \
    "$work/token.log" "$work/tsa/log" "$pki"/ca-*/log 2>/dev/null)"
  finish
fi
check_cases
finish
