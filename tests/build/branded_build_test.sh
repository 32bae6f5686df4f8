#!/usr/bin/env bash
# A branded build passes its own tests: configures the project a second time with a support
# address, a staging folder name, an icon and a version resource of its own, builds what reads
# them, and runs the tests that check them: the unit tests and the icon's tests, the resources
# linked into the 32-bit side, the Wine tests that read the launcher's messages and its folder's
# name, and an unsigned release whose inspection shows the version resource as set.
#   tests/build/branded_build_test.sh MAIN_BUILD_DIR BRANDED_BUILD_DIR
# The main build must be built (its generated icon is the start of the branded one).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
main=$1 branded=$2
jobs=${LAUNCHER_JOBS:-2}
mkdir -p "$branded"

# The vendor's icon: the generated one with its first pixel's colour changed (same structure).
icon="$branded/vendor.ico"
cp "$main/res/launcher.ico" "$icon"
printf '\x12\x34\x56' | dd of="$icon" bs=1 seek=62 conv=notrunc status=none
! cmp -s "$icon" "$main/res/launcher.ico" || { echo "branded: the vendor icon equals the generated one"; exit 1; }

cmake -S "$top" -B "$branded" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_WERROR=ON \
  -DLAUNCHER_SUPPORT_ADDRESS=help@vendor.example -DLAUNCHER_STAGING_FOLDER_NAME="Vendor Tool Files" \
  -DLAUNCHER_ICON_SOURCE="$icon" -DLAUNCHER_VERSION_PRODUCT_NAME="Vendor Tool" \
  -DLAUNCHER_VERSION_PRODUCT_VERSION=2.1 -DLAUNCHER_VERSION_FILE_VERSION=2.1.0.7 \
  -DLAUNCHER_VERSION_COMPANY="Vendor Ltd" -DLAUNCHER_VERSION_FILE_DESCRIPTION="Vendor Tool setup" \
  -DLAUNCHER_VERSION_COPYRIGHT="© 2027 Vendor Ltd" -DLAUNCHER_PACKAGE_NAME=vendor-tool-launcher \
  -DLAUNCHER_PACKAGE_VERSION=2.1.0 -DLAUNCHER_PACKAGE_MAINTAINER="Vendor Ltd <help@vendor.example>" \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >"$branded/configure.log"
cmake --build "$branded" -j "$jobs" --target launcher_unit_tests icon_tests wine_e2e_tests >"$branded/build.log" ||
  { tail -40 "$branded/build.log"; exit 1; }

# The icon reached the image's side of the build.
cmp "$icon" "$branded/win32/res/launcher.ico"
"$branded/tests/unit/launcher_unit_tests" --gtest_brief=1
"$branded/tests/res/icon_tests" --gtest_brief=1
ctest --test-dir "$branded" --output-on-failure -j "$jobs" \
  -R '^res\.linked_resources$|(^|/)(StartFailure|TempFolderStaging|RunStaging|ExtractionStaging)\.'

# The version resource reached the released file, and its inspection shows it as set.
release="$branded/version-release.exe"
"$branded/tools/packtool/launcher-pack" release --unsigned --main QuorvelDecryptor.exe \
  --x64 "$branded/win64/bin/demo" --x86 "$branded/win32/bin/demo" -o "$release" >/dev/null
"$branded/tools/packtool/launcher-pack" inspect --unsigned --json "$release" | python3 -c '
import json, sys
version = json.load(sys.stdin)["branding"]["version"]
expected = {"product_name": "Vendor Tool", "product_version": "2.1", "product_version_number": "2.1.0.0",
            "file_version": "2.1.0.7", "file_version_number": "2.1.0.7", "company": "Vendor Ltd",
            "file_description": "Vendor Tool setup", "copyright": "\u00a9 2027 Vendor Ltd",
            "original_file_name": None, "internal_name": None}
if version != expected:
    sys.exit("branded: the release'"'"'s version resource is %r, not %r" % (version, expected))'
echo "branded build: passed"
