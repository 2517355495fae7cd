#!/usr/bin/env bash
# Letters typed right after a desktop-portal activation that reach the
# prompt, in a Wayland session (weston with XWayland and a keyboard seat),
# from the ci build.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset ci -j3 --target wayland_typing_bench portal_standin tallyjot >/dev/null
exec tests/support/with_display.sh --keyring tests/support/with_weston.sh x11 \
  tests/support/with_portal.sh build/ci/tests/portal_standin build/ci/bench/wayland_typing_bench
