#!/usr/bin/env bash
# Builds the codec fuzz targets and runs each for a short bounded time from
# its starting corpus (FUZZ_SECONDS, 20 by default). New inputs go to a
# temporary folder; the starting corpus in the repository is not changed.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-20}
out="$root/build/fuzz"

bash "$root/fuzz/build.sh" "$out" || { echo "fuzz targets did not build"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in "$root"/fuzz/*_fuzz.cpp; do
  name=$(basename "${target%.cpp}")
  mkdir -p "$work/$name"
  echo "-- $name for ${seconds}s"
  if ! (cd "$work" && "$out/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 "$work/$name" "$root/fuzz/corpus/$name" >"$work/$name.log" 2>&1); then
    echo "!! $name failed:"
    tail -n 40 "$work/$name.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$work/$name.log" || true
  fi
done
exit $status
