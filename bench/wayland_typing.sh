#!/usr/bin/env bash
# Letters typed right after a desktop-portal activation that reach the
# prompt, in a Wayland session (weston with XWayland and a keyboard seat; with
# "kwin", KWin with KDE's portal backend), from the ci build.
#   bench/wayland_typing.sh [kwin]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset ci -j3 --target wayland_typing_bench portal_standin fake_input_keys tallyjot >/dev/null
if [ "${1:-}" = kwin ]; then
  exec tests/support/with_display.sh --keyring tests/support/with_kwin.sh build/ci/tests/fake_input_keys \
    build/ci/bench/wayland_typing_bench
fi
exec tests/support/with_display.sh --keyring tests/support/with_weston.sh x11 \
  tests/support/with_portal.sh build/ci/tests/portal_standin build/ci/bench/wayland_typing_bench
