#!/usr/bin/env bash
# Stop what tools/dev-up.sh started, by the pids it recorded, and remove its state folder.
set -u
cd "$(dirname "$0")/.."
DEV=/tmp/wisp-dev
rc=0

# Stop one recorded process, if it still is the program we started.
stop_pid() { # stop_pid PIDFILE EXPECTED-COMMAND-TEXT
  local file=$1 expected=$2 pid cmd
  [ -s "$file" ] || return 0
  pid=$(cat "$file")
  cmd=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || {
    rm -f "$file"
    return 0
  }
  case "$cmd" in
  *"$expected"*) ;;
  *)
    echo "dev-down: pid $pid is no longer ours ($cmd); leaving it alone" >&2
    rm -f "$file"
    return 0
    ;;
  esac
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null
  fi
  echo "dev-down: stopped $expected (pid $pid)"
  rm -f "$file"
}

stop_pid "$DEV/web.pid" tools/dev-server.mjs
stop_pid "$DEV/scripted.pid" tests/servers/scripted-server.js
if [ -d "$DEV/testnet" ]; then
  tools/testnet/stop.sh "$DEV/testnet" --clean || rc=1
fi
[ "$rc" = 0 ] && rm -rf "$DEV"
exit $rc
