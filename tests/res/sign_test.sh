#!/usr/bin/env bash
# res/sign.sh with real openssl and osslsigncode: a signed file that osslsigncode accepts with a
# SHA-1 signature and a nested SHA-256 one, each time-stamped, the certificate table closing the
# file, a correct header checksum; and refusals that leave no output behind.
# Usage: sign_test.sh sign.sh PE32.exe
set -uo pipefail
. "$(dirname "$0")/check.sh"
sign=$1 image=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The settings of a release must not leak in from the caller's environment.
unset SIGN_CERT SIGN_KEY SIGN_PKCS12 SIGN_PASSWORD SIGN_TSA_URL SIGN_TEST_CA_OUT

# Prints "offset size" of the certificate table from the security data directory.
certificate_table() {
  local pe opt magic dir
  pe=$(u32 "$1" 60)
  opt=$((pe + 24))
  magic=$(u16 "$1" "$opt")
  dir=$((opt + (magic == 523 ? 112 : 96) + 4 * 8))  # entry 4 of the data directories
  echo "$(u32 "$1" "$dir") $(u32 "$1" $((dir + 4)))"
}

signing_with_the_test_pki() {
  local out=$work/signed.exe before
  before=$(sha256sum <"$image")
  if ! "$sign" "$image" "$out" 2>"$work/err"; then
    fail_check "sign.sh failed: $(cat "$work/err")"
    return
  fi
  pass "sign.sh signs with the test PKI"
  expect_eq "input left unchanged" "$before" "$(sha256sum <"$image")"

  local report
  report=$(osslsigncode verify -CAfile "$out.test-ca.pem" -TSA-CAfile "$out.test-ca.pem" \
    -in "$out" 2>&1)
  expect_contains "osslsigncode accepts it" "Succeeded" "$report"
  expect_contains "two signatures" "Number of verified signatures: 2" "$report"
  expect_eq "SHA-1 first, SHA-256 nested" "SHA1 SHA256" \
    "$(grep '^Message digest algorithm  :' <<<"$report" | awk '{print $5}' | xargs)"
  expect_eq "both signatures time-stamped and verified" 2 \
    "$(grep -c '^Timestamp Server Signature verification: ok' <<<"$report")"
  expect_contains "header checksum written" "PE checksum   :" "$report"
  case "$report" in
    *"invalid PE checksum"*) fail_check "header checksum is wrong" ;;
    *) pass "header checksum matches the file" ;;
  esac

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
  SIGN_TEST_CA_OUT=$ca "$sign" "$image" "$work/signed2.exe" 2>"$work/err"
  expect_eq "CA certificate at SIGN_TEST_CA_OUT" "yes" "$([ -s "$ca" ] && echo yes || echo no)"
  expect_absent "no CA certificate beside the output then" "$work/signed2.exe.test-ca.pem"
  osslsigncode verify -CAfile "$ca" -TSA-CAfile "$ca" -in "$work/signed2.exe" >/dev/null 2>&1
  expect_eq "that CA verifies the file" 0 $?
}

# Each refusal: a name, the environment and arguments, a phrase the message must hold.
refusals() {
  printf 'plain text, not a program\n' >"$work/notes.txt"
  touch "$work/cert.pem" "$work/key.pem"
  local name env_assign in phrase out status
  while IFS='|' read -r name env_assign in phrase; do
    out=$work/refused.exe
    env $env_assign "$sign" "$in" "$out" >/dev/null 2>"$work/err"
    status=$?
    expect_eq "$name: fails" 1 "$status"
    expect_contains "$name: says why" "$phrase" "$(cat "$work/err")"
    expect_absent "$name: no output" "$out"
    expect_absent "$name: no CA certificate" "$out.test-ca.pem"
  done <<CASES
missing input|SIGN_X=1|$work/missing.exe|does not exist
not a PE|SIGN_X=1|$work/notes.txt|is not a Windows executable
certificate without key|SIGN_CERT=$work/cert.pem|$image|SIGN_CERT and SIGN_KEY go together
both kinds of key|SIGN_PKCS12=$work/cert.pem SIGN_CERT=$work/cert.pem|$image|not both
release without time-stamp server|SIGN_CERT=$work/cert.pem SIGN_KEY=$work/key.pem|$image|SIGN_TSA_URL is not set
unreadable PKCS 12|SIGN_PKCS12=$work/none.p12 SIGN_TSA_URL=http://127.0.0.1:9/|$image|cannot be read
CASES
}

# A PKCS #12 key with a password: osslsigncode must get the password from a private file, never
# on its command line. A wrapper in front of the real osslsigncode records what it was given;
# the time-stamp server is unreachable, so the real osslsigncode fails and nothing is written.
password_stays_off_the_command_line() {
  local password=s3cret-Passw0rd
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Password Test" \
    -keyout "$work/p.key" -out "$work/p.pem" 2>/dev/null &&
    openssl pkcs12 -export -inkey "$work/p.key" -in "$work/p.pem" -passout "pass:$password" \
      -out "$work/p.p12" 2>/dev/null || { fail_check "could not make a PKCS #12 file"; return; }
  mkdir -p "$work/bin"
  cat >"$work/bin/osslsigncode" <<WRAPPER
#!/usr/bin/env bash
echo "\$*" >>"$work/args"
prev=
for arg in "\$@"; do
  [ "\$prev" = -readpass ] && { stat -c %a "\$arg"; cat "\$arg"; echo; } >>"$work/readpass"
  prev=\$arg
done
exec $(command -v osslsigncode) "\$@"
WRAPPER
  chmod +x "$work/bin/osslsigncode"
  PATH=$work/bin:$PATH SIGN_PKCS12=$work/p.p12 SIGN_PASSWORD=$password \
    SIGN_TSA_URL=http://127.0.0.1:9/ "$sign" "$image" "$work/p12.exe" 2>"$work/err"
  expect_eq "fails when the time-stamp server cannot be reached" 1 $?
  expect_contains "reports osslsigncode's failure" "osslsigncode could not sign" "$(cat "$work/err")"
  # Failing only at the time stamp shows the key was opened with the password from the file.
  expect_contains "password accepted, time stamp refused" "timestamping failed" "$(cat "$work/err")"
  expect_absent "no output after osslsigncode failed" "$work/p12.exe"
  expect_contains "key passed as PKCS #12 with -readpass" "-pkcs12 $work/p.p12 -readpass" \
    "$(cat "$work/args")"
  case "$(cat "$work/args")" in
    *"$password"*) fail_check "password appeared on osslsigncode's command line" ;;
    *) pass "password not on the command line" ;;
  esac
  expect_eq "password file private (mode 600) and exact" "600 $password" \
    "$(head -2 "$work/readpass" | xargs)"
  expect_contains "legacy time stamp on SHA-1" "-h sha1 -n Quorvel Decryptor -t http://127.0.0.1:9/" \
    "$(cat "$work/args")"
}

signing_with_the_test_pki
test_ca_goes_where_asked
refusals
password_stays_off_the_command_line
finish
