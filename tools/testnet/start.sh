#!/usr/bin/env bash
# Start Wisp's loopback IRC test network: InspIRCd 3 + Anope 2 services (Debian packages inspircd, anope).
#
#   tools/testnet/start.sh [STATE_DIR]
#
# STATE_DIR (default: a new /tmp/wisp-testnet.XXXXXX) holds everything of this run: rendered configs, logs, the
# services database, the test CA and server certificate, the recorded pids and network.json / network.env with the
# ports and the per-run operator password. The daemons read only that folder.
# Ports are free loopback ports chosen now, unless given:
#   WISP_TESTNET_PLAIN_PORT  plaintext client port (STARTTLS offered)
#   WISP_TESTNET_TLS_PORT    TLS client port (certificate signed by STATE_DIR/tls/ca.pem; SAN localhost, 127.0.0.1)
#   WISP_TESTNET_LINK_PORT   server link used by Anope
# Other settings:
#   WISP_TESTNET_USER        user the daemons run as when started as root (default "irc")
#   WISP_TESTNET_TIMEOUT     seconds to wait for readiness (default 30)
#   WISP_TESTNET_ROOT        folder in which the default state folder is made (default /tmp); a network made
#                            elsewhere is not one that tools/testnet/leftovers.sh looks for, so a second checkout can
#                            run its tests beside a full test run without failing it
# The WEBIRC password (the web gateway's, accepted from 127.0.0.1 only) is made per run like the operator's, and is
# also alone in STATE/webirc.password for tools/dev-server.mjs --webirc-password-file.
# Prints one line "testnet ready ..." and exits 0 once NickServ/ChanServ are linked and SASL answers; on failure it
# stops what it started and exits non-zero. tools/testnet/stop.sh STATE_DIR stops it.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RUN_AS="${WISP_TESTNET_USER:-irc}"
TIMEOUT="${WISP_TESTNET_TIMEOUT:-30}"
t0=$(date +%s%N)

log() { echo "testnet: $*" >&2; }
die() {
  log "ERROR: $*"
  exit 1
}

for bin in /usr/sbin/inspircd /usr/sbin/anope /usr/bin/openssl; do
  [ -x "$bin" ] || die "$bin missing (apt-get install --no-install-recommends inspircd anope openssl)"
done
command -v node >/dev/null || die "node missing"

if [ $# -ge 1 ]; then
  STATE="$1"
  case "$STATE" in /?*) ;; *) die "the state folder must be an absolute path, not '$STATE'" ;; esac
  mkdir -p "$STATE"
  # Only ever reuse a folder that this script made (marker file), never one that holds anything else.
  if [ -n "$(ls -A "$STATE")" ] && [ ! -e "$STATE/.wisp-testnet" ]; then
    die "$STATE is not empty and was not made by this script"
  fi
  for name in inspircd anope; do
    pidf="$STATE/pids/$name.pid"
    if [ -s "$pidf" ] && kill -0 "$(cat "$pidf")" 2>/dev/null; then
      die "$name already runs for $STATE (pid $(cat "$pidf")); stop it first"
    fi
  done
  rm -rf "${STATE:?}"/{anope,inspircd,logs,run,pids,tls}
else
  mkdir -p "${WISP_TESTNET_ROOT:-/tmp}"
  STATE="$(mktemp -d "${WISP_TESTNET_ROOT:-/tmp}/wisp-testnet.XXXXXX")"
fi
touch "$STATE/.wisp-testnet"
mkdir -p "$STATE"/{inspircd/data,anope/conf,anope/db,logs,run,pids,tls}

read -r FREE1 FREE2 FREE3 <<<"$(node "$HERE/probe.mjs" free-ports 3)"
PLAIN_PORT="${WISP_TESTNET_PLAIN_PORT:-$FREE1}"
TLS_PORT="${WISP_TESTNET_TLS_PORT:-$FREE2}"
LINK_PORT="${WISP_TESTNET_LINK_PORT:-$FREE3}"
LINK_PASS="$(openssl rand -hex 16)"
OPER_PASS="$(openssl rand -hex 12)"
WEBIRC_PASS="$(openssl rand -hex 16)"

# A test CA made for this run; its key is deleted once the server certificate is signed, so nothing else can be
# issued under it. Clients trust tls/ca.pem and nothing more.
tls="$STATE/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -days 30 \
  -subj "/CN=Wisp test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" >/dev/null 2>&1 || die "openssl could not make the test CA"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=irc.localhost" \
  -keyout "$tls/key.pem" -out "$tls/server.csr" >/dev/null 2>&1 || die "openssl could not make the server key"
printf 'subjectAltName=DNS:localhost,DNS:irc.localhost,IP:127.0.0.1,IP:::1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' \
  >"$tls/server.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 30 -sha256 \
  -extfile "$tls/server.ext" -out "$tls/cert.pem" >/dev/null 2>&1 || die "openssl could not sign the certificate"
rm -f "$tls/ca.key" "$tls/ca.srl" "$tls/server.csr" "$tls/server.ext"

render() { # render TEMPLATE OUTPUT
  sed -e "s|@STATE@|$STATE|g" -e "s|@PLAIN_PORT@|$PLAIN_PORT|g" -e "s|@TLS_PORT@|$TLS_PORT|g" \
    -e "s|@LINK_PORT@|$LINK_PORT|g" -e "s|@LINK_PASS@|$LINK_PASS|g" -e "s|@OPER_PASS@|$OPER_PASS|g" \
    -e "s|@WEBIRC_PASS@|$WEBIRC_PASS|g" \
    "$1" >"$2"
}
render "$HERE/conf/inspircd.conf.in" "$STATE/inspircd/inspircd.conf"
render "$HERE/conf/anope.conf.in" "$STATE/anope/conf/services.conf"
chmod 600 "$STATE/inspircd/inspircd.conf" "$STATE/anope/conf/services.conf"
printf 'Wisp loopback test network.\n' >"$STATE/inspircd/motd.txt"
printf 'Test network services.\n' >"$STATE/anope/conf/services.motd"

# InspIRCd refuses to run as root; as root, drop to $RUN_AS with setpriv (which execs, so $! is the daemon's pid).
WRAP=()
if [ "$(id -u)" = 0 ]; then
  id "$RUN_AS" >/dev/null 2>&1 || die "user $RUN_AS does not exist"
  chown -R "$RUN_AS:" "$STATE"
  WRAP=(setpriv --reuid="$RUN_AS" --regid="$RUN_AS" --init-groups --)
  "${WRAP[@]}" test -r "$STATE/inspircd/inspircd.conf" ||
    die "user $RUN_AS cannot read $STATE (is a parent folder not searchable?)"
fi
[ "$(ulimit -n)" = unlimited ] && ulimit -n 65536
# InspIRCd raises its core limit to the hard limit and, with TLS loaded, crashes while unloading on SIGTERM:
# a hard limit of 0 keeps that from leaving core files.
ulimit -Hc 0 2>/dev/null || true

stop_on_failure() {
  log "start failed; stopping what was started. Logs: $STATE/logs/"
  tail -n 20 "$STATE/logs/inspircd.out" "$STATE/logs/anope.out" >&2 2>/dev/null || true
  "$HERE/stop.sh" "$STATE" >/dev/null 2>&1 || true
  exit 1
}
trap stop_on_failure ERR

cd "$STATE"
"${WRAP[@]}" /usr/sbin/inspircd --nofork --nopid --config "$STATE/inspircd/inspircd.conf" \
  </dev/null >"$STATE/logs/inspircd.out" 2>&1 &
echo $! >"$STATE/pids/inspircd.pid"

# Anope retries its uplink only every few seconds: start it once the link port listens.
node "$HERE/probe.mjs" wait-port 127.0.0.1 "$LINK_PORT" "$TIMEOUT" || {
  log "inspircd did not open port $LINK_PORT"
  false
}
"${WRAP[@]}" /usr/sbin/anope --nofork --confdir="$STATE/anope/conf" --dbdir="$STATE/anope/db" \
  --logdir="$STATE/logs" --modulesdir=/usr/lib/anope --localedir=/usr/share/anope/locale \
  </dev/null >"$STATE/logs/anope.out" 2>&1 &
echo $! >"$STATE/pids/anope.pid"

node "$HERE/probe.mjs" wait-ready 127.0.0.1 "$PLAIN_PORT" "$TIMEOUT" || {
  log "network not ready within ${TIMEOUT}s"
  false
}
trap - ERR

IRCD_PID=$(cat "$STATE/pids/inspircd.pid")
ANOPE_PID=$(cat "$STATE/pids/anope.pid")
umask 077
printf '%s\n' "$WEBIRC_PASS" >"$STATE/webirc.password"
cat >"$STATE/network.env" <<EOF
WISP_TESTNET_STATE=$STATE
WISP_TESTNET_HOST=127.0.0.1
WISP_TESTNET_PLAIN_PORT=$PLAIN_PORT
WISP_TESTNET_TLS_PORT=$TLS_PORT
WISP_TESTNET_LINK_PORT=$LINK_PORT
WISP_TESTNET_CA=$STATE/tls/ca.pem
WISP_TESTNET_OPER_NAME=admin
WISP_TESTNET_OPER_PASS=$OPER_PASS
WISP_TESTNET_WEBIRC_PASS=$WEBIRC_PASS
WISP_TESTNET_INSPIRCD_PID=$IRCD_PID
WISP_TESTNET_ANOPE_PID=$ANOPE_PID
EOF
cat >"$STATE/network.json" <<EOF
{"state":"$STATE","host":"127.0.0.1","plainPort":$PLAIN_PORT,"tlsPort":$TLS_PORT,"linkPort":$LINK_PORT,
 "ca":"$STATE/tls/ca.pem","operName":"admin","operPassword":"$OPER_PASS",
 "webircPassword":"$WEBIRC_PASS",
 "pids":{"inspircd":$IRCD_PID,"anope":$ANOPE_PID}}
EOF
ms=$((($(date +%s%N) - t0) / 1000000))
echo "testnet ready after ${ms} ms: plain 127.0.0.1:$PLAIN_PORT, tls 127.0.0.1:$TLS_PORT (CA $STATE/tls/ca.pem), state $STATE"
