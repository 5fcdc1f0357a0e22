#!/usr/bin/env bash
# Runs the keychain tests against real D-Bus sessions: one with an unlocked gnome-keyring (the Secret Service), one
# without any reachable bus, one whose Secret Service never answers. Usage: run.sh PATH-TO-wisp_keychain_tests
# Each session is private and its keyring lives in a temporary home, so the person's own keyring is never touched.
set -uo pipefail
binary=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CACHE_HOME="$scratch/home/.cache"
unset DISPLAY WAYLAND_DISPLAY  # no prompts and no autolaunched bus
# GLib keeps process-wide singletons until exit; they are not leaks of ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

status=0
group() {
  local name=$1
  shift
  # The time limit guards against a hang: a test that waits for ever is a failure, not a stuck test run.
  if ! timeout --kill-after=5 120 "$@"; then
    echo "keychain tests: $name FAILED"
    status=1
  fi
}

# shellcheck disable=SC2016
group "Secret Service" dbus-run-session -- sh -c \
  'printf keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
  sh "$binary" --gtest_filter='SecretService.*'
group "no bus" env DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-such-bus" "$binary" --gtest_filter='NoBus.*'
group "silent service" dbus-run-session -- "$binary" --gtest_filter='SilentService.*'
exit $status
