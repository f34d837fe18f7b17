#!/usr/bin/env bash
# Saved mail written by Python's email package and GMime, read by every
# target's vexor read (Linux, 32-bit and 64-bit Windows) and compared with
# what those libraries decode.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
work=$(mktemp -d "${TMPDIR:-/tmp}/vexor-read-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT
export VEXOR_WINEPREFIX=${VEXOR_WINEPREFIX:-$root/build/wineprefix}
export VEXOR_WINE64PREFIX=${VEXOR_WINE64PREFIX:-$root/build/wine64prefix}
python3 tests/read_peers/check_peers.py "$work" build/native/bin/gmime_mail \
  -- build/native/bin/vexor -- cmake/wine-run.sh build/windows/bin/vexor.exe \
  -- cmake/wine64-run.sh build/windows64/bin/vexor.exe
