#!/usr/bin/env bash
# Installs what the project needs on Debian 12, skipping what is present.
#   scripts/setup.sh run    build and run the program
#   scripts/setup.sh test   build and run every test
set -euo pipefail
cd "$(dirname "$0")/.."

purpose="${1:-run}"

build_packages=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libayatana-appindicator3-dev libx11-dev libxi-dev
  nodejs npm fonts-noto-color-emoji
  at-spi2-core xvfb xauth
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev clang-format clang-tidy clang libclang-rt-14-dev llvm
  xdotool xclip x11-utils openbox xcompmgr webkit2gtk-driver dbus dbus-x11 gnome-keyring libsecret-tools
  chromium python3 openssl weston xwayland xdg-desktop-portal
  kwin-wayland xdg-desktop-portal-kde xdg-desktop-portal-gnome plasma-wayland-protocols libwayland-dev
  libwayland-bin libkf5service-bin libglib2.0-bin
  g++-mingw-w64-x86-64-posix wine wine64 acl
  mmdebstrap bubblewrap lintian appstream desktop-file-utils
  gnome-shell gnome-settings-daemon libglib2.0-bin python3-gi gir1.2-gtk-4.0
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils libfaketime
)

packages=("${build_packages[@]}")
if [ "$purpose" = test ]; then
  packages+=("${test_packages[@]}")
fi

# say_apt_lock_holder: one line when another process holds apt's or dpkg's
# lock, which apt-get then waits for.
say_apt_lock_holder() {
  local lock inode pid
  for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock; do
    inode="$(stat -c %i "$lock" 2>/dev/null)" || continue
    # /proc/locks: "1: POSIX ADVISORY WRITE PID MAJOR:MINOR:INODE START END"; waiters have "->" second.
    pid="$(awk -v inode="$inode" '$2 != "->" && $6 ~ (":" inode "$") { print $5; exit }' /proc/locks 2>/dev/null)"
    if [ -n "$pid" ]; then
      echo "Waiting for $lock, held by process $pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo unknown)): another apt or dpkg is at work (up to 15 minutes)."
      return 0
    fi
  done
}

lock_stamp() {
  cat web/package-lock.json
  echo "node $node_release npm $npm_release"
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Debian's Node and npm only fetch the pinned ones (scripts/node.sh): any npm
# will do, and none is needed once those are in .node/.
. scripts/node.sh
if pinned_toolchain_ok "$PWD/.node" || command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do
    case "$p" in nodejs|npm) ;; *) filtered+=("$p") ;; esac
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    # Asks for the password once here, so that a refusal comes before anything is done.
    if ! command -v sudo >/dev/null || ! sudo true; then
      echo "$0: installing ${#missing[@]} Debian packages needs root or a user who may use sudo:" \
        "run 'bash scripts/setup.sh $purpose' as root (su -), or have root run 'apt-get install sudo &&" \
        "adduser $(id -un) sudo' and log in again." >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  # Another apt or dpkg at work holds its locks: wait for them.
  apt_wait=(-o DPkg::Lock::Timeout=900)
  say_apt_lock_holder
  "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" update -qq
  say_apt_lock_holder
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# The pinned Node and npm in .node/ (Debian 12's own Node is 18, its npm 9).
ensure_node "$PWD/.node"

# Web packages, from the lock file, with the pinned npm; reinstalled only
# when the lock or that npm changed.
if [ -f web/package-lock.json ]; then
  stamp=web/node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s <(lock_stamp) "$stamp"; then
    (cd web && npm ci --no-audit --no-fund)
    lock_stamp >"$stamp"
  fi
fi
