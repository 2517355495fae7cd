#!/usr/bin/env bash
# One of the README's two commands, run the way a new user runs it: in a
# fresh Debian 12 root (mmdebstrap, the 'important' set, plus sudo), on a
# clean clone of this checkout's HEAD, as root or as a user with sudo rights.
#   fresh_root_road.sh run|test root|sudo [ROOT_DIR]
# 'run' stops the program once it says it is ready; 'test' runs every test.
# Prints the command's own closing lines and its time. Needs root; takes
# long (the whole set-up and build), so no test suite runs it.
set -uo pipefail
mode="$1"
who="$2"
here="$(cd "$(dirname "$0")/../.." && pwd)"
root="${3:-$(mktemp -d /var/tmp/tallyjot-root.XXXXXX)}"
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: needs root (mmdebstrap and chroot)" >&2
  exit 77
fi
case "$mode" in run | test) ;; *) echo "$0: mode is run or test" >&2; exit 2 ;; esac
case "$who" in root | sudo) ;; *) echo "$0: who is root or sudo" >&2; exit 2 ;; esac

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ ! -x "$root/usr/bin/apt-get" ]; then
  echo "-- a fresh Debian 12 root in $root"
  mmdebstrap --quiet --variant=important --include=sudo,ca-certificates bookworm "$root" || exit 1
fi
for m in sys dev dev/pts; do
  mount --bind "/$m" "$root/$m" && mounted+=("$root/$m")
done
mount -t tmpfs tmpfs "$root/run" && mounted+=("$root/run")
mount -t tmpfs tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A machine whose egress runs through a proxy of its own trusts that proxy's
# authority: so does its fresh root.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null
fi

home=/root
if [ "$who" = sudo ]; then
  chroot "$root" id dev >/dev/null 2>&1 || chroot "$root" useradd -m -s /bin/bash -G sudo dev
  echo 'dev ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/dev"
  home=/home/dev
fi
rm -rf "$root$home/tallyjot"
git clone -q "$here" "$root$home/tallyjot"
[ "$who" = sudo ] && chroot "$root" chown -R dev:dev "$home/tallyjot"

if [ "$mode" = test ]; then
  command='bash scripts/setup.sh test && bash scripts/test.sh'
else
  # The program runs until it is stopped: stop it once it is up.
  command='bash scripts/setup.sh run && { bash scripts/run.sh >run.log 2>&1 & up="Setup not completed yet. Opening settings window"; for i in $(seq 3600); do grep -q "$up" run.log && break; sleep 1; done; sleep 5; alive=0; pgrep -x tallyjot >/dev/null && alive=1; pkill -x tallyjot; wait; cat run.log; [ "$alive" = 1 ] && grep -q "$up" run.log; }'
fi
inner="${NODE_EXTRA_CA_CERTS:+export NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS; }cd ~/tallyjot && SECONDS=0 && { $command; }; status=\$?; echo \"== fresh root, $mode as $who: exit \$status after \$((SECONDS / 60))m \$((SECONDS % 60))s\"; exit \$status"
run_as=(/bin/bash -lc "$inner")
[ "$who" = sudo ] && run_as=(/bin/su - dev -c "$inner")
env -i TERM=dumb LANG=C.UTF-8 HOME="$home" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  unshare --pid --fork --mount --mount-proc="$root/proc" chroot "$root" "${run_as[@]}"
