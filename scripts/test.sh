#!/usr/bin/env bash
# Checks the C++ formatting, then builds and runs every test: the unit and
# end-to-end tests, the unit tests again under ASan and UBSan, the Windows
# build with its tests under wine, each fuzz target briefly, clang-tidy over
# the core, the Debian package in a fresh Debian 12 root, and the web tests.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node.sh
use_project_node "$PWD/.node"
jobs="$(nproc)"

# stage NAME: ends the running stage and starts NAME; each one's duration and
# the total are printed at the end, whether the run passes or not.
stage_names=()
stage_seconds=()
stage() {
  [ "${#stage_names[@]}" -gt 0 ] && stage_seconds+=($((SECONDS - stage_start)))
  stage_names+=("$1")
  stage_start=$SECONDS
  echo "== $1"
}
stage_report() {
  local status=$? i
  [ "${#stage_names[@]}" -gt 0 ] || return 0
  stage_seconds+=($((SECONDS - stage_start)))
  echo "== durations ($(nproc) cores)"
  for i in "${!stage_names[@]}"; do
    printf '%4dm %02ds  %s\n' $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60)) "${stage_names[i]}"
  done
  printf '%4dm %02ds  total%s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$([ "$status" -eq 0 ] || echo ", failed in: ${stage_names[-1]}")"
}
trap stage_report EXIT

stage "pinned Node and npm; the lock file in a clean copy of web/"
require_pinned_toolchain "$PWD/.node"
check_lock web

stage "C++ formatting (.clang-format)"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.hpp' '*.h'
else # a tarball
  find src tests bench fuzz tools \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0
fi | xargs -0 clang-format --dry-run --Werror

stage "build (warnings as errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"

# Root passes every file mode and its shell may allow more open files than a
# user's session: run as root, the end-to-end tests run as a user made for
# them instead, the other tests as root. A test on a real desktop that fails
# is run once more before the run counts it as failed.
if [ "$(id -u)" -eq 0 ]; then
  stage "tests (end-to-end tests apart)"
  ctest --preset ci -j "$jobs" -LE e2e
  stage "end-to-end tests as the user tallyjot-test"
  scripts/e2e_as_user.sh build/ci -j "$jobs" --repeat until-pass:2
else
  stage "tests"
  ctest --preset ci -j "$jobs" --repeat until-pass:2
fi

stage "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset sanitize -j "$jobs"

stage "Windows build (mingw-w64); its platform tests under wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows

stage "fuzz targets, a few seconds each"
scripts/fuzz.sh short

stage "clang-tidy over the core"
scripts/tidy.sh build/ci

stage "the Debian package, installed into a fresh Debian 12 root"
tests/package/package_test.sh "$(scripts/package.sh | tail -1)" || [ $? -eq 77 ] # 77: not root

if [ -f web/package.json ] && grep -q '"test"' web/package.json; then
  stage "web tests"
  (cd web && npm run --silent typecheck && npm run --silent lint && npm test --silent)
fi
