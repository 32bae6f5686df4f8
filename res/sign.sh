#!/usr/bin/env bash
# Signs a Windows executable with Authenticode, twice: a SHA-1 signature, then a SHA-256
# signature nested in it, each time-stamped; then verifies the result. osslsigncode appends the
# certificate table at the end of the file and writes the header checksum over the signed file.
# The key is a PEM file, a PKCS #12 file or a key on a PKCS #11 token; every setting comes from
# the environment (see usage below). Nothing is written to OUT unless every step passed.
# A password or PIN reaches osslsigncode and openssl only through a pipe (/dev/fd/N, filled by a
# shell builtin): never on a command line, never in the environment of a program this script
# starts, never in a file. A signal ends the program running at once, then this script.
set -euo pipefail

readonly version=1.0.0
readonly system_ca_file=/etc/ssl/certs/ca-certificates.crt
readonly default_tsa_timeout=30 default_tsa_retries=1

# The help is the one list of settings: refuse_unknown_settings reads the known names from it.
usage() {
  cat <<EOF
Usage: sign.sh IN.exe OUT.exe
  or:  sign.sh --check SAMPLE.exe
  or:  sign.sh --help | --version
Installed as launcher-pack-sign on PATH (the script itself is share/quorvel-launcher/sign.sh
under the install prefix, where launcher-pack release finds it).
Sign IN.exe with Authenticode (a SHA-1 signature and a nested SHA-256 one, both time-stamped),
verify the result and write it to OUT.exe. With --check, write nothing: check that a release
would sign with these settings (the key signs a trial copy of SAMPLE.exe, the certificate is
valid, for code signing and chains to the roots, each time-stamp server answers a real request
and in which protocols), one line on stderr for each problem with what to change.

Every setting comes from the environment. An empty setting counts as not set; any other SIGN_
variable is refused by name. SIGN_PASSWORD and SIGN_PIN hold the secret itself;
SIGN_PASSWORD_FILE and SIGN_PIN_FILE name a file holding it, which must be private to its owner
(chmod 600). A secret reaches osslsigncode and openssl through a pipe, never on a command
line, in their environment or in a file.

OUT.exe appears only when every step passed. Exit status: 0 signed and verified (with --check:
a release would sign); 1 refused or failed, with a message on stderr saying what to change; 2
wrong arguments.

Options:
      --check         check the settings, the key, the certificate and the time-stamp
                      servers; sign nothing
  -h, --help          print this help (usage and every setting) and exit
  -V, --version       print the version and exit

Environment:
Key and certificate (one of the first three forms, or SIGN_TEST_PKI=1):
  SIGN_CERT           certificate file: PEM (signer first, then its chain), DER (.cer) or a
                      PKCS #7 bundle (.p7b); with a token key it may instead be a pkcs11: URI
                      of the certificate on the token
  SIGN_KEY            PEM key file, or a pkcs11: URI of a key on a PKCS #11 token
  SIGN_PKCS12         PKCS #12 file holding key and certificates (instead of SIGN_CERT and
                      SIGN_KEY)
  SIGN_PASSWORD_FILE  path of a private file holding the password of SIGN_KEY or SIGN_PKCS12
  SIGN_PASSWORD       the password itself (instead of SIGN_PASSWORD_FILE)
  SIGN_PKCS11_MODULE  the token's PKCS #11 module (needed for a pkcs11: key)
  SIGN_PKCS11_ENGINE  OpenSSL engine for PKCS #11 (default: the installed "pkcs11" engine)
  SIGN_PIN_FILE       path of a private file holding the token's PIN
  SIGN_PIN            the token's PIN itself (instead of SIGN_PIN_FILE)
  SIGN_CHAIN          file of further certificates (intermediates, root; PEM, DER or PKCS #7)
                      added to the signature (default: none)
  SIGN_TEST_PKI       1: sign with a throwaway test PKI made for this run and time-stamp
                      offline; never for a release (default: 0)
  SIGN_TEST_CA_OUT    where the test PKI's root certificate goes (default: OUT.exe.test-ca.pem)

Checks:
  SIGN_CA_FILE        trusted root certificates the signer's chain must reach (PEM, DER or
                      PKCS #7; default: the self-signed root in the chain given)
  SIGN_TSA_CA_FILE    trusted root certificates of the time-stamp servers (default:
                      $system_ca_file)

Time stamps:
  SIGN_TSA_URLS       time-stamp servers, space separated, tried in turn
  SIGN_TSA_URL        a single time-stamp server (instead of SIGN_TSA_URLS)
  SIGN_TSA_MODE       legacy: Authenticode countersignature on the SHA-1 signature and RFC 3161
                      on the SHA-256 one (default); rfc3161: RFC 3161 on both
  SIGN_TSA_TIMEOUT    seconds one time-stamp request may take; a server that does not answer
                      within them has failed (default: $default_tsa_timeout)
  SIGN_TSA_RETRIES    further requests to a server that failed before the next one is tried
                      (default: $default_tsa_retries)

Signature:
  SIGN_DESCRIPTION    description shown by Windows (default: "Quorvel Decryptor")
  SIGN_URL            URL shown with it (default: none)
EOF
}

# One line, as help2man reads it: program (package) version.
version_text() { echo "sign.sh (Quorvel launcher) $version"; }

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

# A process's environment is readable by its owner for as long as it runs (/proc/PID/environ):
# the secrets given in the environment stay in this shell's own variables and reach no program
# it starts. take_secret then moves each to a private file and forgets it.
keep_secrets_from_children() { export -n SIGN_PASSWORD SIGN_PIN; }

# A misspelt setting would otherwise be ignored silently, and a release signed without it.
refuse_unknown_settings() {
  local known name
  known=$(usage | grep -oE '^  SIGN_[A-Z0-9_]+' | xargs)
  for name in $(compgen -e | grep '^SIGN_' || true); do
    [[ " $known " == *" $name "* ]] || fail "unknown setting $name (known: $known)"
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

# As ssh treats a private key: a secret's file that others may open is refused.
private_file() {
  readable "$1"
  local mode
  mode=$(stat -L -c %a "${!1}")
  (((8#$mode & 8#077) == 0)) ||
    fail "$1 '${!1}' is open to other users (mode $mode): make it private with chmod 600 '${!1}'"
}

is_uri() { [[ ${!1:-} == pkcs11:* ]]; }

# take_secret VALUE FILE: sets secret_file to FILE's path (if private) or secret_value to
# VALUE's secret, and has_secret to 1 when either is set; then forgets VALUE. The secret stays
# in this shell's memory or the vendor's file, and reaches a program only through secret_text.
take_secret() {
  local value=$1 file=$2
  has_secret=0 secret_file= secret_value=
  if set_or_empty "$value" && set_or_empty "$file"; then
    fail "set either $file or $value, not both"
  elif set_or_empty "$file"; then
    private_file "$file"
    has_secret=1 secret_file=${!file}
  elif set_or_empty "$value"; then
    has_secret=1 secret_value=${!value}
  fi
  unset "$value"
}

# The secret on stdout, for a pipe: its first line (printf is a builtin, so it is in no
# program's arguments).
secret_text() {
  if [ -n "$secret_file" ]; then
    local line
    IFS= read -r line <"$secret_file" || true
    printf '%s\n' "$line"
  else
    printf '%s\n' "$secret_value"
  fi
}

# with_readpass COMMAND...: COMMAND with osslsigncode's -readpass reading the secret from a pipe.
with_readpass() {
  if [ "$has_secret" = 1 ]; then "$@" -readpass <(secret_text); else "$@"; fi
}

# with_passin COMMAND...: COMMAND with openssl's -passin reading the secret from a pipe (an
# empty password without one).
with_passin() {
  if [ "$has_secret" = 1 ]; then "$@" -passin file:<(secret_text); else "$@" -passin pass:; fi
}

# run COMMAND...: COMMAND in the background, waited for: bash runs a trap only once the command
# in the foreground has ended, and so would answer a signal only then. The trap ends it. With
# progress_label set (progress_label=... run ...) and standard error a terminal, the step and
# the seconds waited are shown on one line meanwhile ("sign.sh: time-stamping (RFC 3161) at
# URL: 3 s") on the standard error the script was started with (progress_fd, set in main), even
# while the command's own output goes to a log; nothing is shown when it is not a terminal.
run() {
  "$@" &
  running=$!
  local status=0
  if [ -n "${progress_label:-}" ] && [ -n "${progress_fd:-}" ]; then
    show_progress "$progress_label" &
    ticker=$!
  fi
  wait "$running" || status=$?
  running=
  stop_progress
  return "$status"
}

show_progress() {
  local seconds=0
  while :; do
    printf '\rsign.sh: %s: %d s' "$1" "$seconds" >&"$progress_fd"
    sleep 1
    seconds=$((seconds + 1))
  done
}

stop_progress() {
  [ -n "${ticker:-}" ] || return 0
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  ticker=
  printf '\n' >&"$progress_fd"
}

# memory_file NAME: an anonymous file in memory (memfd_create, through perl, which every Debian
# system has), open on a new descriptor of this shell whose number goes to NAME. What is written
# to /dev/fd/N never reaches a disk and is gone once the last process holding it ends, a
# SIGKILL included; unlike a pipe, each open of /dev/fd/N reads it from the start, as
# osslsigncode's opening of a key file more than once needs.
memory_file() {
  local number pid n opened
  case $(uname -m) in
    x86_64) number=319 ;;
    aarch64 | riscv64) number=279 ;;
    i?86) number=356 ;;
    armv7* | armv6*) number=385 ;;
    ppc64le) number=360 ;;
    s390x) number=350 ;;
    *) return 1 ;;
  esac
  # perl holds the new file until this shell has opened it too, then ends at its input's end.
  coproc memory_holder {
    exec perl -e 'my $name = "sign.sh"; my $fd = syscall('"$number"', $name, 0); $fd >= 0 or exit 1;
      $| = 1; print "$$ $fd\n"; <STDIN>;' 2>/dev/null
  }
  read -r pid n <&"${memory_holder[0]}" && exec {opened}<>"/proc/$pid/fd/$n" || return 1
  local input=${memory_holder[1]}
  exec {input}>&-
  # shellcheck disable=SC2154 # set by coproc
  wait "$memory_holder_PID" 2>/dev/null || true
  printf -v "$1" %s "$opened"
}

# new_key NAME: a new RSA key in a memory file (memory_file); its path (/dev/fd/N) goes to NAME.
new_key() {
  local fd
  memory_file fd || fail "could not keep a private key in memory (memfd_create through perl)"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "/dev/fd/$fd" 2>"$work/key.log" ||
    fail "openssl could not make a key: $(cat "$work/key.log")"
  printf -v "$1" %s "/dev/fd/$fd"
}

# Makes a root CA, a code-signing leaf and a time-stamping leaf in $work/pki, their keys in
# memory only (test_keys[ca], [signer], [tsa]): no private key is ever written to a disk.
make_test_pki() {
  local pki=$work/pki
  mkdir -p "$pki"
  declare -gA test_keys=()
  local name key
  for name in ca signer tsa; do
    new_key key
    test_keys[$name]=$key
  done
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" \
    "authorityKeyIdentifier=keyid" >"$pki/signer.ext"
  printf '%s\n' "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature,nonRepudiation" \
    "extendedKeyUsage=critical,timeStamping" "subjectKeyIdentifier=hash" \
    "authorityKeyIdentifier=keyid" >"$pki/tsa.ext"

  openssl req -x509 -key "${test_keys[ca]}" -sha256 -days 3650 \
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
  openssl req -new -key "${test_keys[$name]}" -out "$pki/$name.csr" \
    -subj "/O=Quorvel Test/CN=$common_name" 2>"$pki/log" &&
    openssl x509 -req -sha256 -days 825 -in "$pki/$name.csr" -CA "$pki/ca.pem" \
      -CAkey "${test_keys[ca]}" -CAcreateserial -extfile "$pki/$name.ext" \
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
    readable_certificates SIGN_CHAIN
    key_args+=(-ac "$SIGN_CHAIN")
    cat "$SIGN_CHAIN" >>"$work/rest.pem"
  fi
}

use_test_pki() {
  test_pki=1
  make_test_pki
  key_args=(-certs "$work/pki/signer-chain.pem" -key "${test_keys[signer]}")
  split_pem "$work/pki/signer-chain.pem"
}

use_pem_files() {
  set_or_empty SIGN_CERT && set_or_empty SIGN_KEY ||
    fail "SIGN_CERT and SIGN_KEY go together: set both (PEM certificate and PEM key)"
  is_uri SIGN_CERT && fail "SIGN_CERT is a pkcs11: URI, so SIGN_KEY must be one too"
  readable_certificates SIGN_CERT
  readable SIGN_KEY
  key_args=(-certs "$SIGN_CERT" -key "$SIGN_KEY")
  split_pem "$SIGN_CERT"
  add_password
  # A key openssl cannot read here (another format, a wrong password) is left to osslsigncode.
  with_passin openssl pkey -in "$SIGN_KEY" -pubout -out "$work/key.pub" \
    </dev/null >/dev/null 2>&1 && expect_key_of_signer "SIGN_KEY '$SIGN_KEY'"
  return 0
}

use_pkcs12() {
  readable SIGN_PKCS12
  key_args=(-pkcs12 "$SIGN_PKCS12")
  add_password
  local legacy
  # OpenSSL 3 reads older PKCS #12 files (RC2, 3DES) only with its legacy provider.
  for legacy in "" -legacy; do
    with_passin openssl pkcs12 $legacy -in "$SIGN_PKCS12" -nokeys -clcerts \
      -out "$work/leaf.pem" 2>"$work/pkcs12.log" &&
      with_passin openssl pkcs12 $legacy -in "$SIGN_PKCS12" -nokeys -cacerts \
        -out "$work/rest.pem" 2>>"$work/pkcs12.log" || continue
    # The key's public half only, through a pipe: the unlocked key is never written down.
    with_passin openssl pkcs12 $legacy -in "$SIGN_PKCS12" -nocerts -nodes 2>/dev/null |
      openssl pkey -pubout -out "$work/key.pub" 2>/dev/null &&
      expect_key_of_signer "the key in SIGN_PKCS12 '$SIGN_PKCS12'"
    return 0
  done
  fail "could not read the certificates of SIGN_PKCS12 '$SIGN_PKCS12' (wrong password in" \
    "SIGN_PASSWORD_FILE or SIGN_PASSWORD?): $(grep -m1 -i error "$work/pkcs12.log" || true)"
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
    readable_certificates SIGN_CERT
    key_args+=(-certs "$SIGN_CERT")
    split_pem "$SIGN_CERT"
  fi
  key_args+=(-key "$SIGN_KEY")
  add_pin
  # A token that keeps no public key beside the private one is checked by osslsigncode alone.
  token_public_key && expect_key_of_signer "SIGN_KEY '$SIGN_KEY'"
  return 0
}

# Reads the public key of the token's key pair into $work/key.pub, without logging in: from
# the public object the engine finds for SIGN_KEY. No terminal (setsid) and no input, so a
# token that wants its PIN for it fails here instead of asking.
token_public_key() {
  local conf=$work/engine.cnf
  printf '%s\n' "openssl_conf = init" "[init]" "engines = engines" "[engines]" \
    "pkcs11 = pkcs11" "[pkcs11]" "engine_id = pkcs11" \
    ${SIGN_PKCS11_ENGINE:+"dynamic_path = $SIGN_PKCS11_ENGINE"} \
    "MODULE_PATH = $SIGN_PKCS11_MODULE" >"$conf"
  # The engine may crash where no public object matches; the shell's report of it stays
  # off stderr with the engine's own output.
  {
    OPENSSL_CONF=$conf run setsid -w timeout -k 5 60 openssl pkey -engine pkcs11 -inform engine \
      -pubin -in "$SIGN_KEY" -pubout -out "$work/key.pub" </dev/null >/dev/null
  } 2>"$work/pubkey.log" && grep -q 'BEGIN PUBLIC KEY' "$work/key.pub"
}

# Compares $work/key.pub with the public key of the signer's certificate: osslsigncode finds
# a key that belongs to none of the certificates only after the token was opened, and reports
# it in a dump of OpenSSL errors.
expect_key_of_signer() {
  openssl x509 -in "$work/leaf.pem" -noout -pubkey >"$work/cert.pub" 2>/dev/null || return 0
  cmp -s "$work/key.pub" "$work/cert.pub" && return
  # A chain in another order: the key belongs to a later certificate of the same file.
  local cert
  split_certificates "$work/order" "$work/rest.pem"
  for cert in "$work/order"/*.pem; do
    [ -e "$cert" ] || continue
    openssl x509 -in "$cert" -noout -pubkey >"$work/other.pub" 2>/dev/null &&
      cmp -s "$work/key.pub" "$work/other.pub" &&
      fail "$1 belongs to the certificate '$(subject "$cert")', but the first certificate given" \
        "is '$(subject "$work/leaf.pem")': put the signer's certificate first in" \
        "$(setting_name SIGN_CERT)'s file, then its intermediates and its root"
  done
  fail "$1 is not the key of the signer's certificate ($(subject "$work/leaf.pem"), the" \
      "first in SIGN_CERT or SIGN_PKCS12): give the key and the certificate that belong together"
}

# The message for a SIGN_KEY that matches no key on the token: the keys the tokens show without
# logging in (by their public keys and certificates, which share the key's label and id), as
# URIs ready to copy.
key_not_found() {
  local uris=
  if command -v p11tool >/dev/null; then
    uris=$(run p11tool --provider "$SIGN_PKCS11_MODULE" --list-all --only-urls </dev/null 2>/dev/null |
      awk -F';' '
        { sub(/^pkcs11:/, ""); token = ""; object = ""; id = ""; type = ""
          for (i = 1; i <= NF; i++) {
            split($i, kv, "=")
            if (kv[1] == "token") token = $i
            if (kv[1] == "object") object = $i
            if (kv[1] == "id") id = $i
            if (kv[1] == "type") type = kv[2]
          }
          if ((type == "public" || type == "cert") && object != "") {
            uri = "pkcs11:" token ";" object (id == "" ? "" : ";" id) ";type=private"
            if (!(uri in seen)) { seen[uri] = 1; printf "%s'\''%s'\''", (n++ ? " " : ""), uri }
          }
        }' || true)
  fi
  local listing="p11tool --provider '$SIGN_PKCS11_MODULE' --list-all-privkeys --login"
  if [ -n "$uris" ]; then
    echo "$(setting_name SIGN_KEY) '$SIGN_KEY' matches no key on the tokens of SIGN_PKCS11_MODULE;" \
      "set it to one of the keys there: $uris (a key without a public key or certificate" \
      "beside it is listed by $listing)"
  else
    echo "$(setting_name SIGN_KEY) '$SIGN_KEY' matches no key, and the tokens of" \
      "SIGN_PKCS11_MODULE show none without logging in: list their keys with $listing"
  fi
}

subject() { openssl x509 -in "$1" -noout -subject -nameopt RFC2253 | cut -d= -f2-; }

add_password() { take_secret SIGN_PASSWORD SIGN_PASSWORD_FILE; }

add_pin() { take_secret SIGN_PIN SIGN_PIN_FILE; }

# readable_certificates NAME: the file NAME names, read as it is: PEM certificates, or as CAs send
# them, a DER certificate (.cer, .crt) or a PKCS #7 bundle (.p7b, .p7c; DER or PEM). Another
# form is converted to PEM in $work, and NAME names the copy from then on (certificates are
# public: the copy holds no secret).
readable_certificates() {
  readable "$1"
  local given=${!1} pem
  grep -q -- '-----BEGIN CERTIFICATE-----' "$given" && return
  pem=$work/${1,,}.pem
  if openssl x509 -inform DER -in "$given" -out "$pem" 2>/dev/null; then
    printf -v "$1" %s "$pem"
    return
  fi
  if openssl pkcs7 -inform DER -in "$given" -print_certs -out "$pem.bundle" 2>/dev/null ||
    openssl pkcs7 -inform PEM -in "$given" -print_certs -out "$pem.bundle" 2>/dev/null; then
    if grep -q -- '-----BEGIN CERTIFICATE-----' "$pem.bundle"; then
      leaf_first "$pem.bundle" "$pem"
      printf -v "$1" %s "$pem"
      return
    fi
  fi
  fail "$(setting_name "$1") '$given' holds no certificate: give PEM certificates, a DER" \
    "certificate (.cer, .crt) or a PKCS #7 bundle (.p7b), as a CA sends them"
}

# leaf_first BUNDLE OUT: BUNDLE's certificates with the one that issued none of the others first
# (a PKCS #7 bundle keeps no order), then the rest as they came.
leaf_first() {
  local dir=$work/bundle cert other leaf= issuers=
  rm -rf "$dir"
  split_certificates "$dir" "$1"
  for cert in "$dir"/*.pem; do
    issuers+=$'\n'$(openssl x509 -in "$cert" -noout -issuer -nameopt RFC2253 | cut -d= -f2-)
  done
  for cert in "$dir"/*.pem; do
    [[ $issuers == *$'\n'"$(subject "$cert")"* ]] && continue
    leaf=$cert
    break
  done
  : >"$2"
  [ -z "$leaf" ] || cat "$leaf" >>"$2"
  for other in "$dir"/*.pem; do
    [ "$other" = "$leaf" ] || cat "$other" >>"$2"
  done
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

# split_certificates DIR FILE...: each certificate of the files in DIR/1.pem, DIR/2.pem, ...
split_certificates() {
  local dir=$1
  shift
  mkdir -p "$dir"
  awk -v dir="$dir" '/-----BEGIN CERTIFICATE-----/ { n++ } n { print >(dir "/" n ".pem") }' "$@"
}

# Checks, before anything is signed, that the signer's certificate chains to a trusted root:
# SIGN_CA_FILE's, or else a self-signed one among the certificates given. Leaves the trust
# anchors in $work/anchors.pem for the check of the signed file.
check_chain() {
  local dir=$work/chain cert untrusted=()
  if set_or_empty SIGN_CA_FILE; then
    readable_certificates SIGN_CA_FILE
    cp "$SIGN_CA_FILE" "$work/anchors.pem"
  else
    : >"$work/anchors.pem"
    split_certificates "$dir" "$work/leaf.pem" "$work/rest.pem"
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
  openssl verify -nameopt RFC2253 -no-CAfile -no-CApath -no-CAstore -CAfile "$work/anchors.pem" \
    "${untrusted[@]}" "$work/leaf.pem" >"$work/verify.log" 2>&1 && return
  # openssl names the certificate it rejects on the line before its error 9 (not yet valid)
  # or 10 (expired).
  local rejected
  rejected=$(grep -B1 -m1 -E '^error (9|10) at' "$work/verify.log" | head -1 || true)
  [ -z "$rejected" ] || explain_validity "$rejected"
  fail "the signer's certificate does not chain to a trusted root" \
    "($(grep -m1 '^error' "$work/verify.log" || tail -1 "$work/verify.log")): add the" \
    "missing intermediate certificates (to SIGN_CERT's file or SIGN_CHAIN)"
}

# explain_validity SUBJECT: fails naming the date that puts the certificate of that subject
# outside its validity, if one among those given is.
explain_validity() {
  local dir=$work/validity cert now start end which
  now=$(date -u '+%Y-%m-%d %H:%M:%SZ')
  split_certificates "$dir" "$work/leaf.pem" "$work/rest.pem" "$work/anchors.pem"
  for cert in "$dir"/*.pem; do
    [ "$(subject "$cert")" = "$1" ] || continue
    which="the certificate '$1' in the signer's chain"
    [ "$cert" != "$dir/1.pem" ] || which="the signer's certificate '$1'"
    # Both dates read as 2026-12-18 21:53:01Z, which compare as text.
    start=$(openssl x509 -in "$cert" -noout -startdate -dateopt iso_8601 | cut -d= -f2)
    end=$(openssl x509 -in "$cert" -noout -enddate -dateopt iso_8601 | cut -d= -f2)
    if [[ $end < $now ]]; then
      fail "$which expired on ${end%Z} UTC: sign with a certificate that is valid now"
    elif [[ $now < $start ]]; then
      fail "$which is not valid until ${start%Z} UTC: sign with a certificate that is valid" \
        "now, or check this machine's clock"
    fi
  done
}

# Sets `servers`, `stamp_modes` (the protocol of the SHA-1 and of the SHA-256 signature),
# `tsa_timeout` and `tsa_retries`.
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
  tsa_timeout=${SIGN_TSA_TIMEOUT:-$default_tsa_timeout}
  [[ $tsa_timeout =~ ^[1-9][0-9]{0,3}$ ]] ||
    fail "SIGN_TSA_TIMEOUT takes whole seconds from 1 to 9999, not '$tsa_timeout'"
  tsa_retries=${SIGN_TSA_RETRIES:-$default_tsa_retries}
  [[ $tsa_retries =~ ^[0-9]$ ]] ||
    fail "SIGN_TSA_RETRIES takes a count from 0 to 9, not '$tsa_retries'"
  if [ ${#servers[@]} -eq 0 ] && [ "$test_pki" = 0 ]; then
    fail "no time-stamp server: a release signature needs one; set SIGN_TSA_URLS (or" \
      "SIGN_TSA_URL), for example http://timestamp.digicert.com"
  fi
  tsa_ca_file=${SIGN_TSA_CA_FILE:-$system_ca_file}
  if [ ${#servers[@]} -eq 0 ]; then
    tsa_ca_file=$work/pki/ca.pem
  elif set_or_empty SIGN_TSA_CA_FILE; then
    readable_certificates SIGN_TSA_CA_FILE
    tsa_ca_file=$SIGN_TSA_CA_FILE
  fi
}

# sign HASH IN OUT [OPTION...]: one signature, not yet time-stamped.
sign() {
  local hash=$1 in=$2 out=$3 log=$work/sign-$1.log
  shift 3
  local about=(-n "${SIGN_DESCRIPTION:-Quorvel Decryptor}")
  set_or_empty SIGN_URL && about+=(-i "$SIGN_URL")
  local name=${hash^^}
  progress_label="signing (${name/SHA/SHA-})" with_readpass run osslsigncode sign "${key_args[@]}" \
    -h "$hash" "${about[@]}" "$@" -in "$in" \
    -out "$out" </dev/null >"$log" 2>&1 && return
  if grep -q 'PIN incorrect' "$log"; then
    fail "the token refused the PIN (from SIGN_PIN_FILE or SIGN_PIN)"
  elif grep -q 'PIN locked' "$log"; then
    fail "the token's PIN is locked: unlock it with the token's SO PIN"
  elif grep -q 'key values mismatch\|consistency of a private key' "$log"; then
    local key="the key in SIGN_PKCS12"
    set_or_empty SIGN_KEY && key="SIGN_KEY '$SIGN_KEY'"
    fail "$key is not the key of any certificate in SIGN_CERT or SIGN_PKCS12: give the key" \
      "and the certificate that belong together"
  elif grep -q 'object not found' "$log"; then
    fail "$(key_not_found)"
  elif grep -q 'Failed to load private key\|Failed to read key' "$log"; then
    fail "could not load the signing key ($(grep -m1 -i 'error' "$log" || tail -1 "$log"))"
  fi
  fail "osslsigncode could not make the ${hash^^} signature: $(cat "$log")"
}

# stamp INDEX HASH MODE IN OUT: time-stamps the signature at INDEX (0 the SHA-1 one, 1 the
# nested one), trying each server in turn; offline with the test PKI's authority when none.
stamp() {
  local index=$1 hash=$2 mode=$3 in=$4 out=$5
  local add=(osslsigncode add -index "$index" -h "$hash" -in "$in" -out "$out")
  if [ ${#servers[@]} -eq 0 ]; then
    # The built-in authority makes RFC 3161 tokens, dated now: inside the certificates' validity.
    progress_label="time-stamping (RFC 3161) offline" run "${add[@]}" \
      -TSA-certs "$work/pki/tsa-chain.pem" -TSA-key "${test_keys[tsa]}" \
      -TSA-time "$(date +%s)" >"$work/stamp.log" 2>&1 ||
      fail "osslsigncode could not time-stamp offline: $(cat "$work/stamp.log")"
    return
  fi
  local protocol=RFC\ 3161 name=${hash^^} i
  [ "$mode" = -t ] && protocol=Authenticode
  name=${name/SHA/SHA-}
  for i in "${!servers[@]}"; do
    if progress_label="time-stamping ($protocol) at ${servers[$i]}" \
      ask_server "${servers[$i]}" "$work/stamp-$index-$i" "$out" "${add[@]}" "$mode"; then
      # The next signature starts with the server that answered, not the ones that failed.
      servers=("${servers[@]:$i}")
      return
    fi
    [ "$timed_out" = 1 ] || explain_protocol "${servers[$i]}" "$mode" "$out" "${add[@]}"
    echo "sign.sh: time-stamp server ${servers[$i]} gave no $protocol time stamp for the" \
      "$name signature ($why)" >&2
  done
  fail "no time-stamp server gave a time stamp for the $name signature (${#servers[@]} tried):" \
    "check $(tsa_setting) and the network"
}

# The setting that named the servers, as the vendor gave it.
tsa_setting() {
  if set_or_empty SIGN_TSA_URL; then setting_name SIGN_TSA_URL; else setting_name SIGN_TSA_URLS; fi
}

# setting_name NAME: NAME, and the release file's key too when launcher-pack took NAME from
# one (LAUNCHER_PACK_FILE_SETTINGS lists those, LAUNCHER_PACK_RELEASE_FILE names the file).
setting_name() {
  if [[ " ${LAUNCHER_PACK_FILE_SETTINGS:-} " == *" $1 "* ]]; then
    local key=${1#SIGN_}
    key=${key,,}
    echo "$1 (key \"sign.${key//_/-}\" of ${LAUNCHER_PACK_RELEASE_FILE:-the release file})"
  else
    echo "$1"
  fi
}

# explain_protocol URL MODE OUT COMMAND...: after URL gave no time stamp in MODE, asks it once in
# the other protocol; when it answers there, sets `why` to say which one it speaks and what
# selects it.
explain_protocol() {
  local url=$1 mode=$2 out=$3 other=-t saved_why=$why saved_retries=$tsa_retries
  shift 3
  [ "$mode" = -t ] && other=-ts
  tsa_retries=0
  local protocol=RFC\ 3161
  [ "$other" = -ts ] || protocol=Authenticode
  if progress_label="time-stamping ($protocol) at $url" \
    ask_server "$url" "$work/probe" "$out" "$@" "$other"; then
    if [ "$other" = -ts ]; then
      saved_why="it speaks RFC 3161 only, and SIGN_TSA_MODE=legacy (the default) asks for an"
      saved_why+=" Authenticode time stamp on the SHA-1 signature: set SIGN_TSA_MODE=rfc3161, or"
      saved_why+=" name a server of the Authenticode protocol first"
    elif [ "$4" = 0 ]; then
      saved_why="it speaks the Authenticode protocol only, and SIGN_TSA_MODE=rfc3161 asks for RFC"
      saved_why+=" 3161 on both signatures: set SIGN_TSA_MODE=legacy, or name an RFC 3161 server first"
    else
      saved_why="it speaks the Authenticode protocol only, and the SHA-256 signature needs an RFC"
      saved_why+=" 3161 time stamp: add a server that speaks RFC 3161 to $(tsa_setting)"
    fi
  fi
  rm -f "$out"
  tsa_retries=$saved_retries why=$saved_why
}

# ask_server URL LOG OUT COMMAND...: runs COMMAND URL up to 1 + SIGN_TSA_RETRIES times, each
# cut off after SIGN_TSA_TIMEOUT seconds (osslsigncode waits for a silent server for minutes).
# On failure sets `why`.
ask_server() {
  local url=$1 log=$2 out=$3 attempt status
  shift 3
  timed_out=0
  for ((attempt = 1; attempt <= tsa_retries + 1; attempt++)); do
    [ "$attempt" = 1 ] || sleep 1
    rm -f "$out"
    status=0
    # In its own process group: the trap ends it at once, whichever signal came.
    last_log=$log-$attempt.log
    run bounded_request "$@" "$url" >"$last_log" 2>&1 </dev/null || status=$?
    [ "$status" != 0 ] || return 0
  done
  why="$tsa_retries retries"
  [ "$tsa_retries" != 0 ] || why="no retry"
  [ "$tsa_retries" != 1 ] || why="1 retry"
  local host=${url#*://}
  host=${host%%/*}
  if grep -q 'Connection refused' "$last_log"; then
    why="it refuses connections: nothing listens at $host; check the URL and that the server is up; $why"
  elif grep -q -e 'Name or service not known' -e 'Temporary failure in name resolution' \
    -e 'No address associated' "$last_log"; then
    why="its host name ${host%:*} does not resolve; check the URL and this machine's DNS; $why"
  fi
  # timeout's status: 124 when it stopped the request, 137 when it had to kill it.
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    timed_out=1
    why="no complete answer within $tsa_timeout s; $why"
  fi
  return 1
}

# bounded_request COMMAND...: COMMAND cut off after SIGN_TSA_TIMEOUT seconds, with its data
# (heap) bounded: osslsigncode reads a server's whole answer into memory, and an answer that
# never ends would otherwise grow it without bound until the time-out. The bound is what the
# file being stamped needs (twice its size) and 8 MiB besides: a real answer is a few KiB.
bounded_request() {
  (ulimit -d "$request_data_kib" && exec timeout -k 5 "$tsa_timeout" "$@")
}

# Sets request_data_kib for FILE, the file that time-stamp requests carry the signature of.
bound_requests_for() {
  request_data_kib=$((8192 + 2 * $(stat -L -c %s "$1") / 1024))
}

# Checks the signed file as a verifier would: both signatures, the chain and the time stamps.
# osslsigncode reports success even when a time stamp fails to verify (it then checks the chain
# at the present time instead), so each time stamp's verdict is read from its report.
verify() {
  local log=$work/verify-signed.log
  if progress_label="verifying both signatures" \
    run osslsigncode verify -CAfile "$work/anchors.pem" -TSA-CAfile "$tsa_ca_file" -in "$1" \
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

# stage FILE DEST: copies FILE beside DEST, under a name no one can guess, into a file this
# run creates (O_EXCL: a link or file planted under that name fails the copy, it is never
# followed); sets `staged` to it, for the rename that makes DEST appear at once.
stage() {
  staged=$(mktemp -u "$2.partial.$(process_tag).XXXXXXXXXX")
  partials+=("$staged")
  dd if="$1" of="$staged" conv=excl,fsync bs=1M status=none 2>"$work/stage.log" ||
    fail "could not write '$staged' beside '$2': $(head -1 "$work/stage.log")"
}

# This process's id and start time (field 22 of /proc/PID/stat, after the name in parentheses):
# what names its files, so that a later run can tell that their maker is gone.
process_tag() {
  local stat fields
  read -r stat <"/proc/$$/stat"
  read -r -a fields <<<"${stat##*) }"
  echo "$$.${fields[19]}"
}

# Removes the folders that runs killed outright (SIGKILL) left in TMPDIR: those of this user
# whose maker (the id and start time in the name) is gone. launcher-pack removes the rest.
remove_abandoned_folders() {
  local folder tag pid start stat fields
  for folder in "${TMPDIR:-/tmp}"/launcher-pack-sign-script.*.*.*; do
    [ -d "$folder" ] && [ ! -L "$folder" ] && [ -O "$folder" ] || continue
    tag=${folder##*/launcher-pack-sign-script.}
    pid=${tag%%.*} tag=${tag#*.} start=${tag%%.*}
    [[ $pid =~ ^[0-9]+$ && $start =~ ^[0-9]+$ ]] || continue
    if read -r stat 2>/dev/null <"/proc/$pid/stat"; then
      read -r -a fields <<<"${stat##*) }"
      [ "${fields[19]}" != "$start" ] || continue
    fi
    rm -rf "$folder"
  done
}

# A signal: the program running ends first, so that nothing writes into the folder removed.
on_signal() {
  stop_progress
  if [ -n "${running:-}" ]; then
    kill -TERM "$running" 2>/dev/null || true
    wait "$running" 2>/dev/null || true
  fi
  exit "$1"
}

cleanup() {
  rm -rf "$work"
  [ ${#partials[@]} -eq 0 ] || rm -f "${partials[@]}"
}

# The checks of --check, each in a process of its own (a problem ends only its check), waited
# for as `run` waits, so that a signal is answered at once.
check_settings() {
  local sample=$1
  problems=0
  run checked check_key_and_certificate "$sample" || problems=$((problems + 1))
  run checked check_time_stamp_servers "$sample" || problems=$((problems + 1))
  if [ "$problems" = 0 ]; then
    echo "sign.sh: a release would sign with these settings"
    return
  fi
  fail "a release would not sign with these settings: change what the lines above name"
}

# checked CHECK ARGS...: in a background process, which answers TERM as this script does.
checked() {
  running=
  trap 'on_signal 143' TERM
  "$@"
}

# The key, by a trial signature of the sample (a token is logged in to), and its certificate.
check_key_and_certificate() {
  test_pki=0
  choose_key
  check_chain
  certificate_fit
  sign sha1 "$1" "$work/trial.exe"
  local what="the key SIGN_KEY '${SIGN_KEY:-}'"
  if [ "$test_pki" = 1 ]; then
    what="the test PKI's key"
    echo "sign.sh: warning: SIGN_TEST_PKI=1 signs with a throwaway test PKI, whose release passes" \
      "its inspection only with --allow-test-signature: never for a release" >&2
  fi
  set_or_empty SIGN_PKCS12 && what="the key in SIGN_PKCS12 '$SIGN_PKCS12'"
  echo "sign.sh: $what signs (a trial signature verified by its certificate$(is_uri SIGN_KEY &&
    echo ", after logging in to the token"))"
  echo "sign.sh: the signer's certificate '$(subject "$work/leaf.pem")' is for code signing, valid" \
    "until $(end_date "$work/leaf.pem") UTC and chains to a trusted root"
}

end_date() { openssl x509 -in "$1" -noout -enddate -dateopt iso_8601 | cut -d= -f2 | tr -d Z; }

# The signer's certificate is for code signing; one that expires within 30 days gets a warning
# (a signature made before then stays valid: its time stamps date it).
certificate_fit() {
  local usage name
  name=$(subject "$work/leaf.pem")
  usage=$(openssl x509 -in "$work/leaf.pem" -noout -ext extendedKeyUsage 2>/dev/null | tail -n +2 |
    xargs || true)
  [[ $usage == *"Code Signing"* ]] ||
    fail "the signer's certificate '$name' is not for code signing (extended key usage:" \
      "${usage:-none}): sign with a code-signing certificate"
  openssl x509 -in "$work/leaf.pem" -noout -checkend $((30 * 86400)) >/dev/null ||
    echo "sign.sh: warning: the signer's certificate '$name' expires on $(end_date "$work/leaf.pem")" \
      "UTC, within 30 days: renew it before then" >&2
}

# Sends each time-stamp server a real request in each protocol, for the SHA-1 signature of a
# trial file signed with a throwaway key, and says which protocols it speaks. A release signs
# when the servers together give what SIGN_TSA_MODE asks for.
check_time_stamp_servers() {
  test_pki=${SIGN_TEST_PKI:-0}
  [ "$test_pki" = 1 ] || test_pki=0
  choose_time_stamps
  if [ ${#servers[@]} -eq 0 ]; then
    echo "sign.sh: time stamps: made offline by the test PKI's own authority (no server set)"
    return
  fi
  local probe=$work/probe url authenticode=0 rfc3161=0 speaks key
  mkdir -p "$probe"
  new_key key
  openssl req -x509 -key "$key" -days 1 -subj "/CN=sign.sh check" -out "$probe/cert.pem" 2>/dev/null &&
    run osslsigncode sign -certs "$probe/cert.pem" -key "$key" -h sha1 -in "$1" \
      -out "$probe/signed.exe" >/dev/null 2>&1 </dev/null ||
    fail "could not make a trial file to time-stamp (osslsigncode sign failed on '$1')"
  tsa_retries=0
  for url in "${servers[@]}"; do
    speaks=()
    if answers "$url" -t "$probe"; then
      speaks+=(Authenticode) authenticode=1
    fi
    if [ "$timed_out" = 0 ] && answers "$url" -ts "$probe"; then
      speaks+=("RFC 3161") rfc3161=1
    fi
    if [ ${#speaks[@]} -eq 2 ]; then
      echo "sign.sh: time-stamp server $url answers in both protocols: Authenticode and RFC 3161"
    elif [ ${#speaks[@]} -eq 1 ]; then
      echo "sign.sh: time-stamp server $url answers in ${speaks[0]} only"
    else
      echo "sign.sh: time-stamp server $url gave no time stamp in either protocol ($why)" >&2
    fi
  done
  if [ "$rfc3161" = 0 ]; then
    fail "no time-stamp server of $(tsa_setting) answers in RFC 3161, which the SHA-256 signature" \
      "needs: name one that does (for example http://timestamp.digicert.com)"
  elif [ "$authenticode" = 0 ] && [ "${SIGN_TSA_MODE:-legacy}" = legacy ]; then
    fail "no time-stamp server of $(tsa_setting) answers in the Authenticode protocol, which" \
      "SIGN_TSA_MODE=legacy (the default) asks for on the SHA-1 signature: set" \
      "SIGN_TSA_MODE=rfc3161 (RFC 3161 on both signatures), or name a server of that protocol"
  fi
}

# answers URL MODE FOLDER: whether URL gives a time stamp of MODE (-t Authenticode, -ts RFC
# 3161) that verifies against SIGN_TSA_CA_FILE (or this machine's roots).
answers() {
  local out=$3/stamped$2.exe protocol=RFC\ 3161
  [ "$2" = -ts ] || protocol=Authenticode
  progress_label="time-stamping ($protocol) at $1" ask_server "$1" "$3/ask$2" "$out" osslsigncode add -index 0 -h sha1 -in "$3/signed.exe" \
    -out "$out" "$2" || return 1
  run osslsigncode verify -CAfile "$3/cert.pem" -TSA-CAfile "$tsa_ca_file" -in "$out" \
    >"$3/verify$2.log" 2>&1 </dev/null
  grep -q '^Timestamp Server Signature verification: ok' "$3/verify$2.log" && return
  why="its time stamp does not verify against $(setting_name SIGN_TSA_CA_FILE) '$tsa_ca_file'"
  echo "sign.sh: time-stamp server $1: $why: set SIGN_TSA_CA_FILE to the roots of its certificate" >&2
  return 1
}

main() {
  keep_secrets_from_children
  local check=0
  case ${1:-} in
    --help | -h)
      usage
      exit 0
      ;;
    --version | -V)
      version_text
      exit 0
      ;;
    --check)
      check=1
      shift
      ;;
    -*) usage_error "unknown option '$1'" ;;
  esac
  if [ "$check" = 1 ]; then
    [ $# -eq 1 ] || usage_error "--check takes one SAMPLE.exe to sign as a trial, got $# argument(s)"
  else
    [ $# -eq 2 ] || usage_error "expected IN.exe and OUT.exe, got $# argument(s)"
  fi
  local in=$1 out=${2:-}
  refuse_unknown_settings
  progress_fd=
  if [ -t 2 ]; then exec {progress_fd}>&2; fi
  [ -f "$in" ] || fail "input file '$in' does not exist"
  is_pe "$in" || fail "input file '$in' is not a Windows executable (no MZ/PE headers)"
  command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (apt-get install osslsigncode)"
  command -v openssl >/dev/null || fail "openssl is not installed (apt-get install openssl)"
  [ "$check" = 1 ] || [ -d "$(dirname "$out")" ] || fail "output folder '$(dirname "$out")' does not exist"

  partials=()
  bound_requests_for "$in"
  has_secret=0 secret_file= secret_value=
  remove_abandoned_folders
  work=$(mktemp -d "${TMPDIR:-/tmp}/launcher-pack-sign-script.$(process_tag).XXXXXX")
  trap cleanup EXIT
  running=
  trap 'on_signal 129' HUP
  trap 'on_signal 130' INT
  trap 'on_signal 143' TERM
  if [ "$check" = 1 ]; then
    check_settings "$in"
    return
  fi
  test_pki=0
  choose_key
  check_chain
  choose_time_stamps

  sign sha1 "$in" "$work/1.exe"
  stamp 0 sha1 "${stamp_modes[0]}" "$work/1.exe" "$work/2.exe"
  sign sha256 "$work/2.exe" "$work/3.exe" -nest
  stamp 1 sha256 "${stamp_modes[1]}" "$work/3.exe" "$work/4.exe"
  verify "$work/4.exe"

  stage "$work/4.exe" "$out"
  local signed=$staged
  if [ "$test_pki" = 1 ]; then
    local ca_out=${SIGN_TEST_CA_OUT:-$out.test-ca.pem}
    stage "$work/pki/ca.pem" "$ca_out"
    mv -fT "$staged" "$ca_out" || fail "could not write the test CA certificate to '$ca_out'"
  fi
  mv -fT "$signed" "$out" || fail "could not rename '$signed' to '$out'"
}

main "$@"
