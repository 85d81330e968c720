#!/usr/bin/env bash
# Runs every fuzz target of build-fuzz/ for SECONDS (default 60) against a
# copy of its seed corpus, as many at once as there are cores. Stops at the
# first finding: prints the target's report and the reproducer's path and
# exits non-zero. The repository's corpora are never written.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi
list=build-fuzz/fuzz/targets.txt
if [ ! -s "$list" ]; then
  echo "no fuzz targets in build-fuzz/: run scripts/setup.sh first" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
runs=$(mktemp -d "${TMPDIR:-/tmp}/sorvant-fuzz.XXXXXX")

declare -A nameOf dirOf
running=()

# Starts one target in a directory of its own under $runs.
start() {
  local target=$1 corpus=$2
  local dir=$runs/$target
  mkdir -p "$dir/corpus"
  cp -R "$corpus/." "$dir/corpus/"
  build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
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
}

# Waits for one target to end; on a finding reports it and stops the rest.
collect() {
  local pid status=0
  wait -n -p pid "${running[@]}" || status=$?
  local remaining=()
  for p in "${running[@]}"; do [ "$p" != "$pid" ] && remaining+=("$p"); done
  running=("${remaining[@]}")
  local dir=${dirOf[$pid]}
  if [ "$status" -eq 0 ]; then
    echo "== ${nameOf[$pid]}: clean, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/log" | grep -o '[0-9]*$') runs"
    rm -rf "$dir"
    return
  fi
  stop_running
  echo "== ${nameOf[$pid]}: finding (exit $status)"
  tail -n 60 "$dir/log"
  local reproducer
  reproducer=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' -o -name 'slow-unit-*' \) | head -n 1)
  echo "reproducer: ${reproducer:-none written (see $dir/log)}"
  [ -n "$reproducer" ] && echo "run it again: build-fuzz/fuzz/${nameOf[$pid]} $reproducer"
  exit 1
}

trap 'stop_running; exit 130' INT TERM
jobs=$(nproc)
while read -r target corpus; do
  [ -n "$target" ] || continue
  ((${#running[@]} >= jobs)) && collect
  start "$target" "$corpus"
done <"$list"
while ((${#running[@]})); do collect; done
rmdir "$runs"
