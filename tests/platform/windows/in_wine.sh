#!/usr/bin/env bash
# Runs Windows test programs under wine in a private, throw-away prefix that
# is made once per test run, with a private X server for the programs that
# need a desktop (the notification area lives in wine's desktop window).
#   in_wine.sh --create STATE            make the prefix and the X server
#   in_wine.sh --remove STATE            stop and delete both
#   in_wine.sh STATE PROGRAM [ARGS...]   run headless
#   in_wine.sh --desktop STATE PROGRAM [ARGS...]  run on wine's desktop
set -euo pipefail

wine_program=/usr/lib/wine/wine64
[ -x "$wine_program" ] || wine_program="$(command -v wine)"
export WINEDEBUG=-all
# No Mono, Gecko or menu entries: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# STATE holds three lines: the prefix, the X display, the X server's pid.
read_state() {
  if [ ! -f "$1" ]; then
    echo "no wine prefix: run the wine_prefix_create test first (ctest makes it)" >&2
    exit 1
  fi
  { read -r prefix; read -r display; read -r xvfb_pid; } <"$1"
}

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
      WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
      rm -rf "$prefix"
      exit 1
    fi
    # Programs started with --desktop open wine's desktop window, which
    # holds the notification area.
    "$wine_program" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f </dev/null >/dev/null 2>&1
    display_file="$prefix/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$display_file" </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 600); do
      [ -s "$display_file" ] && break
      sleep 0.1
    done
    printf '%s\n:%s\n%s\n' "$prefix" "$(cat "$display_file")" "$xvfb_pid" >"$state"
    exit 0
    ;;
  --remove)
    state="$2"
    [ -f "$state" ] || exit 0
    read_state "$state"
    rm -f "$state"
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    case "$prefix" in */tallyjot-wine-*) ;; *) echo "not a test prefix: $prefix" >&2; exit 1 ;; esac
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
    rm -rf "$prefix"
    exit 0
    ;;
  --desktop)
    read_state "$2"
    shift 2
    export WINEPREFIX="$prefix" DISPLAY="$display"
    "$wine_program" reg add "HKCU\\Software\\Wine\\AppDefaults\\$(basename "$1")\\Explorer" /v Desktop /d Default /f \
      </dev/null >/dev/null 2>&1
    exec "$wine_program" "$@"
    ;;
esac

read_state "$1"
shift
export WINEPREFIX="$prefix"
exec "$wine_program" "$@"
