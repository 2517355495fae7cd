#!/usr/bin/env bash
# Runs a command with the real desktop portal frontend on the current D-Bus
# session, reading only a portals folder of its own, so that the backends the
# machine has installed play no part:
#   with_portal.sh STANDIN command...
#     GlobalShortcuts served by our backend stand-in (the desktop
#     "tallyjottest"); its control object answers on the bus name in
#     TALLYJOT_TEST_PORTAL_STANDIN
#   with_portal.sh --none command...
#     no backend at all
#   with_portal.sh --debian DESKTOP command...
#     Debian's GNOME and KDE backends, in a session of the desktop DESKTOP
set -uo pipefail
mode=standin
case "${1:-}" in
  --none) mode=none; shift ;;
  --debian) mode=debian; desktop="$2"; shift 2 ;;
  *) standin="$1"; shift ;;
esac
tmp="$(mktemp -d)"
portals="$tmp/data/xdg-desktop-portal/portals"
mkdir -p "$portals"
name=org.freedesktop.impl.portal.desktop.tallyjottest
case "$mode" in
  standin)
    printf '[portal]\nDBusName=%s\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=tallyjottest\n' \
      "$name" >"$portals/tallyjottest.portal"
    export XDG_CURRENT_DESKTOP=tallyjottest TALLYJOT_TEST_PORTAL_STANDIN="$name"
    ;;
  none) export XDG_CURRENT_DESKTOP=tallyjottest ;;
  debian)
    for backend in gnome kde; do
      file="/usr/share/xdg-desktop-portal/portals/$backend.portal"
      [ -f "$file" ] || { echo "with_portal.sh: $file is missing (scripts/setup.sh test installs it)" >&2; exit 1; }
      cp "$file" "$portals/"
    done
    export XDG_CURRENT_DESKTOP="$desktop"
    ;;
esac
# 1.16 reads XDG_DESKTOP_PORTAL_DIR, later versions the data folders.
export XDG_DESKTOP_PORTAL_DIR="$portals"
export XDG_DATA_DIRS="$tmp/data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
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

# The bus starts the backends with its own environment: give it ours.
dbus-update-activation-environment XDG_CURRENT_DESKTOP XDG_DESKTOP_PORTAL_DIR XDG_DATA_DIRS \
  DISPLAY 2>/dev/null || true
if [ "$mode" = standin ]; then
  "$standin" "$name" >"$tmp/standin.log" 2>&1 &
  pids+=($!)
  wait_owned "$name" || exit 1
fi
/usr/libexec/xdg-desktop-portal --replace >"$tmp/portal.log" 2>&1 &
pids+=($!)
wait_owned org.freedesktop.portal.Desktop || exit 1
"$@"
