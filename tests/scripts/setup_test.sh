#!/usr/bin/env bash
# The set-up as a user who cannot install packages: one line says what is
# needed and what to run, before apt is asked anything. Stand-ins for
# dpkg-query (nothing installed), id, sudo and apt-get on a PATH of their own.
set -uo pipefail
setup="$(cd "$(dirname "$0")/../../scripts" && pwd)/setup.sh"
failures=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got '$2', expected '$3'" >&2
    failures=$((failures + 1))
  fi
}

# sudo: absent, refusing (as for a user outside the sudo group), or allowed.
for sudo in absent refusing allowed; do
  tmp="$(mktemp -d)"
  mkdir "$tmp/bin"
  for tool in bash dirname grep cat; do ln -s "$(command -v "$tool")" "$tmp/bin/$tool"; done
  printf '#!/bin/sh\nexit 1\n' >"$tmp/bin/dpkg-query"
  printf '#!/bin/sh\ncase "$1" in -u) echo 1000 ;; -un) echo alice ;; esac\n' >"$tmp/bin/id"
  printf '#!/bin/sh\necho "apt-get $*" >>"%s/asked"\n' "$tmp" >"$tmp/bin/apt-get"
  case "$sudo" in
    refusing) printf '#!/bin/sh\necho "Sorry, user alice may not run sudo on host." >&2\nexit 1\n' >"$tmp/bin/sudo" ;;
    allowed) printf '#!/bin/sh\n[ "$1" = true ] && exit 0\nexec "$@"\n' >"$tmp/bin/sudo" ;;
  esac
  chmod +x "$tmp/bin"/*
  PATH="$tmp/bin" bash "$setup" test >"$tmp/stdout" 2>"$tmp/stderr"
  status=$?
  hint="$(grep -c "needs root or a user who may use sudo: run 'bash scripts/setup.sh test' as root" "$tmp/stderr")"
  if [ "$sudo" = allowed ]; then
    check "with sudo: no hint" "$hint" "0"
    check "with sudo: apt is asked through sudo" "$(head -1 "$tmp/asked" 2>/dev/null)" "apt-get -o DPkg::Lock::Timeout=900 update -qq"
  else
    check "sudo $sudo: fails" "$status" "1"
    check "sudo $sudo: one line says what to do" "$hint" "1"
    check "sudo $sudo: the line names the user" "$(grep -c "adduser alice sudo" "$tmp/stderr")" "1"
    check "sudo $sudo: nothing is installed" "$(cat "$tmp/asked" 2>/dev/null)" ""
    check "sudo $sudo: nothing else is printed" "$(cat "$tmp/stdout")" ""
  fi
  rm -rf "$tmp"
done

[ "$failures" -eq 0 ] && echo "set-up without sudo: all cases pass"
exit "$failures"
