#!/usr/bin/env bash
# res/sign.sh with real openssl, osslsigncode, a SoftHSM2 token and a time-stamp server on
# 127.0.0.1: a signed file that osslsigncode accepts with a SHA-1 signature and a nested SHA-256
# one, each time-stamped, the certificate table closing the file, a correct header checksum;
# signing through the token in each way a vendor may set it up; refusals that leave no output
# behind; secrets kept off command lines.
# Usage: sign_test.sh sign.sh PE32.exe docs/signing.md
set -uo pipefail
here=$(dirname "$0")
. "$here/check.sh"
. "$here/sign_fixture.sh"
sign=$1 image=$2 doc=$3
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
  # As a CA sends them: a DER certificate, and PKCS #7 bundles (DER; PEM with the signer's
  # certificate last, as a bundle keeps no order).
  openssl x509 -in "$pki/signer.pem" -outform DER -out "$work/signer.cer"
  openssl x509 -in "$pki/root.pem" -outform DER -out "$work/root.cer"
  openssl crl2pkcs7 -nocrl -certfile "$work/issuers.pem" -outform DER -out "$work/issuers.p7b"
  cat "$pki/root.pem" "$pki/intermediate.pem" "$pki/signer.pem" >"$work/unordered.pem"
  openssl crl2pkcs7 -nocrl -certfile "$work/unordered.pem" -out "$work/chain.p7b"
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
a DER certificate, its chain in a DER PKCS 7 bundle, a DER root|SIGN_CERT=$work/signer.cer SIGN_CHAIN=$work/issuers.p7b SIGN_CA_FILE=$work/root.cer SIGN_TSA_CA_FILE=$work/root.cer|1
the whole chain in a PKCS 7 bundle of another order|SIGN_CERT=$work/chain.p7b|1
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
  local host=${dead#http://}
  expect_eq "server list: one line for the dead server, saying it refuses connections" \
    "sign.sh: time-stamp server $dead gave no Authenticode time stamp for the SHA-1 signature (it refuses connections: nothing listens at ${host%/}; check the URL and that the server is up; 1 retry)" \
    "$(cat "$work/err")"
  [ -f "$out" ] && verify_signed "server list" "$out" "$pki/root.pem" 1
}

# A server that accepts the request and never answers is given up after SIGN_TSA_TIMEOUT (here
# 2 s; osslsigncode alone waits minutes), and the next one time-stamps.
silent_server_cut_off() {
  local out=$work/silent-signed.exe started=$SECONDS status=0
  # The outer timeout only keeps this test bounded if the cut-off fails.
  # shellcheck disable=SC2046
  env $(token_settings) SIGN_TSA_URLS="$silent_url $tsa_url" SIGN_TSA_TIMEOUT=2 \
    SIGN_TSA_RETRIES=0 timeout 120 "$sign" "$image" "$out" 2>"$work/err" || status=$?
  local elapsed=$((SECONDS - started))
  expect_eq "silent server: signed by the next server" 0 "$status"
  expect_eq "silent server: one line saying it did not answer in time" \
    "sign.sh: time-stamp server $silent_url gave no Authenticode time stamp for the SHA-1 signature (no complete answer within 2 s; no retry)" \
    "$(cat "$work/err")"
  expect_eq "silent server: given up after its time-out, not osslsigncode's minutes (took ${elapsed} s)" \
    yes "$([ "$elapsed" -lt 60 ] && echo yes || echo no)"
  [ -f "$out" ] && verify_signed "silent server" "$out" "$pki/root.pem" 1
}

# A signal is answered at once, also while a time-stamp server keeps osslsigncode waiting: the
# request is ended, the temporary folder goes, no OUT appears. (SIGINT can't be tried here: a
# program started in the background of a script ignores it.)
signal_answered_at_once() {
  local out=$work/stopped.exe signal pid status started elapsed
  mkdir -p "$work/tmp-signal"
  for signal in TERM HUP; do
    # shellcheck disable=SC2046
    env $(token_settings) SIGN_TSA_URL="$silent_url" SIGN_TSA_TIMEOUT=60 TMPDIR="$work/tmp-signal" \
      "$sign" "$image" "$out" 2>"$work/err" &
    pid=$!
    sleep 3  # signed by then, and waiting for the silent server
    started=$(date +%s%N)
    kill -"$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    elapsed=$((($(date +%s%N) - started) / 1000000))
    expect_eq "SIG$signal: ends by it" $((128 + $(kill -l "$signal"))) "$status"
    expect_eq "SIG$signal: at once, not when the request times out (took $elapsed ms)" yes \
      "$([ "$elapsed" -lt 3000 ] && echo yes || echo no)"
    expect_eq "SIG$signal: the temporary folder is gone" "" "$(ls -A "$work/tmp-signal")"
    expect_absent "SIG$signal: no OUT" "$out"
    expect_absent "SIG$signal: no partial output" "$(ls "$out".partial.* 2>/dev/null | head -1)"
  done
}

# Each refusal: a name, the environment, the arguments, the exit status, a phrase the message
# must hold. The message is short (at most two lines: no OpenSSL dump) and leaves nothing.
refusals() {
  printf 'plain text, not a program\n' >"$work/notes.txt"
  touch "$work/cert.pem" "$work/key.pem"
  printf 'not a certificate\n' >"$work/notes.cer"
  cat "$pki/signer.pem" "$pki/root.pem" >"$work/no-intermediate.pem"
  cat "$pki/intermediate.pem" "$pki/signer.pem" "$pki/root.pem" >"$work/wrong-order.pem"
  make_certificates_to_refuse
  local name env_assign args status phrase out=$work/refused.exe dead
  dead=http://127.0.0.1:$(dead_port)/
  local token
  token="$(token_settings) SIGN_TSA_URL=$tsa_url"
  while IFS='|' read -r name env_assign args status phrase; do
    # shellcheck disable=SC2086
    timeout 120 env $env_assign "$sign" $args >/dev/null 2>"$work/err"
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
key URI matching nothing: the token's keys to copy|$token SIGN_KEY=pkcs11:token=$token_label;object=release;type=private|$image $out|1|matches no key on the tokens of SIGN_PKCS11_MODULE; set it to one of the keys there: 'pkcs11:token=$token_label;object=code-signing;id=%01;type=private'
token label matching nothing|$token SIGN_KEY=pkcs11:token=vendor;object=code-signing;type=private|$image $out|1|set it to one of the keys there: 'pkcs11:token=$token_label;object=code-signing;id=%01;type=private'
RFC 3161 server in the default mode|$token SIGN_TSA_URL=$rfc3161_url|$image $out|1|time-stamp server $rfc3161_url gave no Authenticode time stamp for the SHA-1 signature (it speaks RFC 3161 only, and SIGN_TSA_MODE=legacy (the default) asks for an Authenticode time stamp on the SHA-1 signature: set SIGN_TSA_MODE=rfc3161
Authenticode server for the SHA-256 signature|$token SIGN_TSA_URL=$authenticode_url|$image $out|1|time-stamp server $authenticode_url gave no RFC 3161 time stamp for the SHA-256 signature (it speaks the Authenticode protocol only, and the SHA-256 signature needs an RFC 3161 time stamp: add a server that speaks RFC 3161 to SIGN_TSA_URL)
dead server named by the release file|$token SIGN_TSA_URL= SIGN_TSA_URLS=$dead LAUNCHER_PACK_FILE_SETTINGS=SIGN_TSA_URLS LAUNCHER_PACK_RELEASE_FILE=$work/release.json|$image $out|1|check SIGN_TSA_URLS (key "sign.tsa-urls" of $work/release.json) and the network
time-stamp server of an untrusted root|$token SIGN_TSA_CA_FILE=$pki/intermediate.pem|$image $out|1|the signed file does not verify
silent time-stamp server|$token SIGN_TSA_URL=$silent_url SIGN_TSA_TIMEOUT=1 SIGN_TSA_RETRIES=1|$image $out|1|time-stamp server $silent_url gave no Authenticode time stamp for the SHA-1 signature (no complete answer within 1 s; 1 retry)
time-out not in seconds|$token SIGN_TSA_TIMEOUT=30s|$image $out|1|SIGN_TSA_TIMEOUT takes whole seconds
retries not a count|$token SIGN_TSA_RETRIES=-1|$image $out|1|SIGN_TSA_RETRIES takes a count
PIN file others can read|$token SIGN_PIN_FILE=$work/open-pin|$image $out|1|SIGN_PIN_FILE '$work/open-pin' is open to other users (mode 644): make it private with chmod 600
password file the group can read|SIGN_CERT=$pki/signer-chain.pem SIGN_KEY=$pki/other.key SIGN_PASSWORD_FILE=$work/open-password|$image $out|1|SIGN_PASSWORD_FILE '$work/open-password' is open to other users (mode 640)
password as value and as file|SIGN_PKCS12=$work/cert.pem SIGN_PASSWORD=x SIGN_PASSWORD_FILE=$work/pin|$image $out|1|set either SIGN_PASSWORD_FILE or SIGN_PASSWORD, not both
expired signer's certificate|$token SIGN_CERT=$work/expired-chain.pem|$image $out|1|the signer's certificate 'CN=Vendor Test Code Signing,O=Vendor Test' expired on 2020-02-01 00:00:00 UTC
signer's certificate not yet valid|$token SIGN_CERT=$work/future-chain.pem|$image $out|1|the signer's certificate 'CN=Vendor Test Code Signing,O=Vendor Test' is not valid until 2090-01-01 00:00:00 UTC
expired intermediate|$token SIGN_CERT=$work/expired-intermediate-chain.pem|$image $out|1|the certificate 'CN=Vendor Test Code Signing CA,O=Vendor Test' in the signer's chain expired on 2020-02-01 00:00:00 UTC
key file of another certificate|SIGN_CERT=$pki/signer-chain.pem SIGN_KEY=$pki/other.key SIGN_CA_FILE=$pki/root.pem SIGN_TSA_URL=$tsa_url|$image $out|1|SIGN_KEY '$pki/other.key' is not the key of the signer's certificate
token key of another certificate, found before the PIN is tried|$token SIGN_CERT=$work/other-chain.pem SIGN_PIN_FILE= SIGN_PIN=0000-0000|$image $out|1|SIGN_KEY '$token_key' is not the key of the signer's certificate
a chain in the wrong order|$token SIGN_CERT=$work/wrong-order.pem|$image $out|1|belongs to the certificate 'CN=Vendor Test Code Signing,O=Vendor Test', but the first certificate given is 'CN=Vendor Test Code Signing CA,O=Vendor Test': put the signer's certificate first in SIGN_CERT's file, then its intermediates and its root
a chain file that holds no certificate|$token SIGN_CHAIN=$work/notes.cer|$image $out|1|SIGN_CHAIN '$work/notes.cer' holds no certificate: give PEM certificates, a DER certificate (.cer, .crt) or a PKCS #7 bundle (.p7b)
token key without a public object, of another certificate|$token SIGN_KEY=$bare_token_key SIGN_CERT=$work/other-chain.pem|$image $out|1|SIGN_KEY '$bare_token_key' is not the key of any certificate in SIGN_CERT or SIGN_PKCS12
CASES
}

# Certificates a vendor may hold by mistake: the signer's certificate and the intermediate
# outside their validity, and a code-signing certificate of another key.
make_certificates_to_refuse() {
  local signer_ext=("basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature"
    "extendedKeyUsage=codeSigning")
  local ca_ext=("basicConstraints=critical,CA:TRUE" "keyUsage=critical,keyCertSign")
  issue_dated signer intermediate 20200101000000Z 20200201000000Z "${signer_ext[@]}" &&
    issue_dated signer intermediate 20900101000000Z 20910101000000Z "${signer_ext[@]}" &&
    issue_dated intermediate root 20200101000000Z 20200201000000Z "${ca_ext[@]}" &&
    issue other "Vendor Test Other Signer" intermediate "${signer_ext[@]}" ||
    fail_check "could not make the certificates to refuse: $(cat "$pki"/ca-*/log)"
  cat "$pki/signer-20200101000000Z.pem" "$pki/intermediate.pem" "$pki/root.pem" \
    >"$work/expired-chain.pem"
  cat "$pki/signer-20900101000000Z.pem" "$pki/intermediate.pem" "$pki/root.pem" \
    >"$work/future-chain.pem"
  cat "$pki/signer.pem" "$pki/intermediate-20200101000000Z.pem" "$pki/root.pem" \
    >"$work/expired-intermediate-chain.pem"
  cat "$pki/other.pem" "$pki/intermediate.pem" "$pki/root.pem" >"$work/other-chain.pem"
  install -m 644 "$work/pin" "$work/open-pin"
  install -m 640 /dev/null "$work/open-password"
}

# make_recorder BIN: puts in BIN, under the name of every program on PATH, a recorder that
# appends to $work/trace the program's name and arguments, its whole environment, for a
# -readpass file its path and kind (read by osslsigncode alone: a pipe is read once), and every
# file under $TMPDIR that holds the secret of $work/secret-to-find; then runs the program. A
# program started through another (osslsigncode by timeout) is recorded too.
make_recorder() {
  local bin=$1
  mkdir -p "$bin"
  cat >"$work/record" <<RECORDER
#!/bin/bash
name=\${0##*/}
{
  printf '== %s %s\n' "\$name" "\$*"
  mapfile -d '' environment </proc/\$\$/environ
  printf 'env %s\n' "\${environment[@]}"
  prev=
  for arg in "\$@"; do
    [ "\$prev" != -readpass ] || printf 'readpass %s %s\n' "\$arg" "\$(/usr/bin/stat -L -c %F "\$arg")"
    prev=\$arg
  done
  # Builtins and full paths only: a program's name here would start this recorder again.
  while IFS= read -r found; do printf 'on disk %s\n' "\$found"; done < <(/usr/bin/grep -rlF \
    -f "$work/secret-to-find" "\${TMPDIR:-/tmp}" 2>/dev/null)

} >>"$work/trace"
IFS=: read -r -a dirs <<<"$PATH"
for dir in "\${dirs[@]}"; do
  [ -x "\$dir/\$name" ] && exec "\$dir/\$name" "\$@"
done
exit 127
RECORDER
  chmod +x "$work/record"
  python3 - "$bin" "$work/record" "$PATH" <<'LINKS'
import os, sys
bin_dir, recorder, path = sys.argv[1:]
for folder in path.split(":"):
    if not os.path.isdir(folder) or os.path.abspath(folder) == os.path.abspath(bin_dir):
        continue
    for name in os.listdir(folder):
        link = os.path.join(bin_dir, name)
        if os.access(os.path.join(folder, name), os.X_OK) and not os.path.lexists(link):
            os.symlink(recorder, link)
LINKS
}

# Secrets reach osslsigncode and openssl through a pipe: on no command line, in the environment
# of no program sign.sh starts (its children's /proc/PID/environ) and in no file of its
# temporary folder. sign.sh runs under /bin/bash directly, so every program
# recorded is one it started; the fixture's own PIN variables are left out of its environment.
secrets_stay_with_osslsigncode() {
  local password=s3cret-Passw0rd
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Password Test" \
    -keyout "$work/p.key" -out "$work/p.pem" 2>/dev/null &&
    openssl pkcs12 -export -inkey "$work/p.key" -in "$work/p.pem" -passout "pass:$password" \
      -out "$work/p.p12" 2>/dev/null &&
    openssl pkey -in "$work/p.key" -aes256 -passout "pass:$password" -out "$work/p-locked.key" ||
    { fail_check "could not make the password-protected keys"; return; }
  (umask 077 && printf '%s\n' "$password" >"$work/password")
  make_recorder "$work/bin"
  mkdir -p "$work/tmp"
  local name settings secret option
  while IFS='|' read -r name settings secret option; do
    rm -f "$work/trace"
    printf '%s\n' "$secret" >"$work/secret-to-find"
    # shellcheck disable=SC2086
    env -u FIXTURE_PIN -u FIXTURE_SO_PIN PATH="$work/bin:$PATH" TMPDIR="$work/tmp" $settings \
      /bin/bash "$sign" "$image" "$work/secret.exe" 2>"$work/err"
    expect_eq "$name: signed" 0 $?
    expect_contains "$name: the trace saw osslsigncode sign" "== osslsigncode sign" "$(cat "$work/trace")"
    expect_contains "$name: the trace saw openssl" "== openssl " "$(cat "$work/trace")"
    expect_eq "$name: the secret is on no command line" "" "$(grep '^== ' "$work/trace" | grep -F -- "$secret")"
    expect_eq "$name: the secret is in no child's environment" "" \
      "$(grep '^env ' "$work/trace" | grep -F -- "$secret")"
    expect_contains "$name: handed over with -readpass" "$option" \
      "$(grep -m1 '^== osslsigncode sign' "$work/trace" | grep -- '-readpass' || true)"
    expect_contains "$name: through a pipe" "fifo" "$(grep -m1 '^readpass ' "$work/trace" || true)"
    expect_eq "$name: in no file of the temporary folder" "" "$(grep '^on disk ' "$work/trace")"
  done <<SECRETS
PKCS 12 password from SIGN_PASSWORD|SIGN_PKCS12=$work/p.p12 SIGN_PASSWORD=$password SIGN_TSA_URL=$tsa_url SIGN_TSA_CA_FILE=$pki/root.pem|$password|-pkcs12 $work/p.p12
PKCS 12 password from SIGN_PASSWORD_FILE|SIGN_PKCS12=$work/p.p12 SIGN_PASSWORD_FILE=$work/password SIGN_TSA_URL=$tsa_url SIGN_TSA_CA_FILE=$pki/root.pem|$password|-pkcs12 $work/p.p12
key file password from SIGN_PASSWORD|SIGN_CERT=$work/p.pem SIGN_KEY=$work/p-locked.key SIGN_PASSWORD=$password SIGN_TSA_URL=$tsa_url SIGN_TSA_CA_FILE=$pki/root.pem|$password|-key $work/p-locked.key
token PIN from SIGN_PIN|$(token_settings) SIGN_PIN_FILE= SIGN_PIN=$FIXTURE_PIN SIGN_TSA_URL=$tsa_url|$FIXTURE_PIN|-key $token_key
SECRETS
}

# The certificate request of docs/signing.md ("A certificate for the token's key"), word for
# word but for the module and the PIN file: made with the token's key, it carries that key's
# public half, as the certificate the CA issued for it does.
certificate_request_from_the_token() {
  local dir=$work/csr
  mkdir -p "$dir"
  sed -n '/^## A certificate for the token/,/^## What CAs send/p' "$doc" |
    sed -n '/^```sh$/,/^```$/p' | sed '1d;$d' |
    sed -e "s|/path/to/module.so|$softhsm_module|" -e "s|\$HOME/.release-pin|$work/pin|" >"$dir/steps.sh"
  (cd "$dir" && bash -e steps.sh) >"$dir/log" 2>&1
  expect_eq "certificate request: the documented steps run" 0 $?
  expect_contains "certificate request: signed by the token's key" "self-signature verify OK" "$(cat "$dir/log")"
  expect_eq "certificate request: for the token's key" \
    "$(openssl x509 -in "$pki/signer.pem" -noout -pubkey)" \
    "$(openssl req -in "$dir/code-signing.csr" -noout -pubkey 2>/dev/null)"
}

# On a terminal each step is shown with the seconds waited; with standard error a file or pipe,
# nothing but the messages.
progress_on_a_terminal() {
  local out=$work/progress.exe settings
  settings="SIGN_TEST_PKI=1 SIGN_TSA_URL=$silent_url SIGN_TSA_TIMEOUT=2 SIGN_TSA_RETRIES=0"
  script -qec "env $settings '$sign' '$image' '$out'" /dev/null >"$work/terminal" 2>&1
  local shown
  shown=$(tr '\r' '\n' <"$work/terminal")
  expect_contains "terminal: the signing step" "sign.sh: signing (SHA-1): 0 s" "$shown"
  expect_contains "terminal: the seconds waited for the server" \
    "sign.sh: time-stamping (Authenticode) at $silent_url: 1 s" "$shown"
  # shellcheck disable=SC2086
  env $settings "$sign" "$image" "$out" 2>"$work/err"
  expect_eq "no terminal: nothing of the progress" "" "$(grep -e 'signing (' -e 'time-stamping (' "$work/err")"
  expect_contains "no terminal: the failure still said" "gave no Authenticode time stamp" "$(cat "$work/err")"
}

# The signed file is written beside OUT under a name no one can guess, into a file the copy
# creates itself: a link planted where the partial file goes is never written through.
partial_output_follows_no_link() {
  local out=$work/beside.exe victim=$work/victim.txt status=0
  printf 'not to be overwritten\n' >"$victim"
  # The name an attacker could predict: OUT.partial.PID. bash -c plants the link and then
  # becomes sign.sh, so $$ is sign.sh's PID.
  SIGN_TEST_PKI=1 bash -c 'ln -s "$3" "$2.partial.$$" && exec "$0" "$1" "$2"' "$sign" "$image" \
    "$out" "$victim" 2>"$work/err" || status=$?
  expect_eq "link at OUT.partial.PID: signed" "0 " "$status $(cat "$work/err")"
  expect_eq "link at OUT.partial.PID: its target unchanged" "not to be overwritten" "$(cat "$victim")"
  osslsigncode verify -CAfile "$out.test-ca.pem" -TSA-CAfile "$out.test-ca.pem" -in "$out" \
    >/dev/null 2>&1
  expect_eq "link at OUT.partial.PID: OUT is the signed file" 0 $?
  rm -f "$out" "$out".*

  # The unguessable name taken between its choice and the copy (a mktemp in front of the real
  # one plants a link at each name it hands out for a partial file): the copy fails, follows
  # nothing and leaves nothing.
  mkdir -p "$work/racing"
  cat >"$work/racing/mktemp" <<RACER
#!/bin/bash
name=\$($(command -v mktemp) "\$@") || exit
case "\$name" in *.partial.*) ln -s "$victim" "\$name" ;; esac
echo "\$name"
RACER
  chmod +x "$work/racing/mktemp"
  status=0
  SIGN_TEST_PKI=1 PATH="$work/racing:$PATH" "$sign" "$image" "$out" 2>"$work/err" || status=$?
  expect_eq "name taken before the copy: refused" 1 "$status"
  expect_contains "name taken before the copy: says so" "could not write '$out.partial." "$(cat "$work/err")"
  expect_contains "name taken before the copy: because it exists" "File exists" "$(cat "$work/err")"
  expect_eq "name taken before the copy: the link's target unchanged" "not to be overwritten" "$(cat "$victim")"
  expect_absent "name taken before the copy: no OUT" "$out"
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
silent_server_cut_off
refusals
secrets_stay_with_osslsigncode
signal_answered_at_once
partial_output_follows_no_link
progress_on_a_terminal
certificate_request_from_the_token
finish
