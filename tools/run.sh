#!/usr/bin/env bash
# The one run command: installs what is missing, builds the program, starts the loopback IRC network and the
# development web server (tools/dev-up.sh), and opens the desktop program on that network when a display is present.
#
#   tools/run.sh [--scripted] [--port N]     (the options go to tools/dev-up.sh)
#
# The program starts with the development profile that dev-up writes (`wisp --profile /tmp/wisp-dev/profile.json`):
# on its first start it offers the local network, with a nickname, instead of the maker's network, and keeps its
# data in /tmp/wisp-dev/home, apart from a real installation's. What this script started stops when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
DEV=/tmp/wisp-dev
WISP=build/apps/desktop/host/wisp

tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target wisp

started=0
sleeper=""
if [ -s "$DEV/web.pid" ] && kill -0 "$(cat "$DEV/web.pid")" 2>/dev/null && [ -s "$DEV/profile.json" ]; then
  echo "Using the development servers that are already running (make dev-down stops them)."
else
  tools/dev-up.sh "$@"
  started=1
fi
stop() {
  [ -z "$sleeper" ] || kill "$sleeper" 2>/dev/null || true
  if [ "$started" = 1 ]; then
    echo
    tools/dev-down.sh
  fi
}
trap stop EXIT
trap 'exit 130' INT TERM
# shellcheck disable=SC1091
. "$DEV/dev.env"
# The program's own data for this development session (local storage: the saved networks, the last conversation).
export XDG_DATA_HOME="$DEV/home/data" XDG_CACHE_HOME="$DEV/home/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "The web site and the web chat: http://127.0.0.1:$PORT/  and  http://127.0.0.1:$PORT/chat/"
  echo "Opening Wisp on the local network (close its window to stop everything)."
  "$WISP" --profile "$DEV/profile.json" || echo "wisp ended with status $?"
  exit 0
fi

cat <<EOT

No display here, so the desktop window is not opened. Instead:
  - the web site and the web chat:  http://127.0.0.1:$PORT/  and  http://127.0.0.1:$PORT/chat/
    (in Dutch, French and German under /nl/, /fr/ and /de/)
    (from another machine: ssh -L $PORT:127.0.0.1:$PORT this-machine, then the same addresses)
  - the desktop program on a virtual screen (Xvfb), with its own session bus:
      XDG_DATA_HOME=$XDG_DATA_HOME XDG_CACHE_HOME=$XDG_CACHE_HOME \\
        xvfb-run -a dbus-run-session -- $WISP --profile $DEV/profile.json
EOT
if [ "$started" = 1 ] && [ -t 0 ]; then
  echo "Press Ctrl+C to stop the servers."
  # `wait` returns at once on a signal, so the traps above run without delay.
  while :; do
    sleep 3600 &
    sleeper=$!
    wait "$sleeper" || true
  done
fi
started=0
echo "The servers keep running; stop them with: make dev-down"
