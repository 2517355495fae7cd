#!/usr/bin/env bash
# Builds the optimised program with its benchmarks and prints every figure of
# where the user waits beside its floor, from one run under a private X
# server and D-Bus session.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
exec tests/support/with_display.sh build/bench/bench/quick_add_bench "$@"
