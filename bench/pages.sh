#!/usr/bin/env bash
# Keystrokes and large workspaces in the pages, from the optimised program
# that WebKitWebDriver may drive (bench-driven preset), under a private X
# server and D-Bus session.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench-driven >/dev/null
cmake --build --preset bench-driven -j "${JOBS:-$(nproc)}"
exec tests/support/with_display.sh build/bench-driven/bench/page_bench "$@"
