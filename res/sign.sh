#!/usr/bin/env bash
# Signs a Windows executable with Authenticode, twice: a SHA-1 signature, then a SHA-256
# signature nested in it, each time-stamped; then verifies the result. osslsigncode appends the
# certificate table at the end of the file and writes the header checksum over the signed file.
# The key is a PEM file, a PKCS #12 file or a key on a PKCS #11 token; every setting comes from
# the environment (see usage below). Nothing is written to OUT unless every step passed.
set -euo pipefail

readonly known_settings=(SIGN_CERT SIGN_KEY SIGN_PKCS12 SIGN_PASSWORD SIGN_CHAIN
  SIGN_PKCS11_MODULE SIGN_PKCS11_ENGINE SIGN_PIN_FILE SIGN_PIN SIGN_CA_FILE SIGN_TSA_CA_FILE
  SIGN_TSA_MODE SIGN_TSA_URLS SIGN_TSA_URL SIGN_DESCRIPTION SIGN_URL SIGN_TEST_PKI
  SIGN_TEST_CA_OUT)
readonly system_ca_file=/etc/ssl/certs/ca-certificates.crt

usage() {
  cat <<EOF
Usage: sign.sh IN.exe OUT.exe
       sign.sh --help

Signs IN.exe with Authenticode (a SHA-1 signature and a nested SHA-256 one, both time-stamped),
verifies the result and writes it to OUT.exe. Settings come from the environment:

Key and certificate (one of the first three forms, or SIGN_TEST_PKI=1):
  SIGN_CERT + SIGN_KEY   PEM certificate file (signer first, then its chain) and PEM key file
  SIGN_PKCS12            PKCS #12 file holding key and certificates
  SIGN_PASSWORD          password of SIGN_KEY or SIGN_PKCS12, if it has one
  SIGN_KEY=pkcs11:...    a key on a PKCS #11 token, as a pkcs11: URI; SIGN_CERT is then a PEM
                         file or a pkcs11: URI of the certificate on the token
  SIGN_PKCS11_MODULE     the token's PKCS #11 module (needed for a pkcs11: key)
  SIGN_PKCS11_ENGINE     OpenSSL engine for PKCS #11 (default: the installed "pkcs11" engine)
  SIGN_PIN_FILE          file holding the token's PIN, or
  SIGN_PIN               the token's PIN itself
  SIGN_CHAIN             PEM file of further certificates (intermediates, root) added to the
                         signature (default: none)
  SIGN_TEST_PKI=1        sign with a throwaway test PKI made for this run and time-stamp offline;
                         never for a release
  SIGN_TEST_CA_OUT       where the test PKI's root certificate goes (default: OUT.exe.test-ca.pem)

Checks:
  SIGN_CA_FILE           trusted root certificates the signer's chain must reach (default: the
                         self-signed root in the chain given)
  SIGN_TSA_CA_FILE       trusted root certificates of the time-stamp servers (default:
                         $system_ca_file)

Time stamps:
  SIGN_TSA_URLS          time-stamp servers, space separated, tried in turn
  SIGN_TSA_URL           a single time-stamp server (instead of SIGN_TSA_URLS)
  SIGN_TSA_MODE          legacy: Authenticode countersignature on the SHA-1 signature and
                         RFC 3161 on the SHA-256 one (default); rfc3161: RFC 3161 on both

Signature:
  SIGN_DESCRIPTION       description shown by Windows (default: "Quorvel Decryptor")
  SIGN_URL               URL shown with it (default: none)

A PIN or password never goes on a command line: sign.sh hands it to osslsigncode in a private
file of its temp folder, which it removes on exit. Any other SIGN_ variable is refused.
EOF
}

fail() {
  echo "sign.sh: $*" >&2
  exit 1
}

usage_error() {
  echo "sign.sh: $*" >&2
  echo "Try 'sign.sh --help' for the settings." >&2
  exit 2
}

set_or_empty() { [ -n "${!1:-}" ]; }

# A misspelt setting would otherwise be ignored silently, and a release signed without it.
refuse_unknown_settings() {
  local name known
  for name in $(compgen -e | grep '^SIGN_' || true); do
    for known in "${known_settings[@]}"; do
      [ "$name" = "$known" ] && continue 2
    done
    fail "unknown setting $name (known: ${known_settings[*]})"
  done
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

readable() {
  [ -r "${!1}" ] && [ -f "${!1}" ] || fail "$1 names '${!1}', which cannot be read"
}

is_uri() { [[ ${!1:-} == pkcs11:* ]]; }

# Writes a secret to a private file of the temp folder; printf is a builtin, so the secret
# never appears in a process's arguments.
secret_file() {
  (umask 077 && printf '%s' "$2" >"$work/$1")
  echo "$work/$1"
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

# Fills `key_args` with osslsigncode's options for the key, and $work/leaf.pem and
# $work/rest.pem with the signer's certificate and the others given, for the chain check.
choose_key() {
  local wanted=${SIGN_TEST_PKI:-0}
  [ "$wanted" = 0 ] || [ "$wanted" = 1 ] || fail "SIGN_TEST_PKI takes 1 or 0, not '$wanted'"
  if [ "$wanted" = 1 ]; then
    if set_or_empty SIGN_CERT || set_or_empty SIGN_KEY || set_or_empty SIGN_PKCS12; then
      fail "SIGN_TEST_PKI=1 asks for the throwaway test PKI: unset it, or unset SIGN_CERT," \
        "SIGN_KEY and SIGN_PKCS12"
    fi
    use_test_pki
  elif set_or_empty SIGN_PKCS12; then
    ! set_or_empty SIGN_CERT && ! set_or_empty SIGN_KEY ||
      fail "set either SIGN_PKCS12 or SIGN_CERT with SIGN_KEY, not both"
    use_pkcs12
  elif is_uri SIGN_KEY; then
    use_token
  elif set_or_empty SIGN_CERT || set_or_empty SIGN_KEY; then
    use_pem_files
  else
    fail "no signing key: set SIGN_CERT with SIGN_KEY, or SIGN_PKCS12, or a token key" \
      "(SIGN_KEY=pkcs11:... with SIGN_PKCS11_MODULE); SIGN_TEST_PKI=1 signs with a throwaway" \
      "test PKI (not for a release). See 'sign.sh --help'."
  fi
  if set_or_empty SIGN_CHAIN; then
    readable SIGN_CHAIN
    key_args+=(-ac "$SIGN_CHAIN")
    cat "$SIGN_CHAIN" >>"$work/rest.pem"
  fi
}

use_test_pki() {
  test_pki=1
  make_test_pki
  key_args=(-certs "$work/pki/signer-chain.pem" -key "$work/pki/signer.key")
  split_pem "$work/pki/signer-chain.pem"
}

use_pem_files() {
  set_or_empty SIGN_CERT && set_or_empty SIGN_KEY ||
    fail "SIGN_CERT and SIGN_KEY go together: set both (PEM certificate and PEM key)"
  is_uri SIGN_CERT && fail "SIGN_CERT is a pkcs11: URI, so SIGN_KEY must be one too"
  readable SIGN_CERT
  readable SIGN_KEY
  key_args=(-certs "$SIGN_CERT" -key "$SIGN_KEY")
  split_pem "$SIGN_CERT"
  add_password
}

use_pkcs12() {
  readable SIGN_PKCS12
  key_args=(-pkcs12 "$SIGN_PKCS12")
  add_password
  local passin=pass:
  set_or_empty SIGN_PASSWORD && passin=file:$work/password
  # OpenSSL 3 reads older PKCS #12 files (RC2, 3DES) only with its legacy provider.
  local legacy
  for legacy in "" -legacy; do
    openssl pkcs12 $legacy -in "$SIGN_PKCS12" -passin "$passin" -nokeys -clcerts \
      -out "$work/leaf.pem" 2>"$work/pkcs12.log" &&
      openssl pkcs12 $legacy -in "$SIGN_PKCS12" -passin "$passin" -nokeys -cacerts \
        -out "$work/rest.pem" 2>>"$work/pkcs12.log" && return
  done
  fail "could not read the certificates of SIGN_PKCS12 '$SIGN_PKCS12' (wrong SIGN_PASSWORD?):" \
    "$(grep -m1 -i error "$work/pkcs12.log" || true)"
}

use_token() {
  set_or_empty SIGN_PKCS11_MODULE ||
    fail "SIGN_KEY is a pkcs11: URI: set SIGN_PKCS11_MODULE to the token's PKCS #11 module"
  readable SIGN_PKCS11_MODULE
  set_or_empty SIGN_CERT ||
    fail "SIGN_KEY is on a token: set SIGN_CERT to its certificate (a PEM file or a pkcs11: URI)"
  local name
  for name in SIGN_KEY SIGN_CERT; do
    [[ ${!name} != *pin-value=* ]] ||
      fail "$name holds the PIN (pin-value=): give it in SIGN_PIN_FILE or SIGN_PIN instead," \
        "never in a URI that goes on a command line"
  done
  key_args=(-pkcs11module "$SIGN_PKCS11_MODULE")
  if set_or_empty SIGN_PKCS11_ENGINE; then
    readable SIGN_PKCS11_ENGINE
    key_args+=(-pkcs11engine "$SIGN_PKCS11_ENGINE")
  fi
  if is_uri SIGN_CERT; then
    key_args+=(-pkcs11cert "$SIGN_CERT")
    command -v p11tool >/dev/null || fail "p11tool is not installed (apt-get install gnutls-bin)"
    p11tool --provider "$SIGN_PKCS11_MODULE" --export "$SIGN_CERT" >"$work/leaf.pem" \
      2>"$work/p11tool.log" && [ -s "$work/leaf.pem" ] ||
      fail "could not read the certificate SIGN_CERT '$SIGN_CERT' from the token:" \
        "$(head -1 "$work/p11tool.log")"
    : >"$work/rest.pem"
  else
    readable SIGN_CERT
    key_args+=(-certs "$SIGN_CERT")
    split_pem "$SIGN_CERT"
  fi
  key_args+=(-key "$SIGN_KEY")
  add_pin
}

add_password() {
  set_or_empty SIGN_PASSWORD || return 0
  key_args+=(-readpass "$(secret_file password "$SIGN_PASSWORD")")
}

add_pin() {
  if set_or_empty SIGN_PIN_FILE && set_or_empty SIGN_PIN; then
    fail "set either SIGN_PIN_FILE or SIGN_PIN, not both"
  elif set_or_empty SIGN_PIN_FILE; then
    readable SIGN_PIN_FILE
    key_args+=(-readpass "$SIGN_PIN_FILE")
  elif set_or_empty SIGN_PIN; then
    key_args+=(-readpass "$(secret_file pin "$SIGN_PIN")")
  fi
}

# Splits a PEM file into $work/leaf.pem (its first certificate) and $work/rest.pem.
split_pem() {
  awk -v leaf="$work/leaf.pem" -v rest="$work/rest.pem" '
    BEGIN { printf "" >leaf; printf "" >rest }
    /-----BEGIN CERTIFICATE-----/ { n++ }
    n == 1 { print >leaf }
    n > 1 { print >rest }
    /-----END CERTIFICATE-----/ && n == 1 { n++ }' "$1"
  grep -q 'BEGIN CERTIFICATE' "$work/leaf.pem" || fail "no PEM certificate in '$1'"
}

# Checks, before anything is signed, that the signer's certificate chains to a trusted root:
# SIGN_CA_FILE's, or else a self-signed one among the certificates given. Leaves the trust
# anchors in $work/anchors.pem for the check of the signed file.
check_chain() {
  local dir=$work/chain cert untrusted=()
  mkdir -p "$dir"
  if set_or_empty SIGN_CA_FILE; then
    readable SIGN_CA_FILE
    cp "$SIGN_CA_FILE" "$work/anchors.pem"
  else
    : >"$work/anchors.pem"
    awk -v dir="$dir" '/-----BEGIN CERTIFICATE-----/ { n++ } n { print >(dir "/" n ".pem") }' \
      "$work/leaf.pem" "$work/rest.pem"
    for cert in "$dir"/*.pem; do
      if [ "$(openssl x509 -in "$cert" -noout -subject -nameopt RFC2253 | cut -d= -f2-)" = \
        "$(openssl x509 -in "$cert" -noout -issuer -nameopt RFC2253 | cut -d= -f2-)" ]; then
        cat "$cert" >>"$work/anchors.pem"
      fi
    done
    [ -s "$work/anchors.pem" ] ||
      fail "the certificate chain given does not reach a self-signed root: add the" \
        "intermediate and root certificates (to SIGN_CERT's file or SIGN_CHAIN), or name the" \
        "trusted roots in SIGN_CA_FILE"
  fi
  grep -q 'BEGIN CERTIFICATE' "$work/rest.pem" && untrusted=(-untrusted "$work/rest.pem")
  openssl verify -no-CAfile -no-CApath -no-CAstore -CAfile "$work/anchors.pem" \
    "${untrusted[@]}" "$work/leaf.pem" >"$work/verify.log" 2>&1 ||
    fail "the signer's certificate does not chain to a trusted root" \
      "($(grep -m1 '^error' "$work/verify.log" || tail -1 "$work/verify.log")): add the" \
      "missing intermediate certificates (to SIGN_CERT's file or SIGN_CHAIN)"
}

# Sets `servers` and `stamp_modes` (the protocol of the SHA-1 and of the SHA-256 signature).
choose_time_stamps() {
  if set_or_empty SIGN_TSA_URL && set_or_empty SIGN_TSA_URLS; then
    fail "set either SIGN_TSA_URLS or SIGN_TSA_URL, not both"
  fi
  read -r -a servers <<<"${SIGN_TSA_URLS:-${SIGN_TSA_URL:-}}"
  case ${SIGN_TSA_MODE:-legacy} in
    legacy) stamp_modes=(-t -ts) ;;
    rfc3161) stamp_modes=(-ts -ts) ;;
    *) fail "SIGN_TSA_MODE takes legacy or rfc3161, not '$SIGN_TSA_MODE'" ;;
  esac
  if [ ${#servers[@]} -eq 0 ] && [ "$test_pki" = 0 ]; then
    fail "no time-stamp server: a release signature needs one; set SIGN_TSA_URLS (or" \
      "SIGN_TSA_URL), for example http://timestamp.digicert.com"
  fi
  tsa_ca_file=${SIGN_TSA_CA_FILE:-$system_ca_file}
  if [ ${#servers[@]} -eq 0 ]; then
    tsa_ca_file=$work/pki/ca.pem
  elif set_or_empty SIGN_TSA_CA_FILE; then
    readable SIGN_TSA_CA_FILE
  fi
}

# sign HASH IN OUT [OPTION...]: one signature, not yet time-stamped.
sign() {
  local hash=$1 in=$2 out=$3 log=$work/sign-$1.log
  shift 3
  local about=(-n "${SIGN_DESCRIPTION:-Quorvel Decryptor}")
  set_or_empty SIGN_URL && about+=(-i "$SIGN_URL")
  osslsigncode sign "${key_args[@]}" -h "$hash" "${about[@]}" "$@" -in "$in" -out "$out" \
    </dev/null >"$log" 2>&1 && return
  if grep -q 'PIN incorrect' "$log"; then
    fail "the token refused the PIN (from SIGN_PIN_FILE or SIGN_PIN)"
  elif grep -q 'PIN locked' "$log"; then
    fail "the token's PIN is locked: unlock it with the token's SO PIN"
  elif grep -q 'Failed to load private key\|Failed to read key' "$log"; then
    fail "could not load the signing key ($(grep -m1 -i 'error' "$log" || tail -1 "$log"))"
  fi
  fail "osslsigncode could not make the ${hash^^} signature: $(cat "$log")"
}

# stamp INDEX HASH MODE IN OUT: time-stamps the signature at INDEX (0 the SHA-1 one, 1 the
# nested one), trying each server in turn; offline with the test PKI's authority when none.
stamp() {
  local index=$1 hash=$2 mode=$3 in=$4 out=$5 url log
  local add=(osslsigncode add -index "$index" -h "$hash" -in "$in" -out "$out")
  if [ ${#servers[@]} -eq 0 ]; then
    # The built-in authority makes RFC 3161 tokens, dated now: inside the certificates' validity.
    "${add[@]}" -TSA-certs "$work/pki/tsa-chain.pem" -TSA-key "$work/pki/tsa.key" \
      -TSA-time "$(date +%s)" >"$work/stamp.log" 2>&1 ||
      fail "osslsigncode could not time-stamp offline: $(cat "$work/stamp.log")"
    return
  fi
  local protocol=RFC\ 3161 name=${hash^^} i
  [ "$mode" = -t ] && protocol=Authenticode
  name=${name/SHA/SHA-}
  for i in "${!servers[@]}"; do
    url=${servers[$i]}
    log=$work/stamp-$index-$i.log
    rm -f "$out"
    if "${add[@]}" "$mode" "$url" >"$log" 2>&1; then
      # The next signature starts with the server that answered, not the ones that failed.
      servers=("${servers[@]:$i}")
      return
    fi
    echo "sign.sh: time-stamp server $url gave no $protocol time stamp for the $name signature" >&2
  done
  fail "no time-stamp server gave a time stamp for the $name signature (${#servers[@]} tried):" \
    "check SIGN_TSA_URLS or SIGN_TSA_URL and the network"
}

# Checks the signed file as a verifier would: both signatures, the chain and the time stamps.
# osslsigncode reports success even when a time stamp fails to verify (it then checks the chain
# at the present time instead), so each time stamp's verdict is read from its report.
verify() {
  local log=$work/verify-signed.log
  if osslsigncode verify -CAfile "$work/anchors.pem" -TSA-CAfile "$tsa_ca_file" -in "$1" \
    >"$log" 2>&1 && grep -q '^Number of verified signatures: 2' "$log" &&
    [ "$(grep -c '^Timestamp Server Signature verification: ok' "$log")" = 2 ] &&
    ! grep -q 'verification: failed' "$log"; then
    return
  fi
  local why
  why=$(grep -m2 -E '^[[:space:]]*Error:|verification: failed' "$log" | sed 's/^[[:space:]]*//' |
    paste -sd ';' -)
  fail "the signed file does not verify (${why:-see osslsigncode verify}): check SIGN_CA_FILE" \
    "and SIGN_TSA_CA_FILE (the time-stamp servers' roots)"
}

cleanup() {
  rm -rf "$work"
  [ -z "${partial:-}" ] || rm -f "$partial"
}

main() {
  case ${1:-} in
    --help | -h)
      usage
      exit 0
      ;;
    -*) usage_error "unknown option '$1'" ;;
  esac
  [ $# -eq 2 ] || usage_error "expected IN.exe and OUT.exe, got $# argument(s)"
  local in=$1 out=$2
  refuse_unknown_settings
  [ -f "$in" ] || fail "input file '$in' does not exist"
  is_pe "$in" || fail "input file '$in' is not a Windows executable (no MZ/PE headers)"
  command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (apt-get install osslsigncode)"
  command -v openssl >/dev/null || fail "openssl is not installed (apt-get install openssl)"
  [ -d "$(dirname "$out")" ] || fail "output folder '$(dirname "$out")' does not exist"

  work=$(mktemp -d "${TMPDIR:-/tmp}/sign.XXXXXX")
  trap cleanup EXIT
  trap 'exit 1' INT TERM HUP
  test_pki=0
  choose_key
  check_chain
  choose_time_stamps

  sign sha1 "$in" "$work/1.exe"
  stamp 0 sha1 "${stamp_modes[0]}" "$work/1.exe" "$work/2.exe"
  sign sha256 "$work/2.exe" "$work/3.exe" -nest
  stamp 1 sha256 "${stamp_modes[1]}" "$work/3.exe" "$work/4.exe"
  verify "$work/4.exe"

  # Copied beside OUT first, so the rename that makes OUT appear is atomic.
  partial="$out.partial.$$"
  cp "$work/4.exe" "$partial" || fail "could not write '$partial'"
  if [ "$test_pki" = 1 ]; then
    local ca_out=${SIGN_TEST_CA_OUT:-$out.test-ca.pem}
    cp "$work/pki/ca.pem" "$ca_out" || fail "could not write the test CA certificate to '$ca_out'"
  fi
  mv -f "$partial" "$out"
}

main "$@"
