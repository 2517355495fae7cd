#!/usr/bin/env bash
# Runs a command with a private X server (Xvfb) and a private D-Bus session.
#   with_display.sh [--keyring] command...
# --keyring also starts an unlocked keyring holding the Secret Service, its
# files in a temporary folder.
set -uo pipefail
keyring=0
if [ "${1:-}" = --keyring ]; then
  keyring=1
  shift
fi
tmp="$(mktemp -d)"
# Every process of the session carries this mark in its environment, also
# those the bus starts and those that leave their parent; whatever is left at
# the end is ended, so that nothing holds the caller's output open.
export TALLYJOT_TEST_SESSION="$tmp"
end_session() {
  local left
  left="$(grep -lzx "TALLYJOT_TEST_SESSION=$tmp" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 | grep -vx "$$")"
  # shellcheck disable=SC2086
  [ -n "$left" ] && kill -KILL $left 2>/dev/null
}
# -noreset: by default the server resets when its last client leaves, and a
# client that connects during the reset waits for ever (tests that start the
# program one run after another meet it).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; end_session; rm -rf "$tmp"' EXIT
for _ in $(seq 2400); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; exit 1; }
  sleep 0.025
done
DISPLAY=":$(tr -d '\n' <"$tmp/display")"
export DISPLAY NO_AT_BRIDGE=1 GDK_BACKEND=x11
# The desktop the machine runs is not the one under test.
unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE
if [ "$keyring" = 1 ]; then
  mkdir -p "$tmp/keyring"
  dbus-run-session -- bash -c '
    HOME="$0" XDG_DATA_HOME="$0" XDG_RUNTIME_DIR="$0" \
      gnome-keyring-daemon --unlock --components=secrets <<<"keyring-test" >/dev/null
    exec "$@"' "$tmp/keyring" "$@"
else
  dbus-run-session -- "$@"
fi
