#!/usr/bin/env bash
# Start a local IRC network and the development web server in the background, and print where to point a browser.
# tools/dev-down.sh stops both.
#
#   tools/dev-up.sh [--scripted] [--port N]
#
# By default the network is the loopback InspIRCd + Anope network (plain and TLS ports, NickServ, ChanServ, SASL).
# With --scripted it is the scripted network server of the tests instead, which also speaks the maker's network's
# own verbs (sessions, recovery kits, history, read markers, ...). The web server (port 8080 unless --port or $PORT)
# serves the built site, /config.json from a file written here, and /webirc, a WebSocket gateway to the network.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
DEV=/tmp/wisp-dev
PORT="${PORT:-8080}"
SCRIPTED=0
while [ $# -gt 0 ]; do
  case "$1" in
  --scripted) SCRIPTED=1 ;;
  --port)
    PORT="$2"
    shift
    ;;
  *)
    echo "usage: $0 [--scripted] [--port N]" >&2
    exit 2
    ;;
  esac
  shift
done

if [ -s "$DEV/web.pid" ] && kill -0 "$(cat "$DEV/web.pid")" 2>/dev/null; then
  echo "Already running (see $DEV/). Stop it with tools/dev-down.sh." >&2
  exit 1
fi
mkdir -p "$DEV"
chmod 755 "$DEV"
[ -d node_modules/ws ] || npm ci --no-audit --no-fund >/dev/null
[ -d build/site ] || node site/build.mjs >/dev/null

fail() {
  echo "dev-up: $*" >&2
  "$ROOT/tools/dev-down.sh" >/dev/null 2>&1 || true
  exit 1
}

if [ "$SCRIPTED" = 1 ]; then
  read -r IRC_PORT WS_PORT <<<"$(node tools/testnet/probe.mjs free-ports 2)"
  nohup node tests/servers/scripted-server.js --port "$IRC_PORT" --ws-port "$WS_PORT" \
    </dev/null >"$DEV/scripted.log" 2>&1 &
  echo $! >"$DEV/scripted.pid"
  node tools/testnet/probe.mjs wait-port 127.0.0.1 "$IRC_PORT" 10 || fail "the scripted server did not start ($DEV/scripted.log)"
  TLS_PORT=""
  NETWORK="scripted network server: irc://127.0.0.1:$IRC_PORT ($(sed -n 's/.*(\(OPER .*\))$/\1/p' "$DEV/scripted.log"))"
else
  tools/testnet/start.sh "$DEV/testnet" >"$DEV/testnet.log" 2>&1 || fail "the IRC network did not start ($DEV/testnet.log)"
  # shellcheck disable=SC1091
  . "$DEV/testnet/network.env"
  IRC_PORT=$WISP_TESTNET_PLAIN_PORT
  TLS_PORT=$WISP_TESTNET_TLS_PORT
  NETWORK="InspIRCd + Anope: irc://127.0.0.1:$IRC_PORT, ircs://localhost:$TLS_PORT (CA $WISP_TESTNET_CA; OPER admin $WISP_TESTNET_OPER_PASS)"
fi

printf '{\n  "ircHost": "localhost",\n  "ircTlsPort": %s\n}\n' "${TLS_PORT:-6697}" >"$DEV/config.json"
# Live statistics ("/api/stats.json") come from the InspIRCd + Anope network only: the scripted server keeps no
# accounts database, and numbers are never made up. The gateway passes each visitor's address to InspIRCd (WEBIRC).
NETWORK_ARGS=()
[ "$SCRIPTED" = 1 ] || NETWORK_ARGS=(--anope-db "$DEV/testnet/anope/db/anope.db" --webirc-password-file "$DEV/testnet/webirc.password")
nohup node tools/dev-server.mjs --root build/site --port "$PORT" --config "$DEV/config.json" \
  --irc "irc://127.0.0.1:$IRC_PORT" "${NETWORK_ARGS[@]}" </dev/null >"$DEV/web.log" 2>&1 &
echo $! >"$DEV/web.pid"
node tools/testnet/probe.mjs wait-port 127.0.0.1 "$PORT" 10 || fail "the web server did not start ($DEV/web.log)"

# A development profile for the desktop program (`wisp --profile FILE`): the network above over plain TCP on
# loopback, with a nickname, offered on the first start in place of the maker's network (no test CA needed).
NICK=$(printf '%s' "${USER:-guest}" | tr -cd 'A-Za-z0-9' | cut -c1-12)
case "$NICK" in [A-Za-z]*) ;; *) NICK=guest ;; esac
NICK="$NICK$((RANDOM % 900 + 100))"
printf '{\n  "networks": [\n    {"name": "Local network", "host": "127.0.0.1", "port": %s, "tls": false, "nick": "%s",
     "autojoin": ["#lobby"]}\n  ]\n}\n' "$IRC_PORT" "$NICK" >"$DEV/profile.json"
printf 'PORT=%s\nIRC_PORT=%s\n' "$PORT" "$IRC_PORT" >"$DEV/dev.env"

cat <<EOT
Wisp development servers are running.
  Browser:   http://127.0.0.1:$PORT/   (web chat: http://127.0.0.1:$PORT/chat/)
  Gateway:   ws://127.0.0.1:$PORT/webirc → irc://127.0.0.1:$IRC_PORT
  Network:   $NETWORK
  Web site:  http://127.0.0.1:$PORT/ in English, /nl/, /fr/, /de/ (about, apps, privacy, rules, support, terms)
  Site configuration: $DEV/config.json (served as /config.json; edits show on reload)
  Live statistics:    http://127.0.0.1:$PORT/api/stats.json ($( [ "$SCRIPTED" = 1 ] && echo 'not with the scripted server' || echo 'people online and accounts of the network'))
  Desktop profile:    $DEV/profile.json (wisp --profile $DEV/profile.json joins #lobby as $NICK)
Stop everything with: tools/dev-down.sh
EOT
