#!/usr/bin/env bash
# with_display.sh ends what its command left behind: a process that left its
# parent and its session still holds the output open, and the caller reading
# it (as ctest does) would wait for it. The command's exit code comes through.
set -uo pipefail
with_display="$(dirname "$0")/with_display.sh"
failures=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got '$2', expected '$3'" >&2
    failures=$((failures + 1))
  fi
}

start=$(date +%s)
out="$(timeout 60 "$with_display" bash -c 'setsid sleep 40 & echo "$DISPLAY"; exit 3' 2>/dev/null)"
status=$?
check "the command's exit code" "$status" "3"
check "the reader is not held up" "$(( $(date +%s) - start < 20 ))" "1"
case "$out" in :[0-9]*) ;; *) check "the command ran on a display" "$out" ":N" ;; esac

[ "$failures" -eq 0 ] && echo "with_display: all cases pass"
exit "$failures"
