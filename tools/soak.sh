#!/usr/bin/env bash
# The long hostile-network cases (minutes each): the million-line flood and the slow drip, against the IRC client
# under Node and against the desktop interface in Chromium. Installs what is missing first, like tools/test.sh;
# WISP_SKIP_INSTALL=1 skips that. Runs at a lower priority, one file at a time.
set -uo pipefail
cd "$(dirname "$0")/.."
export PATH="$(pwd)/node_modules/.bin:$PATH"

if [ "${WISP_SKIP_INSTALL:-0}" != 1 ]; then
  tools/install-deps.sh || { echo "installing packages failed"; exit 1; }
fi

status=0
for file in tests/robustness/*.soak.js tests/browser/robustness/*.soak.js; do
  [ -e "$file" ] || continue
  echo "=== $file"
  nice -n 10 node --test --test-concurrency=1 "$file" || status=1
done
[ $status -eq 0 ] && echo "Soak passed." || echo "Soak FAILED."
exit $status
