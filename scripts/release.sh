#!/usr/bin/env bash
# The main job: builds everything, then ships the demo tool with the one release command
# (launcher-pack release: both packs, embed, sign, inspect). Prints the released file's path.
#
# The demo release signs with the throwaway test PKI (SIGN_TEST_PKI=1); a vendor's release sets
# its own SIGN_* settings instead (docs/signing.md) and drops --allow-test-signature, which lets
# the release's final inspection pass a test-PKI signature.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${LAUNCHER_BUILD_DIR:-$top/build}"
out="${LAUNCHER_OUT_DIR:-$top/out}"

"$top/scripts/build.sh"
mkdir -p "$out"
SIGN_TEST_PKI=1 SIGN_TEST_CA_OUT="$out/test-ca.pem" "$build/tools/packtool/launcher-pack" release --allow-test-signature \
  --main QuorvelDecryptor.exe --x64 "$build/win64/bin/demo" --x86 "$build/win32/bin/demo" \
  -o "$out/QuorvelRansomDecryptor.exe"

# Show it working: the launcher under Wine starts the x64 demo tool, which reports what it got.
if [ "${LAUNCHER_RELEASE_TRY:-1}" = 1 ]; then
  echo "Starting it under Wine (LAUNCHER_RELEASE_TRY=0 skips this):"
  QUORVEL_DEMO_REPORT="$out/demo-report.txt" "$top/scripts/run-under-wine.sh" "$out/QuorvelRansomDecryptor.exe" \
    --scan "C:\\Users\\Public"
fi

echo "Released file: $out/QuorvelRansomDecryptor.exe (checked: $out/QuorvelRansomDecryptor.exe.inspect.txt)"
