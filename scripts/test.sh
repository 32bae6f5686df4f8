#!/usr/bin/env bash
# Runs every test: installs what is needed, builds everything, then runs the unit tests, the
# release tools' tests, the build's own tests and the end-to-end tests under Wine (build/), the
# unit tests and the fuzzers again under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/), and a branded build's own tests (build-branded/: another support address,
# folder name and icon) with its Debian package installed beside the main build's. LAUNCHER_JOBS
# sets how many jobs run at once (default: every core).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${LAUNCHER_JOBS:-$(nproc)}
export LAUNCHER_JOBS=$jobs

"$top/scripts/build.sh"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

sanitized="$top/build-sanitize"
cmake -S "$top" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DLAUNCHER_SANITIZE=ON -DLAUNCHER_WINDOWS_BUILDS=OFF -DLAUNCHER_WERROR=ON >/dev/null
cmake --build "$sanitized" -j "$jobs"
ctest --test-dir "$sanitized" --output-on-failure -j "$jobs" -LE wine

"$top/tests/build/branded_build_test.sh" "$top/build" "$top/build-branded"
"$top/tests/build/side_by_side_packages_test.sh" "$top/build" "$top/build-branded"
