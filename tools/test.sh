#!/usr/bin/env bash
# The one test command: installs what is missing, builds, runs every test layer, and fails when any layer fails.
# Each runner prints its own summary. Set WISP_SKIP_INSTALL=1 to skip the package check.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
export PATH="$ROOT/node_modules/.bin:$PATH"

failed=()
layer() {
  local name=$1
  shift
  echo
  echo "=== $name"
  if ! "$@"; then
    echo "=== $name: FAILED"
    failed+=("$name")
  fi
}

if [ "${WISP_SKIP_INSTALL:-0}" != 1 ]; then
  tools/install-deps.sh || { echo "installing packages failed"; exit 1; }
fi

build_main() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build build
}
build_sanitized() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWISP_SANITIZE=ON -DWISP_BUILD_SHELL=OFF >/dev/null &&
    cmake --build build/asan
}
# The connection tests again under the thread sanitizer (only they: the rest of the host is single-threaded).
thread_sanitized_tests() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWISP_SANITIZE_THREAD=ON -DWISP_BUILD_SHELL=OFF \
    >/dev/null &&
    cmake --build build/tsan --target wisp_sockets_tests &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp" \
      build/tsan/apps/desktop/host/wisp_sockets_tests
}
# A short libFuzzer run of one fuzz target over its seed corpus (new inputs go to a scratch folder):
# fuzz_smoke TARGET MAX_LEN [DICTIONARY]
fuzz_smoke() {
  local target=$1 max_len=$2 dict=${3:-}
  CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWISP_FUZZ=ON \
    -DWISP_BUILD_SHELL=OFF -DWISP_BUILD_TESTS=OFF >/dev/null &&
    cmake --build build/fuzz --target "${target}_fuzz" || return 1
  local scratch
  scratch=$(mktemp -d)
  (cd "$scratch" && "$ROOT/build/fuzz/apps/desktop/host/${target}_fuzz" -max_total_time=15 -max_len="$max_len" \
    ${dict:+-dict="$ROOT/fuzz/$dict"} "$scratch" "$ROOT/fuzz/corpus/$target" 2>&1 | grep -E '^Done|ERROR|SUMMARY')
  local rc=$?  # pipefail: the fuzzer's own status
  rm -rf "$scratch"
  return "$rc"
}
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

layer "build" build_main || true
interop() {
  local ok=0
  node --test --test-concurrency=1 tests/interop/ || ok=1
  # The suite starts and stops its own networks; none of their daemons may outlive it.
  tools/testnet/leftovers.sh || ok=1
  return $ok
}

layer "build (address + undefined sanitizers)" build_sanitized
layer "static checks" static_checks
layer "host tests (ctest)" ctest --test-dir build --output-on-failure
layer "host tests under sanitizers (ctest)" ctest --test-dir build/asan --output-on-failure
layer "connection tests under the thread sanitizer" thread_sanitized_tests
layer "line reader fuzzing (15 s)" fuzz_smoke line_reader 20000
layer "update response fuzzing (15 s)" fuzz_smoke update_response 8192 update_response.dict
layer "command argument fuzzing (15 s)" fuzz_smoke command_args 8192 command_args.dict
layer "script tests (node --test)" node --test tests/unit/
layer "build checks (node --test)" node --test tests/build/
layer "line handler fuzzing (node --test, 20,000 lines)" node --test tests/fuzz/
layer "interop (node --test, loopback IRC network and scripted server)" interop
layer "robustness (node --test, the client against a hostile network)" node --test --test-concurrency=1 tests/robustness/
layer "browser tests (node --test, Chromium)" node --test --test-concurrency=1 tests/browser/
layer "desktop tests (node --test, the program under Xvfb + WebKitWebDriver)" node --test --test-concurrency=1 tests/desktop/
# The end-to-end flows start their own loopback network; none of its daemons may outlive them.
e2e() {
  local ok=0
  node --test --test-concurrency=1 tests/e2e/ || ok=1
  tools/testnet/leftovers.sh || ok=1
  return $ok
}
layer "end-to-end flows (node --test, wisp-e2e under Xvfb, gnome-keyring, InspIRCd, scripted server)" e2e

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED layers: ${failed[*]}"
  exit 1
fi
echo "All test layers passed."
