#!/usr/bin/env bash
# res/sign.sh with real openssl, osslsigncode, a SoftHSM2 token and a time-stamp server on
# 127.0.0.1: a signed file that osslsigncode accepts with a SHA-1 signature and a nested SHA-256
# one, each time-stamped, the certificate table closing the file, a correct header checksum;
# signing through the token in each way a vendor may set it up; refusals that leave no output
# behind; secrets kept off command lines.
# Usage: sign_test.sh sign.sh PE32.exe
set -uo pipefail
here=$(dirname "$0")
. "$here/check.sh"
. "$here/sign_fixture.sh"
sign=$1 image=$2
work=$(mktemp -d)
trap 'stop_time_stamp_server; rm -rf "$work"' EXIT
# The settings of a release must not leak in from the caller's environment.
# shellcheck disable=SC2046
unset $(compgen -e | grep '^SIGN_')

# Prints "offset size" of the certificate table from the security data directory.
certificate_table() {
  local pe opt magic dir
  pe=$(u32 "$1" 60)
  opt=$((pe + 24))
  magic=$(u16 "$1" "$opt")
  dir=$((opt + (magic == 523 ? 112 : 96) + 4 * 8))  # entry 4 of the data directories
  echo "$(u32 "$1" "$dir") $(u32 "$1" $((dir + 4)))"
}

# verify_signed NAME FILE CA TIMESTAMP-SERIALS: osslsigncode's own verdict on a signed file.
# RFC 3161 time stamps carry a serial number that a legacy countersignature lacks.
verify_signed() {
  local name=$1 file=$2 ca=$3 serials=$4 report
  report=$(osslsigncode verify -CAfile "$ca" -TSA-CAfile "$ca" -in "$file" 2>&1)
  expect_contains "$name: osslsigncode accepts it" "Succeeded" "$report"
  expect_contains "$name: two signatures" "Number of verified signatures: 2" "$report"
  expect_eq "$name: SHA-1 first, SHA-256 nested" "SHA1 SHA256" \
    "$(grep '^Message digest algorithm  :' <<<"$report" | awk '{print $5}' | xargs)"
  expect_eq "$name: both signatures time-stamped and verified" 2 \
    "$(grep -c '^Timestamp Server Signature verification: ok' <<<"$report")"
  expect_eq "$name: RFC 3161 time stamps" "$serials" \
    "$(grep -c '^Timestamp serial number:' <<<"$report")"
  printf '%s\n' "$report" >"$file.report"
}

signing_with_the_test_pki() {
  local out=$work/signed.exe before
  before=$(sha256sum <"$image")
  if ! SIGN_TEST_PKI=1 "$sign" "$image" "$out" 2>"$work/err"; then
    fail_check "sign.sh failed: $(cat "$work/err")"
    return
  fi
  pass "sign.sh signs with the test PKI"
  expect_eq "input left unchanged" "$before" "$(sha256sum <"$image")"
  verify_signed "test PKI" "$out" "$out.test-ca.pem" 2
  local report
  report=$(cat "$out.report")
  expect_contains "header checksum written" "PE checksum   :" "$report"
  case "$report" in
    *"invalid PE checksum"*) fail_check "header checksum is wrong" ;;
    *) pass "header checksum matches the file" ;;
  esac
  expect_contains "default description" "Text description: Quorvel Decryptor" "$report"

  local table offset size
  table=$(certificate_table "$out")
  offset=${table% *} size=${table#* }
  expect_eq "certificate table ends at the end of the file" "$(stat -c %s "$out")" $((offset + size))
  expect_eq "certificate table starts 8-aligned" 0 $((offset % 8))
  expect_eq "WIN_CERTIFICATE length is the table's" "$size" "$(u32 "$out" "$offset")"
  expect_eq "revision 2.0, PKCS signed data" "512 2" \
    "$(u16 "$out" $((offset + 4))) $(u16 "$out" $((offset + 6)))"
  expect_absent "no partial output left" "$(ls "$work"/signed.exe.partial.* 2>/dev/null | head -1)"
}

test_ca_goes_where_asked() {
  local ca=$work/elsewhere-ca.pem
  SIGN_TEST_PKI=1 SIGN_TEST_CA_OUT=$ca "$sign" "$image" "$work/signed2.exe" 2>"$work/err"
  expect_eq "CA certificate at SIGN_TEST_CA_OUT" "yes" "$([ -s "$ca" ] && echo yes || echo no)"
  expect_absent "no CA certificate beside the output then" "$work/signed2.exe.test-ca.pem"
  osslsigncode verify -CAfile "$ca" -TSA-CAfile "$ca" -in "$work/signed2.exe" >/dev/null 2>&1
  expect_eq "that CA verifies the file" 0 $?
}

# Each way a vendor signs through the token: a name, the settings on top of token_settings,
# the number of RFC 3161 time stamps expected (legacy mode stamps the SHA-1 signature with an
# Authenticode countersignature).
signing_through_the_token() {
  local name settings serials out
  cat "$pki/intermediate.pem" "$pki/root.pem" >"$work/issuers.pem"
  while IFS='|' read -r name settings serials; do
    out=$work/token-signed.exe
    rm -f "$out"
    # shellcheck disable=SC2086,SC2046
    if ! env $(token_settings) SIGN_TSA_URL="$tsa_url" $settings "$sign" "$image" "$out" \
      2>"$work/err"; then
      fail_check "$name: sign.sh failed: $(cat "$work/err")"
      continue
    fi
    expect_eq "$name: nothing on stderr" "" "$(cat "$work/err")"
    verify_signed "$name" "$out" "$pki/root.pem" "$serials"
    expect_contains "$name: signed by the token's key" "Subject: /O=Vendor Test/CN=Vendor Test Code Signing" \
      "$(cat "$out.report")"
  done <<WAYS
certificate in a PEM file, legacy time stamp on SHA-1|SIGN_TSA_MODE=legacy|1
certificate on the token, chain in SIGN_CHAIN, RFC 3161 on both|SIGN_CERT=$token_cert SIGN_CHAIN=$work/issuers.pem SIGN_TSA_MODE=rfc3161|2
no SIGN_CA_FILE: the chain's own root, PIN from the environment|SIGN_CA_FILE= SIGN_PIN_FILE= SIGN_PIN=$FIXTURE_PIN|1
WAYS
  SIGN_DESCRIPTION="Quorvel Decryptor 2.1" SIGN_URL=https://vendor.example/decryptor \
    env $(token_settings) SIGN_TSA_URL="$tsa_url" "$sign" "$image" "$out" 2>"$work/err"
  local report
  report=$(osslsigncode verify -CAfile "$pki/root.pem" -TSA-CAfile "$pki/root.pem" -in "$out" 2>&1)
  expect_contains "description from SIGN_DESCRIPTION" "Text description: Quorvel Decryptor 2.1" "$report"
  expect_contains "URL from SIGN_URL" "URL description: https://vendor.example/decryptor" "$report"
}

# The key was generated inside the token: the token marks it as never extractable.
key_never_left_the_token() {
  local objects
  objects=$(pkcs11-tool --module "$softhsm_module" --token-label "$token_label" --login \
    --pin env:FIXTURE_PIN --list-objects --type privkey 2>&1)
  expect_contains "token key generated inside the token" "local" "$objects"
  expect_contains "token key never extractable" "never extractable" "$objects"
}

# A dead server first in the list: one line naming it, then the next one time-stamps both.
servers_tried_in_turn() {
  local dead=http://127.0.0.1:$(dead_port)/ out=$work/list-signed.exe
  # shellcheck disable=SC2046
  env $(token_settings) SIGN_TSA_URLS="$dead $tsa_url" "$sign" "$image" "$out" 2>"$work/err"
  expect_eq "server list: signed by the second server" 0 $?
  expect_eq "server list: one line for the dead server" \
    "sign.sh: time-stamp server $dead gave no Authenticode time stamp for the SHA-1 signature" \
    "$(cat "$work/err")"
  [ -f "$out" ] && verify_signed "server list" "$out" "$pki/root.pem" 1
}

# Each refusal: a name, the environment, the arguments, the exit status, a phrase the message
# must hold. The message is short (at most two lines: no OpenSSL dump) and leaves nothing.
refusals() {
  printf 'plain text, not a program\n' >"$work/notes.txt"
  touch "$work/cert.pem" "$work/key.pem"
  cat "$pki/signer.pem" "$pki/root.pem" >"$work/no-intermediate.pem"
  local name env_assign args status phrase out=$work/refused.exe dead
  dead=http://127.0.0.1:$(dead_port)/
  local token
  token="$(token_settings) SIGN_TSA_URL=$tsa_url"
  while IFS='|' read -r name env_assign args status phrase; do
    # shellcheck disable=SC2086
    env $env_assign "$sign" $args >/dev/null 2>"$work/err"
    expect_eq "$name: exit status" "$status" $?
    expect_contains "$name: says why" "$phrase" "$(cat "$work/err")"
    expect_eq "$name: short message" yes "$([ "$(wc -l <"$work/err")" -le 2 ] && echo yes || cat "$work/err")"
    case "$(cat "$work/err")" in
      *"$FIXTURE_PIN"*) fail_check "$name: the PIN appears in the message" ;;
    esac
    expect_absent "$name: no output" "$out"
    expect_absent "$name: no CA certificate" "$out.test-ca.pem"
    expect_absent "$name: no partial output" "$(ls "$out".partial.* 2>/dev/null | head -1)"
  done <<CASES
no arguments|SIGN_TEST_PKI=1||2|expected IN.exe and OUT.exe
unknown option|SIGN_TEST_PKI=1|--sign $image $out|2|unknown option '--sign'
missing input|SIGN_TEST_PKI=1|$work/missing.exe $out|1|does not exist
not a PE|SIGN_TEST_PKI=1|$work/notes.txt $out|1|is not a Windows executable
misspelt setting|SIGN_TEST_PKI=1 SIGN_CRET=$work/cert.pem|$image $out|1|sign.sh: unknown setting SIGN_CRET (known: SIGN_CERT
no key and no test PKI||$image $out|1|no signing key
test PKI and a key|SIGN_TEST_PKI=1 $token|$image $out|1|SIGN_TEST_PKI=1 asks for the throwaway test PKI
test PKI setting not 1 or 0|SIGN_TEST_PKI=yes|$image $out|1|SIGN_TEST_PKI takes 1 or 0
certificate without key|SIGN_CERT=$work/cert.pem|$image $out|1|SIGN_CERT and SIGN_KEY go together
both kinds of key|SIGN_PKCS12=$work/cert.pem SIGN_CERT=$work/cert.pem|$image $out|1|not both
unreadable PKCS 12|SIGN_PKCS12=$work/none.p12 SIGN_TSA_URL=$dead|$image $out|1|cannot be read
release without time-stamp server|$token SIGN_TSA_URL=|$image $out|1|no time-stamp server
both forms of server setting|$token SIGN_TSA_URLS=$tsa_url|$image $out|1|either SIGN_TSA_URLS or SIGN_TSA_URL
unknown time-stamp mode|$token SIGN_TSA_MODE=rfc3162|$image $out|1|SIGN_TSA_MODE takes legacy or rfc3161
token key without module|$token SIGN_PKCS11_MODULE=|$image $out|1|set SIGN_PKCS11_MODULE
PIN inside the key URI|$token SIGN_KEY=$token_key;pin-value=$FIXTURE_PIN|$image $out|1|SIGN_KEY holds the PIN
PIN from file and environment|$token SIGN_PIN=$FIXTURE_PIN|$image $out|1|either SIGN_PIN_FILE or SIGN_PIN
incomplete chain: leaf without intermediate|$token SIGN_CERT=$work/no-intermediate.pem|$image $out|1|does not chain to a trusted root
incomplete chain, no SIGN_CA_FILE|$token SIGN_CERT=$work/no-intermediate.pem SIGN_CA_FILE=|$image $out|1|does not chain to a trusted root
leaf alone, no root to reach|$token SIGN_CERT=$pki/signer.pem SIGN_CA_FILE=|$image $out|1|does not reach a self-signed root
wrong PIN|$token SIGN_PIN_FILE= SIGN_PIN=0000-0000|$image $out|1|the token refused the PIN
unreachable time-stamp server|$token SIGN_TSA_URL=$dead|$image $out|1|time-stamp server $dead gave no Authenticode time stamp
time-stamp server of an untrusted root|$token SIGN_TSA_CA_FILE=$pki/intermediate.pem|$image $out|1|the signed file does not verify
CASES
}

# Secrets reach osslsigncode in a private file, never on a command line, and are gone after the
# run. A wrapper in front of each tool sign.sh runs records what it was given.
secrets_stay_off_command_lines() {
  local password=s3cret-Passw0rd
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Password Test" \
    -keyout "$work/p.key" -out "$work/p.pem" 2>/dev/null &&
    openssl pkcs12 -export -inkey "$work/p.key" -in "$work/p.pem" -passout "pass:$password" \
      -out "$work/p.p12" 2>/dev/null || { fail_check "could not make a PKCS #12 file"; return; }
  mkdir -p "$work/bin"
  local tool
  for tool in osslsigncode openssl p11tool; do
    cat >"$work/bin/$tool" <<WRAPPER
#!/usr/bin/env bash
echo "$tool \$*" >>"$work/args"
prev=
for arg in "\$@"; do
  [ "\$prev" = -readpass ] && { echo "\$arg"; stat -c %a "\$arg"; cat "\$arg"; echo; } >>"$work/readpass"
  prev=\$arg
done
exec $(command -v $tool) "\$@"
WRAPPER
    chmod +x "$work/bin/$tool"
  done
  local name settings secret option
  while IFS='|' read -r name settings secret option; do
    rm -f "$work/args" "$work/readpass"
    # shellcheck disable=SC2086
    env PATH="$work/bin:$PATH" $settings "$sign" "$image" "$work/secret.exe" 2>"$work/err"
    expect_eq "$name: signed" 0 $?
    case "$(cat "$work/args")" in
      *"$secret"*) fail_check "$name: the secret appeared on a command line" ;;
      *) pass "$name: the secret is on no command line" ;;
    esac
    expect_eq "$name: handed over in a private file (mode 600), exact" "600 $secret" \
      "$(sed -n 2,3p "$work/readpass" | xargs)"
    expect_absent "$name: that file is gone after the run" "$(head -1 "$work/readpass")"
    expect_contains "$name: handed over with -readpass" "$option" \
      "$(grep -m1 '^osslsigncode sign' "$work/args" 2>/dev/null || true)"
  done <<SECRETS
PKCS 12 password|SIGN_PKCS12=$work/p.p12 SIGN_PASSWORD=$password SIGN_TSA_URL=$tsa_url SIGN_TSA_CA_FILE=$pki/root.pem|$password|-pkcs12 $work/p.p12 -readpass
token PIN|$(token_settings) SIGN_PIN_FILE= SIGN_PIN=$FIXTURE_PIN SIGN_TSA_URL=$tsa_url|$FIXTURE_PIN|-key $token_key -readpass
SECRETS
}

if ! make_vendor_setup; then
  fail_check "could not make the vendor's PKI, token and time-stamp server: $(cat \
    "$work/token.log" "$work/tsa/log" 2>/dev/null)"
  finish
fi
signing_with_the_test_pki
test_ca_goes_where_asked
signing_through_the_token
key_never_left_the_token
servers_tried_in_turn
refusals
secrets_stay_off_command_lines
finish
