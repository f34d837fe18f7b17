#!/usr/bin/env bash
# The main job, end to end on this machine: builds both targets and runs the
# vexor command through libvexor.so and through Vexor.dll under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
export VEXOR_WINEPREFIX="$root/build/wineprefix"
trap 'WINEPREFIX="$VEXOR_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true' EXIT
for preset in native windows; do
  cmake --preset "$preset" -Wno-dev >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done
echo "libvexor.so:         $(build/native/bin/vexor version)"
echo "Vexor.dll (Wine):    $(cmake/wine-run.sh build/windows/bin/vexor.exe version | tr -d '\r')"
