# Sourced by the set-up, build and test scripts: the Node that builds and
# tests the pages. The one on PATH serves when Vite accepts it (20.19 or
# newer in 20, 22.12 or newer); otherwise the set-up brings the platform's
# Node binary from the npm registry into a folder of the project, and the
# scripts put that folder first on PATH.

node_release=22.24.0

# node_accepted VERSION (as `node --version` prints it, "v20.19.0")
node_accepted() {
  local v="${1#v}" major minor
  major="${v%%.*}"
  minor="${v#*.}"
  minor="${minor%%.*}"
  case "$major$minor" in *[!0-9]*|"") return 1 ;; esac
  [ "$major" -gt 22 ] || { [ "$major" -eq 22 ] && [ "$minor" -ge 12 ]; } ||
    { [ "$major" -eq 20 ] && [ "$minor" -ge 19 ]; }
}

# use_project_node FOLDER: puts the project's Node first on PATH when present.
use_project_node() {
  if [ -x "$1/bin/node" ]; then
    PATH="$1/bin:$PATH"
    export PATH
  fi
}

# ensure_node FOLDER: leaves a Node that Vite accepts first on PATH, fetching
# it into FOLDER when the one found is missing or too old.
ensure_node() {
  local folder="$1" found arch tmp
  use_project_node "$folder"
  found="$(node --version 2>/dev/null || true)"
  if node_accepted "$found"; then
    return 0
  fi
  case "$(uname -m)" in
    x86_64) arch=x64 ;;
    aarch64) arch=arm64 ;;
    *) echo "No Node for $(uname -m) on the npm registry; install Node 22.12 or newer." >&2; return 1 ;;
  esac
  echo "Node ${found:-(none)} is too old for the pages' build (Vite needs 20.19+ or 22.12+):" \
    "fetching node-linux-$arch@$node_release from the npm registry into $folder" >&2
  tmp="$(mktemp -d)"
  # npm prints the package's name on standard output and its errors on standard error.
  if ! (cd "$tmp" && npm pack --loglevel=error "node-linux-$arch@$node_release" >/dev/null); then
    rm -rf "$tmp"
    echo "Could not fetch node-linux-$arch@$node_release with npm (its error is above):" \
      "check the network and npm's registry ('npm config get registry'), then run the set-up again;" \
      "or install Node 22.12 or newer and put it first on PATH." >&2
    return 1
  fi
  rm -rf "$folder"
  mkdir -p "$folder"
  tar -xzf "$tmp"/node-linux-*.tgz -C "$folder" --strip-components=1
  chmod +x "$folder/bin/node"
  rm -rf "$tmp"
  use_project_node "$folder"
  node_accepted "$(node --version 2>/dev/null)"
}
