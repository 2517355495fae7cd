#!/usr/bin/env bash
# `cmake --install` of a build into a temporary prefix: every file where a
# desktop looks for it, the desktop entry and the metainfo as Debian's
# validators read them, the copyright file with the licence's text.
#   install_layout_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build="$1"
source="$2"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install" >&2; exit 1; }

expected=(bin/tallyjot share/applications/dev.tallyjot.app.desktop
  share/metainfo/dev.tallyjot.app.metainfo.xml share/man/man1/tallyjot.1.gz
  share/doc/tallyjot/copyright share/doc/tallyjot/changelog.gz
  share/icons/hicolor/scalable/apps/dev.tallyjot.app.svg
  share/icons/hicolor/symbolic/apps/dev.tallyjot.app-symbolic.svg)
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/dev.tallyjot.app.png")
done
for f in "${expected[@]}"; do [ -f "$prefix/$f" ] || fail "missing $f"; done
[ -x "$prefix/bin/tallyjot" ] || fail "bin/tallyjot is not executable"
# Each PNG is as large as its folder says.
for size in 16 22 24 32 48 64 128 256 512; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/dev.tallyjot.app.png"
  dims="$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')"
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done

entry="$prefix/share/applications/dev.tallyjot.app.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/dev.tallyjot.app.metainfo.xml" ||
  fail "appstreamcli validate"
for line in "Exec=tallyjot" "TryExec=tallyjot" "Icon=dev.tallyjot.app" \
  "StartupWMClass=dev.tallyjot.app" "Exec=tallyjot --quick-add" "Exec=tallyjot --settings" \
  "Name[de]=Zu tallyjot hinzufügen" "Name[de]=Einstellungen"; do
  grep -qxF "$line" "$entry" || fail "the desktop entry lacks '$line'"
done

# The Expat stanza holds LICENSE line by line (blank lines as " .").
stanza="$(awk '/^License: Expat$/ {n++} n == 2 && /^License: Expat$/ {on = 1; next}
  on && /^License:/ {exit} on && NF {print}' "$prefix/share/doc/tallyjot/copyright")"
want="$(sed 's/^$/./; s/^/ /' "$source/LICENSE")"
[ "$stanza" = "$want" ] || fail "the copyright file's Expat text differs from LICENSE"
zcat "$prefix/share/man/man1/tallyjot.1.gz" | grep -q '^\.TH TALLYJOT 1' || fail "the manual page"

[ "$failures" -eq 0 ] && echo "install layout: all checks pass"
exit "$failures"
