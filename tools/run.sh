#!/usr/bin/env bash
# The one run command: installs what is missing, builds, and starts what the program has so far.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [ -x build/apps/desktop/host/wisp ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/apps/desktop/host/wisp
fi
echo "The desktop window is not built yet (or no display is present)."
echo "Open the desktop interface in a browser instead:"
exec node tools/dev-server.mjs --root build/desktop --port "${PORT:-8080}"
