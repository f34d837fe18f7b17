#!/bin/sh
# Runs a Windows test program under Wine: a private 32-bit prefix, a Japanese
# locale (so the ANSI code page is 932) and no Wine debug chatter.
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${VEXOR_WINEPREFIX:-$here/build/wineprefix}"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=ja_JP.UTF-8
exec wine "$@"
