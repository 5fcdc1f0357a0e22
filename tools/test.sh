#!/usr/bin/env bash
# The one test command: installs what is missing, runs the cheap checks first (and stops there when one fails),
# builds, runs every test layer, and fails when any layer fails. A layer whose build failed is not run (and counts
# as failed). The fuzz runs write their whole output to build/logs/, whose end is shown when one fails. The run ends
# with a table of each layer's time and result, also written to build/logs/layers.txt.
# Set WISP_SKIP_INSTALL=1 to skip the package check.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
export PATH="$ROOT/node_modules/.bin:$PATH"
LOGS="$ROOT/build/logs"
mkdir -p "$LOGS"
RUN_START=$SECONDS

rows=()
failed=()
declare -A built=()

# m:ss
duration() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

table() {
  {
    echo "Wisp test run, $(git rev-parse --short HEAD 2>/dev/null || echo '?'), $(date -u '+%Y-%m-%d %H:%M UTC')"
    printf '%-80s %7s  %s\n' layer time result
    printf '%s\n' "${rows[@]}"
    printf '%-80s %7s\n' total "$(duration $((SECONDS - RUN_START)))"
  } | tee "$LOGS/layers.txt"
}

finish() {
  echo
  table
  echo
  if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED layers: ${failed[*]}"
    exit 1
  fi
  echo "All test layers passed."
  exit 0
}

# layer NAME NEEDS COMMAND...: runs COMMAND as the layer NAME unless the build NEEDS names ("main", "asan",
# "tsan", "fuzz"; "-" for none) has failed. A layer named "build (...)" with NEEDS "=KEY" records that build.
layer() {
  local name=$1 needs=$2
  shift 2
  local key=""
  if [ "${needs:0:1}" = "=" ]; then
    key=${needs:1}
    needs=-
  fi
  echo
  echo "=== $name"
  if [ "$needs" != - ] && [ "${built[$needs]:-}" != ok ]; then
    echo "=== $name: NOT RUN (its build failed)"
    rows+=("$(printf '%-80s %7s  %s' "$name" - "not run: build failed")")
    failed+=("$name")
    return 1
  fi
  local start=$SECONDS result=passed rc=0
  "$@" || rc=$?
  if [ $rc -ne 0 ]; then
    result=FAILED
    echo "=== $name: FAILED"
    failed+=("$name")
  elif [ -n "$key" ]; then
    built[$key]=ok
  fi
  rows+=("$(printf '%-80s %7s  %s' "$name" "$(duration $((SECONDS - start)))" "$result")")
  return $rc
}

if [ "${WISP_SKIP_INSTALL:-0}" != 1 ]; then
  tools/install-deps.sh || { echo "installing packages failed"; exit 1; }
fi

format_check() {
  git ls-files -z -- 'apps/desktop/host/*.cpp' 'apps/desktop/host/*.hpp' 'fuzz/*.cpp' 'bench/*.cpp' |
    xargs -0 -r clang-format --dry-run -Werror && echo "clang-format: clean"
}
typecheck() {
  tsc -p tsconfig.json && echo "tsc: clean"
}
static_checks() {
  local ok=0
  typecheck || ok=1
  format_check || ok=1
  for check in tools/check-*.mjs; do
    [ -e "$check" ] || continue
    node "$check" || ok=1
  done
  return $ok
}

# The cheap checks: a run that fails one of them stops before building anything.
layer "static checks (types, format, catalogue)" - static_checks
layer "script tests (node --test tests/unit/)" - node --test tests/unit/
[ ${#failed[@]} -gt 0 ] && finish

build_main() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build build
}
build_sanitized() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWISP_SANITIZE=ON -DWISP_BUILD_SHELL=OFF >/dev/null &&
    cmake --build build/asan
}
# Only the connection tests run under the thread sanitizer: the rest of the host is single-threaded.
build_thread_sanitized() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWISP_SANITIZE_THREAD=ON -DWISP_BUILD_SHELL=OFF \
    >/dev/null && cmake --build build/tsan --target wisp_sockets_tests
}
FUZZ_TARGETS=(line_reader update_response command_args)
build_fuzz() {
  CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWISP_FUZZ=ON \
    -DWISP_BUILD_SHELL=OFF -DWISP_BUILD_TESTS=OFF >/dev/null &&
    cmake --build build/fuzz --target "${FUZZ_TARGETS[@]/%/_fuzz}"
}

layer "build" =main build_main
layer "build (address + undefined sanitizers)" =asan build_sanitized
layer "build (thread sanitizer, connection tests)" =tsan build_thread_sanitized
layer "build (fuzz targets, clang + libFuzzer)" =fuzz build_fuzz

thread_sanitized_tests() {
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp" \
    build/tsan/apps/desktop/host/wisp_sockets_tests
}
# A short libFuzzer run of one fuzz target over its seed corpus: new inputs go to a scratch folder, the whole output
# to build/logs/fuzz-TARGET.log, and an input that fails to build/logs/fuzz-TARGET-crash-…
# fuzz_smoke TARGET MAX_LEN [DICTIONARY]
fuzz_smoke() {
  local target=$1 max_len=$2 dict=${3:-}
  local log="$LOGS/fuzz-$target.log" scratch rc=0
  scratch=$(mktemp -d)
  rm -f "$LOGS/fuzz-$target-"*
  (cd "$scratch" && "$ROOT/build/fuzz/apps/desktop/host/${target}_fuzz" -max_total_time=15 -max_len="$max_len" \
    -artifact_prefix="$LOGS/fuzz-$target-" ${dict:+-dict="$ROOT/fuzz/$dict"} "$scratch" "$ROOT/fuzz/corpus/$target") \
    >"$log" 2>&1 || rc=$?
  rm -rf "$scratch"
  if [ $rc -ne 0 ]; then
    echo "the fuzzer failed (status $rc); the end of $log:"
    tail -n 60 "$log"
    ls "$LOGS/fuzz-$target-"* 2>/dev/null | sed 's/^/failing input: /'
  else
    grep -E '^Done' "$log"
  fi
  return $rc
}
interop() {
  local ok=0
  node --test --test-concurrency=1 tests/interop/ || ok=1
  # The suite starts and stops its own networks; none of their daemons may outlive it.
  tools/testnet/leftovers.sh || ok=1
  return $ok
}
# The site's statistics tests start their own loopback network; none of its daemons may outlive them.
site() {
  local ok=0
  node --test --test-concurrency=1 tests/site/ || ok=1
  tools/testnet/leftovers.sh || ok=1
  return $ok
}
# The web chat's tests against InspIRCd start their own loopback network; none of its daemons may outlive them.
browser_tests() {
  local ok=0
  node --test --test-concurrency=1 tests/browser/ || ok=1
  tools/testnet/leftovers.sh || ok=1
  return $ok
}
# The end-to-end flows start their own loopback network; none of its daemons may outlive them.
e2e() {
  local ok=0
  node --test --test-concurrency=1 tests/e2e/ || ok=1
  tools/testnet/leftovers.sh || ok=1
  return $ok
}
# The web flows start their own loopback network for the program's pages; none of its daemons may outlive them.
web_flows() {
  local ok=0
  node --test --test-concurrency=1 tests/web-e2e/ || ok=1
  tools/testnet/leftovers.sh || ok=1
  return $ok
}

layer "host tests (ctest)" main ctest --test-dir build --output-on-failure
layer "host tests under sanitizers (ctest)" asan ctest --test-dir build/asan --output-on-failure
layer "connection tests under the thread sanitizer" tsan thread_sanitized_tests
layer "line reader fuzzing (15 s)" fuzz fuzz_smoke line_reader 20000
layer "update response fuzzing (15 s)" fuzz fuzz_smoke update_response 8192 update_response.dict
layer "command argument fuzzing (15 s)" fuzz fuzz_smoke command_args 8192 command_args.dict
layer "build checks (node --test tests/build/)" main node --test tests/build/
layer "line handler fuzzing (node --test, 20,000 lines)" - node --test tests/fuzz/
layer "interop (node --test, loopback IRC network and scripted server)" main interop
layer "robustness (node --test, the client against a hostile network)" - \
  node --test --test-concurrency=1 tests/robustness/
layer "browser tests (node --test, Chromium, Firefox ESR, InspIRCd)" main browser_tests
layer "site (node --test, the built site in Chromium and Firefox ESR, nginx)" - site
layer "desktop tests (node --test, the program under Xvfb + WebKitWebDriver)" main \
  node --test --test-concurrency=1 tests/desktop/
layer "end-to-end flows (node --test, wisp-e2e, keyring, InspIRCd, scripted server)" main e2e
layer "web flows (node --test, the site, web chat and console in Chromium, Firefox ESR and the program)" main web_flows

finish
