#!/usr/bin/env bash
# Runs every test: installs what is needed, builds everything, then runs the unit tests, the
# release tools' tests and the end-to-end tests under Wine (build/), and the unit tests and the
# fuzzer again under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/scripts/build.sh"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

sanitized="$top/build-sanitize"
cmake -S "$top" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DLAUNCHER_SANITIZE=ON -DLAUNCHER_WINDOWS_BUILDS=OFF >/dev/null
cmake --build "$sanitized"
ctest --test-dir "$sanitized" --output-on-failure -j "$jobs" -LE wine
