#!/usr/bin/env bash
# Runs a command in a KDE Plasma Wayland session: KWin (virtual output, with
# XWayland; it also serves kglobalaccel's shortcuts), Debian's KDE portal
# backend under the real portal frontend, WAYLAND_DISPLAY and DISPLAY set.
# The D-Bus session is the caller's. KWin grants its fake-input protocol to
# FAKE_INPUT (a program of the test's own) through a desktop file.
#   with_kwin.sh FAKE_INPUT command...
# The command finds FAKE_INPUT in TALLYJOT_TEST_FAKE_INPUT and KDE's stored
# shortcuts in TALLYJOT_TEST_KDE_SHORTCUTS.
set -uo pipefail
fake_input="$1"
shift
tmp="$(mktemp -d)"
chmod 700 "$tmp"
mkdir -p -m 1777 /tmp/.X11-unix 2>/dev/null || true
# The installed binary carries a file capability that is refused here; a copy
# has none.
cp /usr/bin/kwin_wayland "$tmp/kwin_wayland"
export XDG_RUNTIME_DIR="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
export XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME"
printf '[Desktop Entry]\nType=Application\nName=tallyjot test keys\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
  "$fake_input" >"$XDG_DATA_HOME/applications/tallyjot-test-keys.desktop"
kbuildsycoca5 --noincremental >"$tmp/sycoca.log" 2>&1
portals="$tmp/portals"
mkdir -p "$portals"
cp /usr/share/xdg-desktop-portal/portals/kde.portal "$portals/" || exit 1
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland XDG_DESKTOP_PORTAL_DIR="$portals"
export TALLYJOT_TEST_FAKE_INPUT="$fake_input"
export TALLYJOT_TEST_KDE_SHORTCUTS="$XDG_CONFIG_HOME/kglobalshortcutsrc"
unset GDK_BACKEND QT_QPA_PLATFORM

# KWin starts the session script with its WAYLAND_DISPLAY and DISPLAY and
# ends with it.
cat >"$tmp/session.sh" <<'SESSION'
#!/usr/bin/env bash
tmp="$1"
parent="$2"
# KWin keeps its children's output: the caller's own.
exec >"/proc/$parent/fd/1" 2>"/proc/$parent/fd/2"
# By its path, for programs with their own XDG_RUNTIME_DIR.
export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
  XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DESKTOP_PORTAL_DIR 2>/dev/null
/usr/libexec/xdg-desktop-portal --replace >"$tmp/portal.log" 2>&1 &
for _ in $(seq 400); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop 2>/dev/null |
    grep -q 'boolean true' && break
  sleep 0.025
done
eval "$(cat "$tmp/command")"
echo $? >"$tmp/rc"
kill %1 2>/dev/null
SESSION
chmod +x "$tmp/session.sh"
# KWin splits its session command at spaces: the command itself goes by file.
printf '%q ' "$@" >"$tmp/command"
"$tmp/kwin_wayland" --virtual --xwayland --socket wayland-kwin --width 1280 --height 1024 \
  --exit-with-session "$tmp/session.sh $tmp $$" >"$tmp/kwin.log" 2>&1
status="$(cat "$tmp/rc" 2>/dev/null)"
if [ -z "$status" ]; then
  echo "with_kwin.sh: the session did not run to its end" >&2
  cat "$tmp/kwin.log" >&2
  status=1
fi
# The document portal mounts a folder in the runtime folder.
fusermount3 -u -z "$tmp/doc" 2>/dev/null
rm -rf "$tmp"
exit "$status"
