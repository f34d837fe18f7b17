#!/bin/sh
# Checks a built library against the expected export lists (*.txt here, one
# name a line). For Vexor.dll also checks that it imports only system DLLs,
# so a host can drop it beside its program. The 64-bit Vexor.dll (target
# windows64) has the same plain names without stdcall decorations, and its
# class names from win64/*.txt instead of the 32-bit ones.
set -u
# objdump and nm print their headings in the locale's language otherwise.
export LC_ALL=C
target=$1 library=$2 lists=$3
fail=0
# posix.txt names what only libvexor.so exports.
lists_of_target=$(ls "$lists"/*.txt)
[ "$target" != native ] && lists_of_target=$(ls "$lists"/*.txt | grep -v '/posix\.txt$')
expected=$(cat $lists_of_target | sed 's/#.*//; s/[[:space:]]*$//; /^$/d' | sort -u)
objdump=i686-w64-mingw32-objdump
if [ "$target" = windows64 ]; then
  objdump=x86_64-w64-mingw32-objdump
  expected=$({ cat $lists_of_target | grep -v '# not on x64' | sed 's/#.*//; s/[[:space:]]*$//; /^$/d' |
               grep -v '^?' | sed 's/^_\([A-Za-z0-9]*\)@[0-9]*$/\1/'
             cat "$lists"/win64/*.txt | sed 's/#.*//; s/[[:space:]]*$//; /^$/d'; } | sort -u)
fi
if [ "$target" != native ]; then
  dump=$($objdump -p "$library") || exit 1
  exported=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
             sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort -u)
  imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
  for dll in $imports; do
    case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
      kernel32.dll|user32.dll|wsock32.dll|ws2_32.dll|oleaut32.dll|ole32.dll|advapi32.dll|msvcrt.dll|shell32.dll|gdi32.dll|secur32.dll|crypt32.dll|winhttp.dll|bcrypt.dll) ;;
      *) echo "Vexor.dll imports a non-system DLL: $dll"; fail=1 ;;
    esac
  done
else
  exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sort -u)
  # Names of the other compiler and stdcall forms exist only on Windows.
  expected=$(printf '%s\n' "$expected" | grep -v -e '^?' -e '^_[A-Za-z0-9]*@[0-9]*$' | sed 's/ = .*//')
fi
for name in $expected; do
  name=${name%% *}
  if ! printf '%s\n' "$exported" | grep -qxF -- "$name"; then
    echo "missing export: $name"
    fail=1
  fi
done
# x64 has no stdcall or 32-bit member decorations, and its WinSock no
# blocking-call hooks: importing one would keep the library from loading.
if [ "$target" = windows64 ]; then
  for name in WSAIsBlocking WSACancelBlockingCall WSASetBlockingHook WSAUnhookBlockingHook; do
    if printf '%s\n' "$dump" | grep -qw -- "$name"; then
      echo "the 64-bit library imports $name, which 64-bit WinSock lacks"
      fail=1
    fi
  done
  for name in $exported; do
    case $name in
      _*@[0-9]*|*@@QAE*|*@@AAE*) echo "32-bit name in the 64-bit library: $name"; fail=1 ;;
    esac
  done
fi
# libvexor.so shows its interface only: no libstdc++ or internal names.
if [ "$target" = native ]; then
  for name in $exported; do
    if ! printf '%s\n' "$expected" | grep -qxF -- "$name"; then
      echo "unexpected export: $name"
      fail=1
    fi
  done
fi
[ $fail -eq 0 ] && echo "exports of $(basename "$library") as expected"
exit $fail
