#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Idempotent and quiet when everything is there.
# Runs as root on a fresh Debian 12 machine (or with sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' tools/deps/debian-packages.txt | grep -v '^$')
missing=()
for pkg in "${wanted[@]}"; do
  # nodejs/npm may come from elsewhere on a developer machine; a working command is enough.
  case "$pkg" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q >/dev/null
  # No recommends: Anope would otherwise pull in a mail server.
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages from the committed lock file, only when the lock changed since the last install.
lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.wisp-lock-hash 2>/dev/null)" != "$lock_hash" ]; then
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
  echo "$lock_hash" > node_modules/.wisp-lock-hash
fi
