#!/usr/bin/env bash
# A build that gives no version setting links exactly the resources of launcher.rc: compiled here
# on its own, plainly, it gives the linked .res byte for byte (no version resource, nothing else).
# Usage: default_resources_test.sh LLVM_RC launcher.rc BUILD_RES_DIR (holding launcher.ico and launcher.res)
set -uo pipefail
. "$(dirname "$0")/check.sh"
llvm_rc=$1 script=$2 res_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$llvm_rc" -no-preprocess -I "$res_dir" -fo "$work/plain.res" -- "$script"
if cmp -s "$work/plain.res" "$res_dir/launcher.res"; then
  pass "the linked resources are launcher.rc's alone"
else
  fail_check "$res_dir/launcher.res differs from launcher.rc compiled alone"
fi
finish
