#!/bin/sh
# Runs a 64-bit Windows test program under 64-bit Wine: a private 64-bit
# prefix (a 32-bit one cannot load it), a Japanese locale (so the ANSI code
# page is 932) and no Wine debug chatter.
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${VEXOR_WINE64PREFIX:-$here/build/wine64prefix}"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=ja_JP.UTF-8
exec /usr/lib/wine/wine64 "$@"
