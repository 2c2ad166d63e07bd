#!/usr/bin/env bash
# Builds the installer against the local demo environment and starts it: a release file store on
# 127.0.0.1 (which also prints the crash reports it receives) serving stand-in packages, and a
# demo home folder for the download folder. Closing the installer's window ends the demo.
#   QS_DEMO_PORT   port of the local release store (default 47810)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

port="${QS_DEMO_PORT:-47810}"
build=build-demo
store="http://127.0.0.1:${port}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF \
  -DQS_RELEASE_STORE_BASE_URL="$store" \
  -DQS_SENTRY_DSN="http://0123456789abcdef0123456789abcdef@127.0.0.1:${port}/1"
cmake --build "$build" --target quarro-studio-installer qs_demo_release_store

mkdir -p "$build/store" "$build/home/data" "$build/home/config"
"$build/demo/release_store/qs_demo_release_store" "$build/store" "$port" &
store_pid=$!
trap 'kill "$store_pid" 2>/dev/null || true' EXIT

export XDG_DATA_HOME="$PWD/$build/home/data" XDG_CONFIG_HOME="$PWD/$build/home/config"
"$build/quarro-studio-installer" "$@"
