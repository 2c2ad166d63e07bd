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
  # The Windows cross build and its tests: mingw-w64 (POSIX threads), Wine, GoogleTest's sources.
  g++-mingw-w64-x86-64-posix wine64 googletest
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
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

if [[ -f ui/package-lock.json ]]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
fi
