#!/usr/bin/env bash
# The main job: builds everything, then ships the demo tool with the one release command
# (launcher-pack release: both packs, embed, sign, inspect). Prints the released file's path.
#
# The demo's release file (demo/release.json, docs/release-file.md) names the tool, asks for
# the throwaway test PKI and lets the release's final inspection pass its signature
# (allow-test-signature); a vendor's file names its key, certificate and time-stamp servers
# instead (docs/signing.md) and leaves that key out. The folders given here replace the file's,
# for another build or output folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${LAUNCHER_BUILD_DIR:-$top/build}"
out="${LAUNCHER_OUT_DIR:-$top/out}"

"$top/scripts/build.sh"
mkdir -p "$out"
SIGN_TEST_CA_OUT="$out/test-ca.pem" "$build/tools/packtool/launcher-pack" release --config "$top/demo/release.json" \
  --x64 "$build/win64/bin/demo" --x86 "$build/win32/bin/demo" -o "$out/QuorvelRansomDecryptor.exe"

# Show it working: the launcher under Wine starts the x64 demo tool, which reports what it got.
if [ "${LAUNCHER_RELEASE_TRY:-1}" = 1 ]; then
  echo "Starting it under Wine (LAUNCHER_RELEASE_TRY=0 skips this):"
  QUORVEL_DEMO_REPORT="$out/demo-report.txt" "$top/scripts/run-under-wine.sh" "$out/QuorvelRansomDecryptor.exe" \
    --scan "C:\\Users\\Public"
fi

echo "Released file: $out/QuorvelRansomDecryptor.exe (checked: $out/QuorvelRansomDecryptor.exe.inspect.txt)"
