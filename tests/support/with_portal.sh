#!/usr/bin/env bash
# Runs a command with the real desktop portal frontend on the current D-Bus
# session, its GlobalShortcuts served by our backend stand-in (the desktop
# "tallyjottest"). The stand-in's control object answers on its bus name.
#   with_portal.sh STANDIN command...
set -uo pipefail
standin="$1"
shift
tmp="$(mktemp -d)"
portals="$tmp/data/xdg-desktop-portal/portals"
mkdir -p "$portals"
name=org.freedesktop.impl.portal.desktop.tallyjottest
printf '[portal]\nDBusName=%s\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=tallyjottest\n' \
  "$name" >"$portals/tallyjottest.portal"
# 1.16 reads XDG_DESKTOP_PORTAL_DIR, later versions the data folders.
export XDG_CURRENT_DESKTOP=tallyjottest XDG_DESKTOP_PORTAL_DIR="$portals"
export XDG_DATA_DIRS="$tmp/data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
export TALLYJOT_TEST_PORTAL_STANDIN="$name"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$tmp"' EXIT

owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
wait_owned() {
  for _ in $(seq 2400); do
    owned "$1" && return 0
    sleep 0.025
  done
  echo "with_portal.sh: $1 did not come up" >&2
  cat "$tmp"/*.log >&2
  return 1
}

"$standin" "$name" >"$tmp/standin.log" 2>&1 &
pids+=($!)
wait_owned "$name" || exit 1
/usr/libexec/xdg-desktop-portal --replace >"$tmp/portal.log" 2>&1 &
pids+=($!)
wait_owned org.freedesktop.portal.Desktop || exit 1
"$@"
