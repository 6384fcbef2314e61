#!/bin/sh
# Runs a command inside the current (private) D-Bus session with a throwaway GNOME keyring,
# unlocked, kept in a temporary home that is removed afterwards. Never touches the user's
# own keyring. Start it through dbus-run-session.
tmp=$(mktemp -d)
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'throwaway' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
        string:org.freedesktop.secrets >/dev/null 2>&1; do
  i=$((i + 1))
  if [ "$i" -gt 200 ]; then echo "with_keyring: the keyring did not start" >&2; break; fi
  sleep 0.1
done
VANTOREL_KEYRING_READY=1 "$@"
rc=$?
kill "$daemon" 2>/dev/null
wait "$daemon" 2>/dev/null
rm -rf "$tmp"
exit $rc
