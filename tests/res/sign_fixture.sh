# Shared by the signing tests: a vendor's setup made for one run in $work. A throwaway root CA
# with an intermediate CA, a SoftHSM2 token whose signing key is generated inside it (it never
# leaves the token) with a certificate from the intermediate, a time-stamp server on 127.0.0.1
# whose certificate comes from the root, one for each protocol alone, and one there that never
# answers. The certificates are valid for 90 days from today. The caller sets
# $work and kills the servers with stop_time_stamp_server in its exit trap.

readonly softhsm_module=/usr/lib/softhsm/libsofthsm2.so
readonly token_label=vendor-release
readonly token_key="pkcs11:token=$token_label;object=code-signing;type=private"
readonly token_cert="pkcs11:token=$token_label;object=code-signing;type=cert"
# A second key pair whose public object is gone, as on tokens that keep none: only osslsigncode,
# logged in, can tell whether it belongs to a certificate.
readonly bare_token_key="pkcs11:token=$token_label;object=bare;type=private"
# The test token's PINs reach pkcs11-tool and openssl through the environment (env:NAME), never
# through their command lines.
export FIXTURE_PIN=4711-2342 FIXTURE_SO_PIN=8899-1100

# issue NAME SUBJECT ISSUER EXTENSIONS...: a certificate for $pki/NAME.csr signed by ISSUER.
issue() {
  local name=$1 subject=$2 issuer=$3
  shift 3
  printf '%s\n' "$@" "subjectKeyIdentifier=hash" >"$pki/$name.ext"
  [ -f "$pki/$name.csr" ] || openssl req -new -newkey rsa:2048 -nodes -keyout "$pki/$name.key" \
    -subj "/O=Vendor Test/CN=$subject" -out "$pki/$name.csr" 2>/dev/null
  openssl x509 -req -sha256 -days 90 -in "$pki/$name.csr" -CA "$pki/$issuer.pem" \
    -CAkey "$pki/$issuer.key" -CAcreateserial -extfile "$pki/$name.ext" -out "$pki/$name.pem" \
    2>/dev/null
}

make_vendor_pki() {
  pki=$work/pki
  mkdir -p "$pki"
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 90 -keyout "$pki/root.key" \
    -out "$pki/root.pem" -subj "/O=Vendor Test/CN=Vendor Test Root" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  issue intermediate "Vendor Test Code Signing CA" root "basicConstraints=critical,CA:TRUE" \
    "keyUsage=critical,keyCertSign"
  issue tsa "Vendor Test Time Stamping" root "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature,nonRepudiation" "extendedKeyUsage=critical,timeStamping"
}

# A token in $work/token with a key pair generated inside it and the certificate the
# intermediate CA issued for it, both on the token and in $pki/signer-chain.pem.
make_token() {
  mkdir -p "$work/token"
  printf '%s\n' "directories.tokendir = $work/token" "objectstore.backend = file" \
    "log.level = ERROR" >"$work/softhsm2.conf"
  export SOFTHSM2_CONF=$work/softhsm2.conf
  local tool=(pkcs11-tool --module "$softhsm_module")
  "${tool[@]}" --init-token --label "$token_label" --so-pin env:FIXTURE_SO_PIN &&
    "${tool[@]}" --token-label "$token_label" --login --login-type so \
      --so-pin env:FIXTURE_SO_PIN --init-pin --pin env:FIXTURE_PIN &&
    "${tool[@]}" --token-label "$token_label" --login --pin env:FIXTURE_PIN --keypairgen \
      --key-type rsa:2048 --label code-signing --id 01 &&
    openssl req -engine pkcs11 -keyform engine -key "$token_key" -passin env:FIXTURE_PIN \
      -new -subj "/O=Vendor Test/CN=Vendor Test Code Signing" -out "$pki/signer.csr" &&
    issue signer "Vendor Test Code Signing" intermediate "basicConstraints=critical,CA:FALSE" \
      "keyUsage=critical,digitalSignature" "extendedKeyUsage=codeSigning" &&
    openssl x509 -in "$pki/signer.pem" -outform DER -out "$pki/signer.der" &&
    "${tool[@]}" --token-label "$token_label" --login --pin env:FIXTURE_PIN --write-object \
      "$pki/signer.der" --type cert --label code-signing --id 01 &&
    "${tool[@]}" --token-label "$token_label" --login --pin env:FIXTURE_PIN --keypairgen \
      --key-type rsa:2048 --label bare --id 02 &&
    "${tool[@]}" --token-label "$token_label" --login --pin env:FIXTURE_PIN --delete-object \
      --type pubkey --id 02
} >"$work/token.log" 2>&1

# wait_for_port FILE: the port a server wrote to FILE, once it is there.
wait_for_port() {
  local tries
  for tries in $(seq 50); do
    [ -s "$1" ] && break
    sleep 0.1
  done
  [ -s "$1" ] && cat "$1"
}

# serve NAME [--only PROTOCOL]: starts tsa_server.py in $work/NAME; sets $served_url and
# $served_pid. A free port is the server's own choice (port 0).
serve() {
  local dir=$work/$1
  shift
  mkdir -p "$dir"
  rm -f "$dir/port"
  cp "$pki/tsa.pem" "$pki/tsa.key" "$dir/"
  cp "$pki/root.pem" "$dir/tsa-issuers.pem"
  python3 "$(dirname "${BASH_SOURCE[0]}")/tsa_server.py" "$@" "$dir" "$dir/port" 2>"$dir/log" &
  served_pid=$!
  local port
  port=$(wait_for_port "$dir/port") || return 1
  served_url=http://127.0.0.1:$port/
}

# Starts the servers: $tsa_url of both protocols, $rfc3161_url and $authenticode_url of one.
start_time_stamp_server() {
  serve tsa && tsa_url=$served_url tsa_pid=$served_pid &&
    serve tsa-rfc3161 --only rfc3161 && rfc3161_url=$served_url rfc3161_pid=$served_pid &&
    serve tsa-authenticode --only authenticode &&
    authenticode_url=$served_url authenticode_pid=$served_pid
}

# Starts a server on 127.0.0.1 that accepts connections and never answers; sets $silent_url.
start_silent_server() {
  mkdir -p "$work/silent"
  python3 "$(dirname "${BASH_SOURCE[0]}")/tsa_server.py" --silent "$work/silent/port" \
    2>"$work/silent/log" &
  silent_pid=$!
  local port
  port=$(wait_for_port "$work/silent/port") || return 1
  silent_url=http://127.0.0.1:$port/
}

stop_time_stamp_server() {
  [ -z "${tsa_pid:-}" ] || kill "$tsa_pid" 2>/dev/null || true
  [ -z "${silent_pid:-}" ] || kill "$silent_pid" 2>/dev/null || true
  [ -z "${rfc3161_pid:-}" ] || kill "$rfc3161_pid" 2>/dev/null || true
  [ -z "${authenticode_pid:-}" ] || kill "$authenticode_pid" 2>/dev/null || true
}

# issue_dated NAME ISSUER START END EXTENSIONS...: like issue, for $pki/NAME.csr, valid from
# START to END (YYYYMMDDHHMMSSZ), outside today as a certificate may be. The policy lists the
# subject's parts in the order issue gives them, so the names of both kinds match.
issue_dated() {
  local name=$1 issuer=$2 start=$3 end=$4
  local ca=$pki/ca-$name
  shift 4
  mkdir -p "$ca"
  : >"$ca/index"
  echo 01 >"$ca/serial"
  printf '%s\n' "[ca]" "default_ca = dated" "[dated]" "database = $ca/index" \
    "new_certs_dir = $ca" "serial = $ca/serial" "default_md = sha256" "policy = any" \
    "unique_subject = no" "copy_extensions = none" "x509_extensions = ext" "[any]" \
    "organizationName = optional" "commonName = supplied" "[ext]" "$@" >"$ca/ca.cnf"
  openssl ca -batch -notext -config "$ca/ca.cnf" -cert "$pki/$issuer.pem" \
    -keyfile "$pki/$issuer.key" -startdate "$start" -enddate "$end" -in "$pki/$name.csr" \
    -out "$pki/$name-$start.pem" 2>"$ca/log"
}

# A port on 127.0.0.1 with nothing listening: bound and released again at once.
dead_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The settings of a vendor signing through the token (leaf, intermediate, root in one PEM
# file), checked against the vendor's root; prints them for `env`.
token_settings() {
  echo "SIGN_PKCS11_MODULE=$softhsm_module SIGN_KEY=$token_key SIGN_CERT=$pki/signer-chain.pem" \
    "SIGN_PIN_FILE=$work/pin SIGN_CA_FILE=$pki/root.pem SIGN_TSA_CA_FILE=$pki/root.pem"
}

make_vendor_setup() {
  make_vendor_pki && make_token || return 1
  cat "$pki/signer.pem" "$pki/intermediate.pem" "$pki/root.pem" >"$pki/signer-chain.pem"
  (umask 077 && printf '%s\n' "$FIXTURE_PIN" >"$work/pin")
  start_time_stamp_server && start_silent_server
}
