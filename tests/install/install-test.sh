#!/usr/bin/env bash
# The library as a Linux user installs and links it: cmake --install into a
# temporary prefix, then C and C++ host programs built only with pkg-config
# and only with find_package, run against the installed library; its
# exports; the man pages; the installed vexor command; and the project
# built as a subproject (FetchContent).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native}
work=$(mktemp -d "${TMPDIR:-/tmp}/vexor-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
passed=0 failed=0 status=0
record() {
  if [ "$1" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); status=1; echo "!! $2"; fi
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
record $? "cmake --install failed: $(tail -5 "$work/install.log")"
libdir=$(sed -n 's/^libdir=\${prefix}\///p' "$prefix"/lib*/pkgconfig/vexor.pc "$prefix"/lib/*/pkgconfig/vexor.pc 2>/dev/null | head -1)
pcdir=$prefix/$libdir/pkgconfig
for f in "$libdir/libvexor.so.1" "$libdir/libvexor.so" include/vexor.h "$libdir/pkgconfig/vexor.pc" \
         "$libdir/cmake/vexor/vexorConfig.cmake" "$libdir/cmake/vexor/vexorConfigVersion.cmake" \
         bin/vexor libexec/vexor/tarvik share/man/man1/vexor.1 share/man/man1/tarvik.1 share/man/man3/vexor.3; do
  [ -e "$prefix/$f" ]
  record $? "not installed: $f"
done
# grep reads all (no -q): with pipefail a writer cut off early would fail it.
objdump -p "$prefix/$libdir/libvexor.so.1" | grep 'SONAME *libvexor\.so\.1$' >/dev/null
record $? "the soname is not libvexor.so.1: $(objdump -p "$prefix/$libdir/libvexor.so.1" | grep SONAME)"
# Only the interface: nothing of libstdc++ or the internals.
sh "$root/tests/exports/check_exports.sh" native "$prefix/$libdir/libvexor.so.1" "$root/tests/exports" >"$work/exports" 2>&1
record $? "exports of the installed library: $(head -5 "$work/exports")"
nm -D --defined-only "$prefix/$libdir/libvexor.so.1" | grep -E ' (_ZNSt|_ZSt|_ZT)' >/dev/null
[ $? -ne 0 ]
record $? "libstdc++ names leave the installed library"

# The installed command finds the installed library by itself.
want_version="vexor $(sed -n 's/^Version: //p' "$pcdir/vexor.pc") (VEXOR.DLL = Dec 17 2000)"
[ "$(env -u LD_LIBRARY_PATH "$prefix/bin/vexor" --version)" = "$want_version" ]
record $? "installed vexor --version: '$("$prefix/bin/vexor" --version 2>&1)'"

# The installed library starts its background sender from libexec/vexor/,
# with the prefix's bin/ nowhere on PATH.
env -u LD_LIBRARY_PATH PATH=/usr/bin:/bin "$prefix/bin/vexor" send --server 127.0.0.1:1:2 --from a@x --to b@x \
  --subject s --body b --background "$work/background.log" >"$work/background.out" 2>&1
record $? "installed vexor send --background: $(cat "$work/background.out")"
for _ in $(seq 1 100); do [ -s "$work/background.log" ] && break; sleep 0.1; done
[ -s "$work/background.log" ]
record $? "the installed background sender wrote no log line"

"$prefix/libexec/vexor/tarvik" --help >"$work/tarvik-help" 2>&1 && grep -q '^usage: tarvik' "$work/tarvik-help"
record $? "tarvik --help: $(head -3 "$work/tarvik-help")"

# pkg-config alone.
export PKG_CONFIG_PATH=$pcdir
flags=$(pkg-config --cflags --libs vexor)
record $? "pkg-config --cflags --libs vexor failed"
rpath="-Wl,-rpath,$(pkg-config --variable=libdir vexor)"
cc -std=c99 -Wall -Werror -pedantic "$root/tests/install/consumer.c" $flags "$rpath" -o "$work/pc_c" 2>"$work/cc.log"
record $? "C program with pkg-config did not build: $(head -5 "$work/cc.log")"
c++ -std=c++17 -Wall -Werror "$root/tests/install/consumer.cpp" $flags "$rpath" -o "$work/pc_cpp" 2>"$work/cxx.log"
record $? "C++ program with pkg-config did not build: $(head -5 "$work/cxx.log")"
[ "$("$work/pc_c" 2>&1)" = "c: VEXOR.DLL = Dec 17 2000 SGVsbG8=" ]
record $? "C program (pkg-config): '$("$work/pc_c" 2>&1)'"
[ "$("$work/pc_cpp" 2>&1)" = "c++: VEXOR.DLL = Dec 17 2000 Hello 0 File not exist" ]
record $? "C++ program (pkg-config): '$("$work/pc_cpp" 2>&1)'"
ldd "$work/pc_c" | grep "$prefix/$libdir/libvexor.so.1" >/dev/null
record $? "the C program runs against another library: $(ldd "$work/pc_c" | grep vexor)"

# find_package alone (and FetchContent of the source tree).
mkdir -p "$work/consumer"
cp "$root/tests/install/consumer.c" "$root/tests/install/consumer.cpp" "$work/consumer/"
cp "$root/tests/install/CMakeLists.txt.in" "$work/consumer/CMakeLists.txt"
for way in find_package FetchContent; do
  args=(-DCMAKE_PREFIX_PATH="$prefix")
  [ $way = FetchContent ] && args=(-DVEXOR_SOURCE="$root")
  env -u PKG_CONFIG_PATH cmake -S "$work/consumer" -B "$work/$way" -G Ninja -Wno-dev "${args[@]}" >"$work/$way.log" 2>&1 &&
    cmake --build "$work/$way" -j 8 >>"$work/$way.log" 2>&1
  record $? "$way: the host project did not build: $(grep -m5 -E 'rror|CMake Error' "$work/$way.log")"
  [ "$("$work/$way/consumer_c" 2>&1)" = "c: VEXOR.DLL = Dec 17 2000 SGVsbG8=" ] &&
    [ "$("$work/$way/consumer_cpp" 2>&1)" = "c++: VEXOR.DLL = Dec 17 2000 Hello 0 File not exist" ]
  record $? "$way: the host programs: '$("$work/$way/consumer_c" 2>&1)' '$("$work/$way/consumer_cpp" 2>&1)'"
done
ldd "$work/find_package/consumer_c" | grep "$prefix/$libdir/libvexor.so.1" >/dev/null
record $? "find_package: the program runs against another library: $(ldd "$work/find_package/consumer_c" | grep vexor)"

# The man pages render.
for page in man1/vexor.1 man1/tarvik.1 man3/vexor.3; do
  MANWIDTH=80 man -l "$prefix/share/man/$page" >"$work/page" 2>"$work/page.err" && [ ! -s "$work/page.err" ] &&
    grep -q 'EXIT STATUS\|RETURN VALUE' "$work/page"
  record $? "man -l $page: $(head -3 "$work/page.err")"
done

echo "install: $passed passed, $failed failed"
exit $status
