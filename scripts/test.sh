#!/usr/bin/env bash
# Builds build/ (scripts/setup.sh) and build-asan/ (clang with
# AddressSanitizer and UBSan, and the libFuzzer targets), runs every test of
# both trees (those on the real clock last, the two trees' side by side),
# then each fuzz target for 15 seconds. Every phase runs even
# after one failed; the exit status is non-zero on any failure. Ends with
# each phase's wall and CPU time and each tree's ten slowest tests.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
status=0
phases=()
results=$(mktemp -d "${TMPDIR:-/tmp}/sorvant-test.XXXXXX")
trap 'rm -rf -- "$results"' EXIT

# User and system CPU seconds of this shell's finished children.
children_cpu() {
  local stat fields
  stat=$(</proc/$$/stat)
  read -ra fields <<<"${stat##*) }"
  # Fields 16 and 17 of the whole line (cutime, cstime), in clock ticks.
  echo "${fields[13]} ${fields[14]} $(getconf CLK_TCK)" | awk '{ printf "%.1f", ($1 + $2) / $3 }'
}

# phase NAME COMMAND...: runs the command, remembers a failure, records times.
phase() {
  local name=$1; shift
  echo "== $name"
  local start cpu result=ok
  start=$(date +%s.%N)
  cpu=$(children_cpu)
  "$@" || { result=FAILED; status=1; }
  local end cpuEnd
  end=$(date +%s.%N)
  cpuEnd=$(children_cpu)
  phases+=("$(awk -v n="$name" -v w0="$start" -v w1="$end" -v c0="$cpu" -v c1="$cpuEnd" -v r="$result" \
    'BEGIN { printf "%-24s wall %7.1f s   cpu %7.1f s   %s", n, w1 - w0, c1 - c0, r }')")
}

build_sanitized() {
  cmake -S . -B build-asan -G Ninja -DSORVANT_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSORVANT_DEBUG_INFO=lines \
    -DSORVANT_SANITIZE=ON -DSORVANT_FUZZ=ON -DSORVANT_BENCH=OFF &&
    cmake --build build-asan -j "$jobs" --target all fuzzers
}

# run_tests TREE REPORT CTEST-ARGUMENTS...: the tree's tests that the
# arguments select, with a JUnit report of that name.
run_tests() {
  local dir=$1 report=$2
  shift 2
  ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$jobs" \
    --output-junit "$results/${report}.xml" "$@"
}

# The tests on the real clock run alone in their tree, each using a fraction
# of a processor: the two trees' go side by side, their lines marked.
real_clock_tests() {
  local failed=0 pids=() dir
  for dir in build build-asan; do
    run_tests "$dir" "$dir-real-clock" -L real-clock 2>&1 | sed -u "s|^|[$dir] |" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return $failed
}

# The ten tests of a tree that took longest, from its JUnit reports.
slowest_tests() {
  local dir=$1 report
  local reports=()
  for report in "$results/${dir}.xml" "$results/${dir}-real-clock.xml"; do
    [ -s "$report" ] && reports+=("$report")
  done
  echo "== ten slowest tests of $dir/"
  if [ ${#reports[@]} -eq 0 ]; then
    echo "(no test report)"
    return
  fi
  python3 - "${reports[@]}" <<'PY'
import sys
import xml.etree.ElementTree as ET
cases = [(float(c.get("time", 0)), c.get("name", "?"))
         for report in sys.argv[1:] for c in ET.parse(report).iter("testcase")]
for seconds, name in sorted(cases, reverse=True)[:10]:
    print(f"{seconds:8.1f} s  {name}")
PY
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

phase "build build/" scripts/setup.sh
phase "build build-asan/" build_sanitized
phase "tests of build/" run_tests build build -LE real-clock
phase "tests of build-asan/" run_tests build-asan build-asan -LE real-clock
phase "real-clock tests" real_clock_tests
phase "fuzzing" scripts/fuzz.sh 15

echo "== times (wall, and CPU as user+sys of every process)"
printf '%s\n' "${phases[@]}"
slowest_tests build
slowest_tests build-asan
exit $status
