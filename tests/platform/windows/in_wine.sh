#!/usr/bin/env bash
# Runs Windows test programs under wine in a private, throw-away prefix that
# is made once per test run.
#   in_wine.sh --create STATE   make the prefix; STATE then holds its path
#   in_wine.sh --remove STATE   stop its wine server and delete it
#   in_wine.sh STATE PROGRAM [ARGS...]
set -euo pipefail

wine_program=/usr/lib/wine/wine64
[ -x "$wine_program" ] || wine_program="$(command -v wine)"
export WINEDEBUG=-all
# No Mono, Gecko or menu entries: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

case "${1:-}" in
  --create)
    state="$2"
    prefix="$(mktemp -d "${TMPDIR:-/tmp}/tallyjot-wine-XXXXXX")"
    export WINEPREFIX="$prefix"
    # Up until --remove, so that each program starts fast. It and the
    # services wineboot starts must not hold the caller's output open.
    wineserver -p </dev/null >/dev/null 2>&1
    # wineboot's exit status also counts the missing 32-bit half; the
    # user folders say whether the prefix is ready.
    wineboot -i </dev/null >/dev/null 2>&1 || true
    if [ ! -d "$prefix/drive_c/users" ]; then
      echo "wineboot did not make a prefix in $prefix" >&2
      rm -rf "$prefix"
      exit 1
    fi
    echo "$prefix" >"$state"
    exit 0
    ;;
  --remove)
    state="$2"
    [ -f "$state" ] || exit 0
    prefix="$(cat "$state")"
    rm -f "$state"
    case "$prefix" in */tallyjot-wine-*) ;; *) echo "not a test prefix: $prefix" >&2; exit 1 ;; esac
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
    rm -rf "$prefix"
    exit 0
    ;;
esac

state="$1"
shift
if [ ! -f "$state" ]; then
  echo "no wine prefix: run the wine_prefix_create test first (ctest makes it)" >&2
  exit 1
fi
export WINEPREFIX="$(cat "$state")"
exec "$wine_program" "$@"
