#!/usr/bin/env bash
# Builds every configuration, runs every test of the two test trees, then
# each fuzz target for 15 seconds; non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for dir in build build-asan; do
  echo "== tests in $dir"
  ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$jobs" || status=1
done
echo "== fuzz targets"
scripts/fuzz.sh 15 || status=1
exit $status
