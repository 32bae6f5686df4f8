#!/usr/bin/env bash
# Configures and builds the project with LAUNCHER_TOOL_ONLY=ON in a scratch folder and checks
# that it made launcher-pack and the launcher image and none of the test or demo programs, nor
# compiled any test code.
#   tests/build/tool_only_build_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
src=$1 build=$2
rm -rf "$build"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TOOL_ONLY=ON >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "${LAUNCHER_JOBS:-2}" >"$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }
for made in tools/packtool/launcher-pack win32/bin/launcher.exe; do
  [ -f "$build/$made" ] || { echo "the tool-only build made no $made"; exit 1; }
done
for unwanted in win64 win32/bin/argrecord.exe win32/bin/demo tests; do
  [ ! -e "$build/$unwanted" ] || { echo "the tool-only build made $unwanted"; exit 1; }
done
# No test code compiled: no object of a source under tests/, nor the launcher's logic built for
# the host (which only the tests link, to the test double).
compiled=$(for tree in "$build" "$build/win32"; do ninja -C "$tree" -t targets all; done |
  sed -n 's/^\(.*\.o\(bj\)\{0,1\}\): .*/\1/p' | grep -E '(^|/)tests/|launcher_logic|platform_double' || true)
[ -z "$compiled" ] || { echo "the tool-only build compiles test code:"; echo "$compiled"; exit 1; }
"$build/tools/packtool/launcher-pack" --version
rm -rf "$build"
echo "tool-only build: passed"
