#!/usr/bin/env bash
# Runs the end-to-end tests of a build once more, as a user of their own
# (tallyjot-test), in a login session as a user has one: its own home, the
# session's limits (1024 open files) and file modes that apply to it, where
# root's shell may have other limits and passes every mode. Made once; root
# only.
#   scripts/e2e_as_user.sh BUILD_DIR [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "$1" && pwd)"
shift
user=tallyjot-test

if [ "$(id -u)" -ne 0 ]; then
  echo "$0: making and becoming the user $user needs root; as another user, run ctest yourself" >&2
  exit 1
fi
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --create-home --user-group --shell /bin/bash --comment "tallyjot end-to-end tests" "$user"
fi

# The build and the sources it uses (scripts and fixtures) must be readable
# to it: a checkout in root's home is not. It is given the right to pass
# through the folders above and to read the checkout, to itself alone.
as_user() { runuser -u "$user" -- "$@"; }
if ! as_user test -x "$build/src/app/tallyjot" -a -r "$PWD/tests/support/with_display.sh"; then
  if ! command -v setfacl >/dev/null; then
    echo "$0: $user cannot read $PWD; install acl (bash scripts/setup.sh test) or clone where other users may read" >&2
    exit 1
  fi
  # Only the folders it cannot pass: an entry of its own replaces what it
  # had as one of the others.
  dir="$PWD"
  while [ "$dir" != / ]; do
    dir="$(dirname "$dir")"
    as_user test -x "$dir" || setfacl -m "u:$user:x" "$dir"
  done
  setfacl -R -m "u:$user:rX" "$PWD"
fi

# ctest's own files go to a folder of the user's; the tests are the build's.
options=""
[ "$#" -gt 0 ] && options="$(printf '%q ' "$@")"
runuser -l "$user" -c "set -e
  dir=\"\$(mktemp -d)\"
  trap 'rm -rf \"\$dir\"' EXIT
  echo 'subdirs(\"$build\")' >\"\$dir/CTestTestfile.cmake\"
  ctest --test-dir \"\$dir\" -L e2e $options"
