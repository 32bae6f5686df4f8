# Shared by the shell tests here: each check prints what it expected when it fails, and the
# test's exit status reports whether any failed.
failures=0

pass() { echo "ok:   $1"; }
fail_check() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}

# expect_eq NAME EXPECTED ACTUAL
expect_eq() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail_check "$1: expected '$2', got '$3'"; fi
}

# expect_contains NAME NEEDLE HAYSTACK
expect_contains() {
  case "$3" in
    *"$2"*) pass "$1" ;;
    *) fail_check "$1: '$2' not found in: $3" ;;
  esac
}

# expect_absent NAME PATH
expect_absent() {
  if [ -e "$2" ]; then fail_check "$1: '$2' should not exist"; else pass "$1"; fi
}

# u32 FILE OFFSET and u16 FILE OFFSET: little-endian unsigned integers.
u32() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }
u16() { od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' '; }

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
}
