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
)

packages=("${build_packages[@]}")
if [ "$purpose" = test ]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node and npm may come from outside Debian's packages; accept working ones.
if command -v node >/dev/null && command -v npm >/dev/null; then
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
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A Node new enough for the pages' build (Debian 12's own is 18).
. scripts/node.sh
ensure_node "$PWD/.node"

# Web packages, from the lock file; reinstalled only when it changed.
if [ -f web/package-lock.json ]; then
  stamp=web/node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s web/package-lock.json "$stamp"; then
    (cd web && npm ci --no-audit --no-fund)
    cp web/package-lock.json "$stamp"
  fi
fi
