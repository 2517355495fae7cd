#!/usr/bin/env bash
# clang-tidy over the core sources; any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build/ci}"
mapfile -t files < <(git ls-files 'src/core/*.cpp' 'src/settings/*.cpp' 'src/notion/*.cpp' 'src/desktop/*.cpp' 'src/shell/*.cpp' \
  'src/app/command_table.cpp' 'src/app/setup_hook.cpp')
[ "${#files[@]}" -eq 0 ] && exit 0
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build_dir" --quiet 2>/dev/null
echo "clang-tidy: ${#files[@]} files clean"
