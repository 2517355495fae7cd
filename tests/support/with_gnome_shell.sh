#!/usr/bin/env bash
# Runs a command in a headless GNOME Shell session on Wayland, as Debian's
# GNOME 43 has one: a home of its own, a private system bus (the shell's
# logind code needs one), a session bus with an unlocked login keyring,
# gnome-shell with its XWayland and gsd-media-keys. WAYLAND_DISPLAY, DISPLAY,
# XAUTHORITY, XDG_CURRENT_DESKTOP=GNOME and the session's HOME and XDG folders
# are set for the command; the portal backends are GNOME's alone. gsd-media-keys' keys work only once the shell has
# seen its bus name, which the command waits for (tests/e2e/gnome).
#   with_gnome_shell.sh command...
set -uo pipefail
# A test program only listing its tests needs no session.
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
if [ "${1:-}" != --inside ]; then
  tmp="$(mktemp -d)"
  chmod 700 "$tmp"
  mkdir -p -m 700 "$tmp/home" "$tmp/run"
  export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/home/.config"
  export XDG_DATA_HOME="$tmp/home/.local/share" XDG_CACHE_HOME="$tmp/home/.cache"
  export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland NO_AT_BRIDGE=1
  # The portal backends of a machine with GNOME alone, whatever else is
  # installed here.
  mkdir "$tmp/portals"
  for backend in gnome gnome-shell gnome-keyring gtk; do
    [ -e "/usr/share/xdg-desktop-portal/portals/$backend.portal" ] &&
      cp "/usr/share/xdg-desktop-portal/portals/$backend.portal" "$tmp/portals/"
  done
  export XDG_DESKTOP_PORTAL_DIR="$tmp/portals"
  unset DISPLAY WAYLAND_DISPLAY GDK_BACKEND DBUS_SESSION_BUS_ADDRESS XAUTHORITY
  dbus-daemon --session --address="unix:path=$tmp/system_bus" --nofork >"$tmp/system_bus.log" 2>&1 &
  system_bus=$!
  trap 'kill "$system_bus" 2>/dev/null; wait "$system_bus" 2>/dev/null; rm -rf "$tmp"' EXIT
  for _ in $(seq 400); do
    [ -S "$tmp/system_bus" ] && break
    sleep 0.025
  done
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/system_bus" GNOME_SESSION_DIR="$tmp"
  dbus-run-session -- "$0" --inside "$@"
  exit $?
fi
shift
tmp="$GNOME_SESSION_DIR"
unset GNOME_SESSION_DIR
gnome-keyring-daemon --unlock --components=secrets <<<"keyring-test" >/dev/null
gnome-shell --wayland --headless --virtual-monitor 1280x800 >"$tmp/shell.log" 2>&1 &
shell=$!
media_keys=
trap 'kill $media_keys "$shell" 2>/dev/null; wait $media_keys "$shell" 2>/dev/null' EXIT
has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
# The shell is up once mutter's remote desktop is on the bus; generous, as a
# loaded machine starts it slowly.
for _ in $(seq 1800); do
  has_owner org.gnome.Mutter.RemoteDesktop && break
  kill -0 "$shell" 2>/dev/null || { cat "$tmp/shell.log" >&2; exit 1; }
  sleep 0.05
done
display="$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$tmp/shell.log" | head -1)"
xwayland="$(pgrep -P "$shell" Xwayland | head -1)"
auth="$(tr '\0' '\n' <"/proc/$xwayland/cmdline" 2>/dev/null | sed -n '/^-auth$/{n;p}')"
if ! has_owner org.gnome.Mutter.RemoteDesktop || [ -z "$display" ] || [ -z "$auth" ]; then
  echo "with_gnome_shell.sh: the shell did not come up with its remote desktop and XWayland" >&2
  cat "$tmp/shell.log" >&2
  exit 1
fi
export DISPLAY="$display" XAUTHORITY="$auth" WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/wayland-0"
/usr/libexec/gsd-media-keys >"$tmp/media-keys.log" 2>&1 &
media_keys=$!
for _ in $(seq 1200); do
  has_owner org.gnome.SettingsDaemon.MediaKeys && break
  kill -0 "$media_keys" 2>/dev/null || { cat "$tmp/media-keys.log" >&2; exit 1; }
  sleep 0.05
done
export GNOME_SHELL_LOG="$tmp/shell.log" MEDIA_KEYS_LOG="$tmp/media-keys.log"
"$@"
