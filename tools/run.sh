#!/usr/bin/env bash
# Installs what is missing, builds, lays out the delivered folder in build/VormixOculusQuest and
# starts the program from it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DVORMIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$top/build"
cmake --install "$top/build" --prefix "$top/build/VormixOculusQuest" >/dev/null

echo "Starting $top/build/VormixOculusQuest/bin/VormixOculusQuest"
exec "$top/build/VormixOculusQuest/bin/VormixOculusQuest"
