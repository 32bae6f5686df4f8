#!/usr/bin/env bash
# sign.sh --help and --version: on stdout with exit status 0, the version the project's, and a
# help that help2man turns into a manual page listing every setting, each one the settings
# table of docs/signing.md lists too.
# Usage: sign_help_test.sh sign.sh VERSION signing.md
set -uo pipefail
here=$(dirname "$0")
. "$here/check.sh"
sign=$1 version=$2 doc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
unset $(compgen -e | grep '^SIGN_')

# The settings a text names: the help's setting lines, the docs' table, a manual page's tags.
settings_of_help() { grep -oE '^  SIGN_[A-Z0-9_]+' "$1" | sort | xargs; }
settings_of_table() { grep -oE '^\| `SIGN_[A-Z0-9_]+`' "$1" | tr -d '|` ' | sort | xargs; }
settings_of_man_page() { grep -A1 '^\.TP$' "$1" | grep -oE '^SIGN_[A-Z0-9_]+$' | sort | xargs; }

for option in --help -h --version -V; do
  "$sign" $option >"$work/out" 2>"$work/err"
  expect_eq "$option: exit status 0" 0 $?
  expect_eq "$option: nothing on stderr" "" "$(cat "$work/err")"
  cp "$work/out" "$work/$option.txt"
done
expect_eq "--help: starts with the usage" "Usage: sign.sh IN.exe OUT.exe" "$(head -1 "$work/--help.txt")"
expect_eq "-h is --help" "$(cat "$work/--help.txt")" "$(cat "$work/-h.txt")"
expect_eq "--version: the project's version, as help2man reads it" \
  "sign.sh (Quorvel launcher) $version" "$(cat "$work/--version.txt")"
expect_eq "-V is --version" "$(cat "$work/--version.txt")" "$(cat "$work/-V.txt")"

help_settings=$(settings_of_help "$work/--help.txt")
expect_contains "--help lists the password file" "SIGN_PASSWORD_FILE" "$help_settings"
expect_eq "docs/signing.md's table lists the settings --help lists" "$help_settings" \
  "$(settings_of_table "$doc")"

# Every setting the help names is known by name (sign.sh then stops for want of arguments).
for name in $help_settings; do
  env "$name=x" "$sign" >/dev/null 2>"$work/err"
  case "$(cat "$work/err")" in
    *"unknown setting"*) fail_check "$name is in the help but refused as unknown" ;;
    *) pass "$name is known" ;;
  esac
done

if command -v help2man >/dev/null; then
  help2man --no-info "$sign" >"$work/sign.1" 2>"$work/help2man.log"
  expect_eq "help2man makes a manual page" "0 " "$? $(cat "$work/help2man.log")"
  sed -n '/^\.SH OPTIONS/,/^\.SH ENVIRONMENT/p' "$work/sign.1" >"$work/options.1"
  sed -n '/^\.SH ENVIRONMENT/,$p' "$work/sign.1" >"$work/environment.1"
  expect_contains "manual page: a synopsis" ".SH SYNOPSIS" "$(cat "$work/sign.1")"
  expect_contains "manual page: --help among the options" '\fB\-\-help\fR' "$(cat "$work/options.1")"
  expect_contains "manual page: the version" "\"Quorvel launcher $version\"" "$(grep '^\.TH' "$work/sign.1")"
  expect_eq "manual page: each setting a tagged paragraph of ENVIRONMENT" "$help_settings" \
    "$(settings_of_man_page "$work/environment.1")"
else
  echo "note: help2man is not installed; the manual page was not made"
fi
finish
