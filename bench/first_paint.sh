#!/usr/bin/env bash
# Measures the first contentful paint of the installer's window against the bare MiniBrowser of
# WebKitGTK on a minimal local page, every program started through WebKitWebDriver on a display of
# its own (Xvfb), in turns, QS_BENCH_ROUNDS rounds (default 5); prints each run and the medians.
# Usage: bench/first_paint.sh [build-dir-or-program ...] (default: build). Several builds are
# measured in the same run, e.g. a tree before and after a change. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source e2e/lib.sh

rounds="${QS_BENCH_ROUNDS:-5}"
minibrowser="${QS_MINIBROWSER:-/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser}"
[[ -x "$minibrowser" ]] || { echo "first_paint: no MiniBrowser at $minibrowser" >&2; exit 1; }
programs=()
for subject in "${@:-build}"; do
  program="$(realpath -m "$subject")"
  [[ -d "$program" ]] && program="$program/quarro-studio-installer"
  [[ -x "$program" ]] || { echo "first_paint: $program is missing; build first" >&2; exit 1; }
  programs+=(--program "$(basename "$subject")=$program")
done

work="$(mktemp -d /tmp/qs-bench-paint-XXXXXX)"
cleanup() {
  stop_started
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb "$work/xvfb.log"
private_home "$work"
# The page starts the installer download as it loads: a local package keeps it off the network.
head -c 200000 /dev/urandom >"$work/local-installer.exe"
export QS_LOCAL_INSTALLER_PATH="$work/local-installer.exe"
start_webdriver "$work/webdriver.log"
python3 bench/first_paint.py --webdriver "$webdriver_url" --driver-pid "$webdriver_pid" \
  "${programs[@]}" --minibrowser "$minibrowser" --work "$work" --rounds "$rounds"
