#!/usr/bin/env bash
# Signs a Windows executable with Authenticode, twice: a SHA-1 signature, then a SHA-256
# signature nested in it, each time-stamped. osslsigncode appends the certificate table at the
# end of the file and writes the header checksum over the signed file.
#
# Usage: res/sign.sh IN.exe OUT.exe
#
# The certificate and the time-stamp server come from the environment, never from the repo:
#   SIGN_CERT + SIGN_KEY        PEM certificate (with its chain) and private key, or
#   SIGN_PKCS12                 a PKCS #12 file holding both;
#   SIGN_PASSWORD               password of the key or the PKCS #12 file, if it has one
#                               (handed over in a private file, never on a command line);
#   SIGN_TSA_URL                time-stamp server: legacy countersignature on the SHA-1
#                               signature, RFC 3161 on the SHA-256 one.
# With none of them set, the script signs with a throwaway test PKI made in a temp folder and
# time-stamps offline with osslsigncode's own authority. It then leaves the test root
# certificate at SIGN_TEST_CA_OUT (default: OUT.test-ca.pem) for
#   osslsigncode verify -CAfile CA -TSA-CAfile CA -in OUT.exe
set -euo pipefail

description="Quorvel Decryptor"

fail() {
  echo "sign.sh: $*" >&2
  exit 1
}

# True when the file starts with an MS-DOS header whose e_lfanew points at "PE\0\0".
is_pe() {
  local file=$1 pe_offset signature
  [ "$(head -c 2 "$file" | od -An -c | tr -d ' ')" = "MZ" ] || return 1
  pe_offset=$(od -An -tu4 -j 60 -N 4 "$file" | tr -d ' ')
  [ -n "$pe_offset" ] || return 1
  signature=$(od -An -tx1 -j "$pe_offset" -N 4 "$file" | tr -d ' ')
  [ "$signature" = "50450000" ]
}

# Makes a root CA, a code-signing leaf and a time-stamping leaf in $work/pki.
make_test_pki() {
  local pki=$work/pki
  mkdir -p "$pki"
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" \
    "authorityKeyIdentifier=keyid" >"$pki/signer.ext"
  printf '%s\n' "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature,nonRepudiation" \
    "extendedKeyUsage=critical,timeStamping" "subjectKeyIdentifier=hash" \
    "authorityKeyIdentifier=keyid" >"$pki/tsa.ext"

  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout "$pki/ca.key" \
    -out "$pki/ca.pem" -subj "/O=Quorvel Test/CN=Quorvel Test Root CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>"$pki/log" ||
    fail "openssl could not make the test root CA: $(cat "$pki/log")"
  make_leaf signer "Quorvel Test Code Signing"
  make_leaf tsa "Quorvel Test Time Stamping"
  cat "$pki/signer.pem" "$pki/ca.pem" >"$pki/signer-chain.pem"
  cat "$pki/tsa.pem" "$pki/ca.pem" >"$pki/tsa-chain.pem"
}

make_leaf() {
  local name=$1 common_name=$2 pki=$work/pki
  openssl req -new -newkey rsa:2048 -nodes -keyout "$pki/$name.key" -out "$pki/$name.csr" \
    -subj "/O=Quorvel Test/CN=$common_name" 2>"$pki/log" &&
    openssl x509 -req -sha256 -days 825 -in "$pki/$name.csr" -CA "$pki/ca.pem" \
      -CAkey "$pki/ca.key" -CAcreateserial -extfile "$pki/$name.ext" \
      -out "$pki/$name.pem" 2>"$pki/log" ||
    fail "openssl could not make the test certificate '$common_name': $(cat "$pki/log")"
}

# Fills the array `key_args` with osslsigncode's options for the signing key.
choose_key() {
  if [ -n "${SIGN_PKCS12:-}" ] && [ -n "${SIGN_CERT:-}${SIGN_KEY:-}" ]; then
    fail "set either SIGN_PKCS12 or SIGN_CERT with SIGN_KEY, not both"
  fi
  if [ -n "${SIGN_PKCS12:-}" ]; then
    [ -r "$SIGN_PKCS12" ] || fail "SIGN_PKCS12 names '$SIGN_PKCS12', which cannot be read"
    key_args=(-pkcs12 "$SIGN_PKCS12")
  elif [ -n "${SIGN_CERT:-}${SIGN_KEY:-}" ]; then
    [ -n "${SIGN_CERT:-}" ] && [ -n "${SIGN_KEY:-}" ] ||
      fail "SIGN_CERT and SIGN_KEY go together: set both (PEM certificate and PEM key)"
    [ -r "$SIGN_CERT" ] || fail "SIGN_CERT names '$SIGN_CERT', which cannot be read"
    [ -r "$SIGN_KEY" ] || fail "SIGN_KEY names '$SIGN_KEY', which cannot be read"
    key_args=(-certs "$SIGN_CERT" -key "$SIGN_KEY")
  else
    test_pki=1
    make_test_pki
    key_args=(-certs "$work/pki/signer-chain.pem" -key "$work/pki/signer.key")
    return
  fi
  if [ -n "${SIGN_PASSWORD:-}" ]; then
    # printf is a shell builtin: the password never appears in a process's arguments.
    (umask 077 && printf '%s' "$SIGN_PASSWORD" >"$work/password")
    key_args+=(-readpass "$work/password")
  fi
}

# Fills `sha1_stamp` and `sha256_stamp` with the time-stamping options of each signature.
choose_time_stamps() {
  if [ -n "${SIGN_TSA_URL:-}" ]; then
    sha1_stamp=(-t "$SIGN_TSA_URL")
    sha256_stamp=(-ts "$SIGN_TSA_URL")
  elif [ "$test_pki" = 1 ]; then
    # Offline: osslsigncode's own authority stamps both signatures (RFC 3161 tokens) at the
    # time the certificates were made, which lies inside their validity.
    local now
    now=$(date +%s)
    sha1_stamp=(-time "$now" -TSA-certs "$work/pki/tsa-chain.pem" -TSA-key "$work/pki/tsa.key"
      -TSA-time "$now")
    sha256_stamp=("${sha1_stamp[@]}")
  else
    fail "SIGN_TSA_URL is not set: a release signature needs a time-stamp server" \
      "(for example http://timestamp.digicert.com)"
  fi
}

run_osslsigncode() {
  osslsigncode sign "$@" >"$work/log" 2>&1 ||
    fail "osslsigncode could not sign the file: $(cat "$work/log")"
}

main() {
  [ $# -eq 2 ] || fail "usage: res/sign.sh IN.exe OUT.exe"
  local in=$1 out=$2
  [ -f "$in" ] || fail "input file '$in' does not exist"
  is_pe "$in" || fail "input file '$in' is not a Windows executable (no MZ/PE headers)"
  command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (apt-get install osslsigncode)"
  command -v openssl >/dev/null || fail "openssl is not installed (apt-get install openssl)"
  [ -d "$(dirname "$out")" ] || fail "output folder '$(dirname "$out")' does not exist"

  work=$(mktemp -d "${TMPDIR:-/tmp}/sign.XXXXXX")
  partial="$out.partial.$$"
  trap 'rm -rf "$work" "$partial"' EXIT
  test_pki=0
  choose_key
  choose_time_stamps

  run_osslsigncode "${key_args[@]}" -h sha1 -n "$description" "${sha1_stamp[@]}" \
    -in "$in" -out "$work/sha1.exe"
  run_osslsigncode "${key_args[@]}" -h sha256 -nest -n "$description" "${sha256_stamp[@]}" \
    -in "$work/sha1.exe" -out "$partial"

  if [ "$test_pki" = 1 ]; then
    local ca_out=${SIGN_TEST_CA_OUT:-$out.test-ca.pem}
    cp "$work/pki/ca.pem" "$ca_out" || fail "could not write the test CA certificate to '$ca_out'"
  fi
  mv -f "$partial" "$out"
}

main "$@"
