#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine. Idempotent and
# non-interactive; run as root (or with sudo available).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git clang-format clang-tidy-19
  libasio-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libbrotli-dev brotli libpcre2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  webkit2gtk-driver xvfb xauth x11-utils xdotool imagemagick curl
  fonts-texgyre python3
  nodejs npm
  # bench/run.sh: /usr/bin/time for the reference's peak memory, bc for its arithmetic.
  time bc
  # The Windows cross build and its tests: mingw-w64 (POSIX threads), Wine, GoogleTest's sources.
  g++-mingw-w64-x86-64-posix wine64 googletest
)

# One query for all of them (one per package takes seconds on a loaded machine).
declare -A installed=()
while read -r name status; do
  [[ $status == "install ok installed" ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do [[ -n ${installed[$p]:-} ]] || missing+=("$p"); done
# Node and npm may come from outside Debian's packages; a working node/npm is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The page's modules: `npm ci` (about a minute) only when ui/node_modules is missing or was
# installed from another ui/package-lock.json than the one in the tree; the stamp inside
# node_modules holds the hash of the lock file it was installed from (`npm ci` removes it first).
if [[ -f ui/package-lock.json ]]; then
  stamp=ui/node_modules/.qs-package-lock.sha256
  lock_hash=$(sha256sum ui/package-lock.json | cut -d' ' -f1)
  if [[ -d ui/node_modules && -f $stamp && $(<"$stamp") == "$lock_hash" ]]; then
    echo "install-deps: ui/node_modules matches ui/package-lock.json; npm ci not needed"
  else
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
    echo "$lock_hash" >"$stamp"
  fi
fi
