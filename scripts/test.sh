#!/usr/bin/env bash
# The test command: sets up a fresh Debian machine, builds the native, asan,
# windows and windows64 presets and runs every test suite. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh || exit 1

export VEXOR_WINEPREFIX="$root/build/wineprefix"
export VEXOR_WINE64PREFIX="$root/build/wine64prefix"
cleanup() {
  WINEPREFIX="$VEXOR_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$VEXOR_WINE64PREFIX" wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

status=0
step() {
  echo "== $*"
  "$@" || { echo "!! failed: $*"; status=1; return 1; }
}

jobs=$(nproc)
for preset in native asan windows windows64; do
  # The first Wine start makes the prefix; do it before tests are timed.
  if [ "$preset" = windows ]; then
    WINEPREFIX="$VEXOR_WINEPREFIX" WINEARCH=win32 WINEDEBUG=-all LC_ALL=ja_JP.UTF-8 \
      wineboot -i >/dev/null 2>&1
  elif [ "$preset" = windows64 ]; then
    cmake/wine64-run.sh wineboot -i >/dev/null 2>&1
  fi
  step cmake --preset "$preset" -Wno-dev >/dev/null || continue
  step cmake --build --preset "$preset" -j "$jobs" || continue
  step ctest --preset "$preset"
done

for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] && step bash "$extra"
done

if [ $status -eq 0 ]; then echo "== all tests passed"; else echo "== some tests failed"; fi
exit $status
