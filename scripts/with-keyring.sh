#!/usr/bin/env bash
# Runs its arguments inside a private D-Bus session with an unlocked keyring,
# so the keychain tests use a real Secret Service and never the desktop's own
# keyring. HOME and the XDG folders point into a temporary folder that is
# removed afterwards. Without dbus-run-session or gnome-keyring-daemon the
# command runs as it is (the keyring tests then skip).
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi

if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "[with-keyring] dbus-run-session or gnome-keyring-daemon missing; running without a keyring" >&2
  exec "$@"
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/corvelle-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"

# The inner shell starts the daemon, then replaces itself by the command.
# The keyring's password is throw-away: the folder holding it is deleted.
inner='printf %s corvelle-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
export CORVELLE_TEST_KEYRING=1
exec "$@"'

status=0
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime" dbus-run-session -- sh -c "$inner" with-keyring "$@" || status=$?
exit "$status"
