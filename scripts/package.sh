#!/usr/bin/env bash
# Builds the Debian package of the shipped program in build/package; the last
# line is the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node.sh
use_project_node "$PWD/.node"
build=build/package
# Optimised, and stripped when packed; the ci build is where warnings are
# errors.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYJOT_TESTS=OFF \
  -DTALLYJOT_AUTOMATION=OFF -DTALLYJOT_WERROR=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" >&2
rm -f "$build"/tallyjot_*.deb
(cd "$build" && cpack -G DEB >&2)
deb="$(ls "$PWD/$build"/tallyjot_*.deb)"
echo "$deb"
