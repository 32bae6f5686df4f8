#!/usr/bin/env bash
# A time-stamp server on 127.0.0.1 whose answer never ends: launcher-pack check-signing and
# release fail with a message naming the server and the time-out, and no program they start
# grows past 64 MB (each osslsigncode's peak resident size is recorded by a wrapper in front of
# it on PATH).
# Usage: bounded_answer_test.sh launcher-pack BUILD_DIR
set -uo pipefail
here=$(dirname "$0")
. "$here/check.sh"
tool=$(realpath "$1") build=$(realpath "$2")
work=$(mktemp -d)
trap '[ -z "${server_pid:-}" ] || kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck disable=SC2046
unset $(compgen -e | grep '^SIGN_')

python3 "$here/tsa_server.py" --endless "$work/port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url=http://127.0.0.1:$(cat "$work/port")/

# The wrapper: runs the real osslsigncode and appends its peak resident size (KiB) to rss.log.
# Debian's python3 by its path: a version manager's shim on PATH is a shell script, which a
# time-out's SIGTERM ends before the wrapper has its handler in place.
mkdir -p "$work/bin" "$work/out"
cat >"$work/bin/osslsigncode" <<WRAPPER
#!/usr/bin/python3
import os, signal, sys
# The handler is in place before the fork: a time-out's SIGTERM that comes early (a loaded
# machine) still reaches osslsigncode, and the wrapper still writes its line.
child, ended = [0], [False]
def on_term(*_):
    ended[0] = True
    if child[0]:
        os.kill(child[0], signal.SIGTERM)
signal.signal(signal.SIGTERM, on_term)
pid = os.fork()
if pid == 0:
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    os.execv("$(command -v osslsigncode)", ["osslsigncode"] + sys.argv[1:])
child[0] = pid
if ended[0]:
    os.kill(pid, signal.SIGTERM)
_, status, usage = os.wait4(pid, 0)
with open("$work/rss.log", "a") as log:
    log.write("%d %s\n" % (usage.ru_maxrss, " ".join(sys.argv[1:3])))
sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)
WRAPPER
chmod +x "$work/bin/osslsigncode"

settings=(PATH="$work/bin:$PATH" SIGN_TEST_PKI=1 SIGN_TSA_URL="$url" SIGN_TSA_TIMEOUT=3
  SIGN_TSA_RETRIES=0)
demo() { echo "$build/$1/bin/demo"; }
run_case() {
  local name=$1
  shift
  : >"$work/rss.log"
  (cd "$work/out" && env "${settings[@]}" TMPDIR="$work/out" timeout 120 "$tool" "$@") \
    >"$work/stdout" 2>"$work/err"
  expect_eq "$name: fails" 1 $?
  expect_contains "$name: names the server and its time-out" \
    "time-stamp server $url gave no" "$(cat "$work/err")"
  expect_contains "$name: says the answer didn't end within the time-out" \
    "(no complete answer within 3 s; no retry)" "$(cat "$work/err")"
  local peak
  peak=$(sort -n "$work/rss.log" | tail -1 | cut -d' ' -f1)
  expect_eq "$name: osslsigncode asked the server" 1 "$(grep -c ' add ' "$work/rss.log" | tr -c -d 0-9 |
    sed 's/^[1-9][0-9]*$/1/')"
  if [ -n "$peak" ] && [ "$peak" -lt 65536 ]; then
    pass "$name: every osslsigncode stayed under 64 MB (peak $peak KiB)"
  else
    fail_check "$name: an osslsigncode grew to ${peak:-?} KiB: $(cat "$work/rss.log")"
  fi
  expect_eq "$name: leaves nothing" "" "$(ls -A "$work/out")"
}

run_case check-signing check-signing
# RFC 3161 on both signatures: the SHA-1 one's request is the one that reads the endless answer.
settings+=(SIGN_TSA_MODE=rfc3161)
run_case release release --allow-demo-branding --main QuorvelDecryptor.exe --x64 "$(demo win64)" --x86 "$(demo win32)" \
  --allow-test-signature -o "$work/out/R.exe"
finish
