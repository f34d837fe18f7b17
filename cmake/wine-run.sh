#!/bin/sh
# Runs a Windows test program under Wine: a private prefix (32-bit, or with
# VEXOR_WINE_BITS=64 a 64-bit one of its own, as cmake/wine64-run.sh asks),
# a Japanese locale (so the ANSI code page is 932) and no Wine debug chatter.
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${VEXOR_WINE_BITS:-32}" = 64 ]; then
  export WINEPREFIX="${VEXOR_WINE64PREFIX:-$here/build/wine64prefix}"
  export WINEARCH=win64
  # Without address randomisation: Debian's 64-bit Wine has no preloader to
  # keep its fixed ranges free, and now and then a randomised mapping takes
  # the one of the shared user data ("failed to map the shared user data").
  loader="setarch x86_64 -R /usr/lib/wine/wine64"
else
  export WINEPREFIX="${VEXOR_WINEPREFIX:-$here/build/wineprefix}"
  export WINEARCH=win32
  loader=wine
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=ja_JP.UTF-8
exec $loader "$@"
