#!/bin/sh
# A Rust tool's real Windows builds, as a vendor takes them from a public package (sentry-cli's
# x64 and x86 builds from npm, which import bcryptprimitives.dll as every program of Rust's
# standard library does), release with no allowance and no warning. Skipped (77) when the npm
# registry can't be reached.
# Usage: rust_tool_release.sh LAUNCHER_PACK
set -eu
launcher_pack=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for package in @sentry/cli-win32-x64@3.8.3 @sentry/cli-win32-i686@3.8.3; do
  if ! (cd "$work" && npm pack --silent "$package" >/dev/null 2>"$work/npm.err"); then
    echo "npm pack $package failed, skipped:" >&2
    cat "$work/npm.err" >&2
    exit 77
  fi
done
mkdir -p "$work/x64" "$work/x86" "$work/out"
tar -xzf "$work"/sentry-cli-win32-x64-3.8.3.tgz -C "$work/x64" --strip-components=2 package/bin/sentry-cli.exe
tar -xzf "$work"/sentry-cli-win32-i686-3.8.3.tgz -C "$work/x86" --strip-components=2 package/bin/sentry-cli.exe
"$launcher_pack" release --allow-demo-branding --main sentry-cli.exe --x64 "$work/x64" --x86 "$work/x86" \
  -o "$work/out/sentry-cli-setup.exe" --unsigned 2>"$work/err"
cat "$work/err" >&2
if grep -q warning "$work/err"; then
  echo "rust_tool_release: the release warned" >&2
  exit 1
fi
grep -q "ProcessPrng" "$work/out/sentry-cli-setup.exe.inspect.txt" || grep -q "bcryptprimitives" "$work/out/sentry-cli-setup.exe.inspect.txt"
echo "released a Rust tool's x64 and x86 builds without any allowance"
