#!/usr/bin/env bash
# List test network daemons that still run (any state folder under /tmp/wisp-testnet.*); exit 1 when there are any.
# Used at the end of the test command to prove that the tests left no process behind. It only looks; it signals
# nothing.
found=0
for dir in /proc/[0-9]*; do
  cmd=$({ tr '\0' ' ' <"$dir/cmdline"; } 2>/dev/null) || continue
  case "$cmd" in
  /usr/sbin/inspircd*/tmp/wisp-testnet.* | /usr/sbin/anope*/tmp/wisp-testnet.*)
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "$dir/status" 2>/dev/null)
    [ "$state" = Z ] && continue
    echo "left running: pid ${dir#/proc/}: $cmd"
    found=1
    ;;
  esac
done
[ "$found" = 0 ] && echo "no test network process left running"
exit $found
