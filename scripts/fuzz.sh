#!/usr/bin/env bash
# Runs every fuzz target of build-asan/ (where scripts/test.sh builds them,
# beside the sanitizer tests) for SECONDS (default 60) against a copy of its
# seed corpus, as many at once as there are cores. Stops at the
# first finding: prints the target's report and the reproducer's path and
# exits non-zero. The repository's corpora are never written.
set -euo pipefail
cd "$(dirname "$0")/.."

tree=build-asan
declare -A nameOf dirOf
running=()
runs=

# Starts one target in a directory of its own under $runs.
start() {
  local target=$1 corpus=$2
  if [ ! -x "$tree/fuzz/$target" ]; then
    fail "$tree/fuzz/$target is not built: run scripts/test.sh"
  fi
  if [ ! -d "$corpus" ]; then
    fail "$target has no seed corpus in $corpus/"
  fi
  local dir=$runs/$target
  mkdir -p "$dir/corpus"
  cp -R -- "$corpus/." "$dir/corpus/"
  "$tree/fuzz/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1 &
  nameOf[$!]=$target
  dirOf[$!]=$dir
  running+=("$!")
}

# Stops the targets this script started that still run.
stop_running() {
  local pid
  for pid in "${running[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  running=()
}

fail() {
  echo "$1" >&2
  stop_running
  exit 1
}

# Waits for one target to end; on a finding reports it and stops the rest.
collect() {
  local pid status=0 p
  wait -n -p pid "${running[@]}" || status=$?
  local remaining=()
  for p in "${running[@]}"; do
    if [ "$p" != "$pid" ]; then remaining+=("$p"); fi
  done
  running=("${remaining[@]}")
  local name=${nameOf[$pid]} dir=${dirOf[$pid]}
  if [ "$status" -eq 0 ]; then
    local units
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
    echo "== $name: clean, ${units:-?} runs"
    rm -rf -- "$dir"
    return
  fi
  stop_running
  echo "== $name: finding (exit $status)"
  tail -n 60 "$dir/log"
  local reproducer
  reproducer=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' -o -name 'slow-unit-*' \) | head -n 1)
  if [ -n "$reproducer" ]; then
    echo "reproducer: $reproducer"
    echo "run it again: $tree/fuzz/$name $reproducer"
  else
    echo "no reproducer written; the whole log is $dir/log"
  fi
  exit 1
}

main() {
  seconds=${1:-60}
  if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
  fi
  local list=$tree/fuzz/targets.txt
  if [ ! -f "$list" ]; then
    echo "no fuzz targets in $tree/: run scripts/test.sh first" >&2
    exit 1
  fi
  local targets=() corpora=() target corpus
  while read -r target corpus; do
    if [ -z "$target" ]; then continue; fi
    targets+=("$target")
    corpora+=("$corpus")
  done <"$list"

  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  runs=$(mktemp -d "${TMPDIR:-/tmp}/sorvant-fuzz.XXXXXX")
  trap 'stop_running; exit 130' INT TERM

  local jobs i
  jobs=$(nproc)
  for i in "${!targets[@]}"; do
    if ((${#running[@]} >= jobs)); then collect; fi
    start "${targets[$i]}" "${corpora[$i]}"
  done
  while ((${#running[@]})); do collect; done
  rmdir -- "$runs"
}

# Read whole before it runs, so that editing the file meanwhile changes nothing.
main "$@"
