#!/usr/bin/env bash
# The Debian package as a user meets it: lintian, the desktop entry and the
# metainfo validated, then installed with apt into a fresh Debian 12 root
# (mmdebstrap, the 'important' set), started from PATH under a virtual
# display, and purged again.
#   package_test.sh PACKAGE.deb
# The fresh root is cached as a tarball under $TALLYJOT_CACHE
# (~/.cache/tallyjot), one a day, and so are the Debian packages apt fetches.
# Needs root (chroot and apt in the root).
set -uo pipefail
deb="$(realpath "$1")"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the package test installs into a Debian root and needs root" >&2
  exit 77
fi

echo "-- lintian"
lintian_out="$(lintian --tag-display-limit 0 --display-info "$deb" 2>&1)"
echo "$lintian_out"
if echo "$lintian_out" | grep -q '^E: '; then fail "lintian reports errors"; fi

work="$(mktemp -d)"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
dpkg-deb -x "$deb" "$work/content"
echo "-- desktop-file-validate, appstreamcli validate"
desktop-file-validate "$work/content/usr/share/applications/dev.tallyjot.app.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic --explain \
  "$work/content/usr/share/metainfo/dev.tallyjot.app.metainfo.xml" || fail "appstreamcli validate"

# The fresh root, cached per day and package list.
tools=(xvfb xauth dbus dbus-x11 x11-utils xdotool)
cache="${TALLYJOT_CACHE:-$HOME/.cache/tallyjot}"
mkdir -p "$cache/archives/partial"
key="$(date -u +%Y%m%d)-$(echo "${tools[*]}" | sha256sum | cut -c1-12)"
tarball="$cache/debian12-important-$key.tar"
if [ ! -f "$tarball" ]; then
  echo "-- making a fresh Debian 12 root ($tarball)"
  rm -f "$cache"/debian12-important-*.tar
  mmdebstrap --quiet --variant=important --include="$(IFS=,; echo "${tools[*]}")" \
    bookworm "${tarball%.tar}.part.tar" || { echo "FAIL: mmdebstrap" >&2; exit 1; }
  mv "${tarball%.tar}.part.tar" "$tarball"
fi
root="$work/root"
mkdir "$root"
tar -xf "$tarball" -C "$root"
cp "$deb" "$root/tmp/"
inside() {
  bwrap --bind "$root" / --dev /dev --proc /proc --tmpfs /run --tmpfs /dev/shm \
    --ro-bind /etc/resolv.conf /etc/resolv.conf --bind "$cache/archives" /var/cache/apt/archives \
    --unshare-pid --die-with-parent --setenv HOME /root --setenv LANG C.UTF-8 \
    --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    --unsetenv DISPLAY --unsetenv WAYLAND_DISPLAY --unsetenv DBUS_SESSION_BUS_ADDRESS \
    --unsetenv XDG_RUNTIME_DIR -- "$@"
}

echo "-- apt install"
inside apt-get update -qq || fail "apt-get update"
# xwd, to read the window's pixels
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends x11-apps \
  >/dev/null 2>&1 || fail "apt-get install x11-apps"
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; }
files="$(inside dpkg -L tallyjot)"

echo "-- tallyjot --version from PATH"
version="$(inside timeout 60 tallyjot --version 2>"$work/version.err" </dev/null)"
expected="tallyjot $(dpkg-deb -f "$deb" Version)"
[ "$version" = "$expected" ] || fail "tallyjot --version printed '$version', expected '$expected'"

echo "-- the program from PATH under a virtual display"
cat >"$root/tmp/start.sh" <<'INNER'
#!/bin/sh
# The first start runs on; a second one shows its settings window.
cd /root
tallyjot >/tmp/first.log 2>&1 &
for i in $(seq 600); do grep -q "System tray created\|No system tray host" /tmp/first.log && break; sleep 0.1; done
tallyjot >/tmp/second.log 2>&1
window=""
for i in $(seq 600); do
  window="$(xdotool search --onlyvisible --class dev.tallyjot.app 2>/dev/null | head -1)"
  [ -n "$window" ] && break
  sleep 0.1
done
echo "window=$window"
[ -n "$window" ] || exit 1
xprop -id "$window" WM_CLASS
xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' '
echo
# The page has drawn once the window shows many colours (an empty view shows
# one or two): the pixels after xwd's header and colour table.
colours=0
for i in $(seq 300); do
  xwd -id "$window" -silent >/tmp/window.xwd 2>/dev/null
  set -- $(od -An -tu1 -N80 -j0 /tmp/window.xwd | tr -s ' \n' ' ')
  header=$(( ($1 << 24) + ($2 << 16) + ($3 << 8) + $4 ))
  shift 76
  ncolours=$(( ($1 << 24) + ($2 << 16) + ($3 << 8) + $4 ))
  colours="$(tail -c +$((header + ncolours * 12 + 1)) /tmp/window.xwd | od -An -v -tx4 -w4 | sort -u | wc -l)"
  [ "$colours" -gt 20 ] && break
  sleep 0.2
done
echo "colours=$colours"
INNER
chmod +x "$root/tmp/start.sh"
out="$(inside timeout 180 xvfb-run -a dbus-run-session -- /tmp/start.sh 2>&1)"
echo "$out"
grep -q 'WM_CLASS(STRING) = "dev.tallyjot.app", "dev.tallyjot.app"' <<<"$out" ||
  fail "the settings window's class is not the desktop entry's StartupWMClass"
# The built-in icon is 16 x 16 only.
grep -q 'Icon (64 x 64)' <<<"$out" || fail "the window's icon is not the installed theme's"
colours="$(grep -o 'colours=[0-9]*' <<<"$out" | cut -d= -f2)"
[ "${colours:-0}" -gt 20 ] || fail "the settings window shows no page (${colours:-0} colours)"
grep -q "showing the settings window" "$root/tmp/first.log" ||
  fail "the second start did not reach the first"
echo "--- the first start's log"
cat "$root/tmp/first.log"

echo "-- apt purge"
inside env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tallyjot >/dev/null 2>&1 ||
  fail "apt-get purge"
left=0
while IFS= read -r path; do
  [ -n "$path" ] && [ "$path" != "/." ] || continue
  if [ -d "$root$path" ] && [ ! -L "$root$path" ]; then
    # a folder stays only when another package owns it
    inside dpkg -S "$path" >/dev/null 2>&1 && continue
  elif [ ! -e "$root$path" ] && [ ! -L "$root$path" ]; then
    continue
  fi
  echo "left behind: $path" >&2
  left=$((left + 1))
done <<<"$files"
[ "$left" -eq 0 ] || fail "$left files of the package are left after apt purge"
inside dpkg -s tallyjot >/dev/null 2>&1 && fail "dpkg still knows the package after apt purge"

[ "$failures" -eq 0 ] && echo "package: all checks pass"
exit "$failures"
