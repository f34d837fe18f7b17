#!/bin/sh
# Runs a 64-bit Windows program under 64-bit Wine, in its own prefix (a
# 32-bit prefix cannot load it).
VEXOR_WINE_BITS=64 exec "$(dirname "$0")/wine-run.sh" "$@"
