#!/usr/bin/env bash
# Builds the shipped program and starts it (under Xvfb when no display is set).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exe=build/release/src/app/tallyjot
if [ ! -x "$exe" ]; then
  echo "the desktop program is not built yet; the core library is at build/release/src" >&2
  exit 0
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$exe"
fi
exec "$exe"
