#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and the address and
# undefined-behaviour sanitizers into build/fuzz (or the folder given).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/fuzz}
mkdir -p "$out"

# The codecs, the mail reading, the certificate names, server texts and what they call;
# nothing else of the library.
library=(
  src/mime/base64.cpp src/mime/base64_blocks.cpp src/mime/japanese.cpp src/mime/encoded_words.cpp
  src/mime/charsets.cpp src/platform/posix/codepage.cpp
  src/foundation/vcstr.cpp src/foundation/helper_threads.cpp src/platform/posix/files.cpp
  src/platform/posix/system.cpp src/platform/host_text.cpp src/platform/utf8.cpp
  src/platform/posix/host_text.cpp src/platform/collation.cpp
  src/read/*.cpp src/foundation/text_files.cpp src/foundation/temp_files.cpp
  src/foundation/com_values.cpp src/platform/posix/com.cpp src/net/cert_names.cpp
  src/platform/ip_literal.cpp src/net/server_address.cpp
)
flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$root/src" -I"$root/include")

cd "$root"
objects=()
for source in ${library[@]}; do
  # Named by the whole path: two folders hold a host_text.cpp.
  object="$out/$(echo "${source%.cpp}" | tr / _).o"
  # A changed header changes every object built with it.
  if [ ! -e "$object" ] || [ "$root/$source" -nt "$object" ] ||
     [ -n "$(find "$root/src" "$root/include" -name '*.h' -newer "$object" -print -quit)" ]; then
    clang++ "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -c "$root/$source" -o "$object"
  fi
  objects+=("$object")
done

for target in "$root"/fuzz/*_fuzz.cpp; do
  name=$(basename "${target%.cpp}")
  clang++ "${flags[@]}" "$target" "${objects[@]}" -o "$out/$name"
done
