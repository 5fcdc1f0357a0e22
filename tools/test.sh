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
layer "script tests (node --test)" node --test tests/unit/
layer "build checks (node --test)" node --test tests/build/
layer "interop (node --test, loopback IRC network and scripted server)" interop
layer "browser tests (node --test, Chromium)" node --test --test-concurrency=1 tests/browser/
layer "desktop tests (node --test, the program under Xvfb + WebKitWebDriver)" node --test --test-concurrency=1 tests/desktop/

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED layers: ${failed[*]}"
  exit 1
fi
echo "All test layers passed."
