#!/usr/bin/env bash
# Long fuzzing runs: each host fuzz target in turn for a given time (default 10 minutes) over its corpus in
# fuzz/corpus/<target>/, keeping what it finds there (minimised afterwards with -merge=1), then the JavaScript
# client fuzz with a million lines. Runs under `nice -n 10`, one target at a time.
#   tools/fuzz-soak.sh [seconds] [target...]     targets: line_reader update_response command_args js
# Prints executions per second, runs and corpus sizes per target; exits non-zero on any finding (the crashing
# input is kept in build/fuzz/findings/).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_EACH=${1:-600}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(line_reader update_response command_args js)
JS_LINES=${WISP_FUZZ_LINES:-1000000}

max_len() {
  case $1 in
    line_reader) echo 20000 ;;
    *) echo 8192 ;;
  esac
}

build() {
  CXX=clang++ nice -n 10 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWISP_FUZZ=ON \
    -DWISP_BUILD_SHELL=OFF -DWISP_BUILD_TESTS=OFF >/dev/null &&
    nice -n 10 cmake --build build/fuzz -j2 --target "$@"
}

minimise() {
  local bin=$1 corpus=$2 name=$3 merged
  shift 3
  merged=$(mktemp -d)
  # Seeds written by hand (named, not by their hash) stay whatever the merge thinks of them.
  nice -n 10 "$bin" -merge=1 "$@" -max_len="$(max_len "$name")" "$merged" "$corpus" &&
    find "$corpus" -type f -regextype egrep -regex '.*/[0-9a-f]{40}' -delete && cp -n "$merged"/* "$corpus"/
  rm -rf "$merged"
}

soak_host() {
  local name=$1 bin="$ROOT/build/fuzz/apps/desktop/host/${1}_fuzz" corpus="$ROOT/fuzz/corpus/$1"
  local log="$ROOT/build/fuzz/soak-$name.log" merge_log="$ROOT/build/fuzz/soak-$name-merge.log"
  local findings="$ROOT/build/fuzz/findings/$name/"
  local dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="$ROOT/fuzz/$name.dict")
  mkdir -p "$corpus" "$findings"
  local before
  before=$(find "$corpus" -type f | wc -l)
  echo "--- $name: ${SECONDS_EACH} s over $before inputs (log: $log)"
  nice -n 10 "$bin" -max_total_time="$SECONDS_EACH" -max_len="$(max_len "$name")" "${dict[@]}" \
    -print_final_stats=1 -artifact_prefix="$findings" "$corpus" >"$log" 2>&1
  local rc=$?
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  # Keep the smallest set of inputs that covers what the whole grown corpus covers; when that is still over 500
  # inputs or 1 MiB (hit counts make many inputs distinct), the smallest set that reaches the same code.
  minimise "$bin" "$corpus" "$name" >"$merge_log" 2>&1
  if [ "$(find "$corpus" -type f | wc -l)" -gt 500 ] || [ "$(du -sk --apparent-size "$corpus" | cut -f1)" -gt 1024 ]; then
    minimise "$bin" "$corpus" "$name" -use_counters=0 >>"$merge_log" 2>&1
  fi
  echo "$name: ${runs:-?} runs, ${rate:-?} exec/s, corpus $before -> $(find "$corpus" -type f | wc -l) inputs" \
    "($(du -sk --apparent-size "$corpus" | cut -f1) KiB)"
  if [ $rc -ne 0 ]; then
    # The whole report: what failed, where, and the input kept.
    tail -n 60 "$log"
    echo "$name: FINDING (exit $rc)"
  fi
  return $rc
}

host=()
for t in "${TARGETS[@]}"; do [ "$t" = js ] || host+=("${t}_fuzz"); done
if [ ${#host[@]} -gt 0 ]; then build "${host[@]}" >/dev/null || { echo "building the fuzz targets failed"; exit 1; }; fi

failed=()
for t in "${TARGETS[@]}"; do
  if [ "$t" = js ]; then
    echo "--- js: $JS_LINES lines into a welcomed client"
    nice -n 10 node tests/fuzz/handle-line.fuzz.js --lines "$JS_LINES" || failed+=(js)
  else
    soak_host "$t" || failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FINDINGS in: ${failed[*]}"
  exit 1
fi
echo "No findings."
