#!/usr/bin/env bash
# Runs a command in a Wayland session: weston with XWayland, WAYLAND_DISPLAY
# and DISPLAY (the XWayland server) set, as a GNOME or KDE Wayland session
# has them. The D-Bus session is the caller's.
#   with_weston.sh headless|x11 command...
# headless: weston's headless backend (no input devices). x11: weston as a
# window of the caller's X server, whose keyboard is weston's seat; the
# caller's display stays in OUTER_DISPLAY (xdotool types there).
set -uo pipefail
backend="$1"
shift
tmp="$(mktemp -d)"
chmod 700 "$tmp"
mkdir -p -m 1777 /tmp/.X11-unix 2>/dev/null || true
printf '[core]\nidle-time=0\n[shell]\nlocking=false\npanel-position=none\n[input-method]\npath=\n' >"$tmp/weston.ini"
XDG_RUNTIME_DIR="$tmp" weston --config="$tmp/weston.ini" --backend="$backend-backend.so" --xwayland \
  --socket=wayland-test --width=1280 --height=1024 >"$tmp/weston.log" 2>&1 &
weston=$!
trap 'kill "$weston" 2>/dev/null; wait "$weston" 2>/dev/null; rm -rf "$tmp"' EXIT
display=
for _ in $(seq 2400); do
  display="$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$tmp/weston.log")"
  [ -n "$display" ] && [ -S "$tmp/wayland-test" ] && break
  kill -0 "$weston" 2>/dev/null || { cat "$tmp/weston.log" >&2; exit 1; }
  sleep 0.025
done
if [ -z "$display" ]; then
  echo "with_weston.sh: weston brought up no XWayland server" >&2
  cat "$tmp/weston.log" >&2
  exit 1
fi
export OUTER_DISPLAY="${DISPLAY:-}"
export WAYLAND_DISPLAY="$tmp/wayland-test" DISPLAY="$display" XDG_SESSION_TYPE=wayland
unset GDK_BACKEND
"$@"
