#!/usr/bin/env bash
# Builds the shipped program and starts it (under Xvfb when no display is set).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node.sh
use_project_node "$PWD/.node"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exe=build/release/src/app/tallyjot
if [ ! -x "$exe" ]; then
  echo "the desktop program is not built yet; the core library is at build/release/src" >&2
  exit 0
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "No display is set (DISPLAY and WAYLAND_DISPLAY are empty), so tallyjot cannot start: run this command in a desktop session, or set DISPLAY to a visible X server." >&2
    exit 1
  fi
  {
    echo "No display is set (DISPLAY and WAYLAND_DISPLAY are empty): tallyjot now runs"
    echo "inside an invisible virtual X server (xvfb-run), where no window or tray icon"
    echo "can be seen. It runs until you stop it with Ctrl+C. To see it, run this"
    echo "command in a desktop session, or set DISPLAY to a visible X server."
  } >&2
  exec xvfb-run -a "$exe"
fi
exec "$exe"
