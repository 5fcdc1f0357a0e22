#!/usr/bin/env bash
# Stop the test network that start.sh started for STATE_DIR, by the pids it recorded there. Nothing else is
# touched: a pid is signalled only while /proc/<pid>/cmdline still names the expected daemon and this state folder
# (a reused pid is left alone). SIGTERM first, SIGKILL after 10 s.
#
#   tools/testnet/stop.sh STATE_DIR [--clean]     --clean also removes the state folder afterwards
set -u
STATE="${1:-}"
[ -n "$STATE" ] || {
  echo "usage: $0 STATE_DIR [--clean]" >&2
  exit 2
}
STATE="${STATE%/}"
rc=0
pids=()
# A daemon that has exited may linger as a zombie until its parent reaps it: count that as stopped.
alive() {
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}
names=()

for name in anope inspircd; do
  pidf="$STATE/pids/$name.pid"
  [ -s "$pidf" ] || continue
  pid=$(cat "$pidf")
  if ! alive "$pid"; then
    rm -f "$pidf"
    continue
  fi
  cmd=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)
  case "$cmd" in
  /usr/sbin/$name*"$STATE/"*) ;;
  *)
    echo "testnet: pid $pid is not our $name ($cmd); leaving it alone" >&2
    rc=1
    continue
    ;;
  esac
  kill -TERM "$pid" 2>/dev/null
  pids+=("$pid")
  names+=("$name")
done

for _ in $(seq 100); do
  alive=0
  for pid in "${pids[@]}"; do alive "$pid" && alive=1; done
  [ "$alive" = 0 ] && break
  sleep 0.1
done

for i in "${!pids[@]}"; do
  pid=${pids[$i]} name=${names[$i]}
  if alive "$pid"; then
    echo "testnet: $name (pid $pid) ignored SIGTERM; sending SIGKILL" >&2
    kill -KILL "$pid" 2>/dev/null
    for _ in $(seq 50); do
      alive "$pid" || break
      sleep 0.1
    done
  fi
  if alive "$pid"; then
    echo "testnet: $name (pid $pid) is still running" >&2
    rc=1
  else
    echo "testnet: stopped $name (pid $pid)"
    rm -f "$STATE/pids/$name.pid"
  fi
done

if [ "${2:-}" = --clean ] && [ "$rc" = 0 ] && [ -e "$STATE/.wisp-testnet" ]; then
  rm -rf "$STATE"
fi
exit $rc
