#!/usr/bin/env bash
# Installs what the build needs, then builds the host side (tools, unit tests) and the Windows
# sides (the launcher image, Windows test and demo programs) into build/, warnings as errors.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
build="${LAUNCHER_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "${LAUNCHER_JOBS:-$(nproc)}"
