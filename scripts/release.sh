#!/usr/bin/env bash
# The main job: builds everything, packs the demo tool for x64 and x86, adds both packs to the
# linked launcher, signs the result and checks it. Prints the released file's path.
#
# The demo release asks res/sign.sh for its throwaway test PKI by name (SIGN_TEST_PKI=1) and
# signs offline; a vendor's release signs with its own key instead (see docs/signing.md).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${LAUNCHER_BUILD_DIR:-$top/build}"
out="${LAUNCHER_OUT_DIR:-$top/out}"

"$top/scripts/build.sh"
tool="$build/tools/packtool/launcher-pack"
mkdir -p "$out"

demo_files() {
  local bin=$1
  echo "$bin/demo/decryptor_core.dll" "$bin/demo/QuorvelDecryptor.exe" "$bin/demo/decryptor_ui.dll"
}
# shellcheck disable=SC2046
"$tool" pack --main QuorvelDecryptor.exe -o "$out/packx64.bin" $(demo_files "$build/win64/bin")
# shellcheck disable=SC2046
"$tool" pack --main QuorvelDecryptor.exe -o "$out/packx86.bin" $(demo_files "$build/win32/bin")

"$tool" embed --image "$build/win32/bin/launcher.exe" --x64 "$out/packx64.bin" --x86 "$out/packx86.bin" \
  -o "$out/QuorvelRansomDecryptor-unsigned.exe"
SIGN_TEST_PKI=1 SIGN_TEST_CA_OUT="$out/test-ca.pem" "$top/res/sign.sh" "$out/QuorvelRansomDecryptor-unsigned.exe" \
  "$out/QuorvelRansomDecryptor.exe"
"$tool" inspect "$out/QuorvelRansomDecryptor.exe" >"$out/inspect.txt"

# Show it working: the launcher under Wine starts the x64 demo tool, which reports what it got.
if [ "${LAUNCHER_RELEASE_TRY:-1}" = 1 ]; then
  echo "Starting it under Wine (LAUNCHER_RELEASE_TRY=0 skips this):"
  QUORVEL_DEMO_REPORT="$out/demo-report.txt" "$top/scripts/run-under-wine.sh" "$out/QuorvelRansomDecryptor.exe" \
    --scan "C:\\Users\\Public"
fi

echo "Released file: $out/QuorvelRansomDecryptor.exe (checked: $out/inspect.txt)"
