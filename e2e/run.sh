#!/usr/bin/env bash
# End-to-end checks of the built program: starts its own Xvfb display and WebKitWebDriver, then
# drives the real window through WebDriver.
#   e2e/driver.py  the shell's checks, on the default build (build/) with a local package
#   e2e/roads.py   the roads of an installation, on the demo build (built here when needed)
#                  against the local release store and the stand-in programs
# Screenshots land in <build>/e2e/. Arguments are handed to roads.py (for example --only picker).
#   QS_E2E_BUILD   the build tree whose program the shell's checks run (default build; e.g. build-asan)
#   QS_DEMO_SANITIZE=1  the roads' program built with the sanitizers too (e2e/lib.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source e2e/lib.sh

build_dir="$(realpath -m "${QS_E2E_BUILD:-build}")"
program="$build_dir/quarro-studio-installer"
[[ -x "$program" ]] || { echo "e2e: $program is missing; build first" >&2; exit 1; }
artifacts="$build_dir/e2e"

work="$(mktemp -d /tmp/qs-e2e-XXXXXX)"
cleanup() {
  stop_started
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

store_port="$(demo_port)"
build_demo "$store_port" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
demo_program="$PWD/$demo_build_dir/quarro-studio-installer"
identifier="$(demo_setting QS_APP_IDENTIFIER)"

start_xvfb "$work/xvfb.log"

# The program gets a home of its own and a proxy on a closed loopback port, so that no request of
# the back end leaves the machine; the release store on 127.0.0.1 is reached directly.
private_home "$work"
mkdir -p "$work/records" "$work/store"
# The system's default handler of web addresses is a small script that records what it was given.
mkdir -p "$work/data/applications"
cat >"$work/open-url.sh" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened-urls.txt"
SCRIPT
chmod +x "$work/open-url.sh"
cat >"$work/data/applications/qs-e2e-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=e2e browser
Exec=$work/open-url.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;
NoDisplay=true
DESKTOP
cat >"$work/config/mimeapps.list" <<MIME
[Default Applications]
x-scheme-handler/http=qs-e2e-browser.desktop
x-scheme-handler/https=qs-e2e-browser.desktop
x-scheme-handler/mailto=qs-e2e-browser.desktop
MIME
export QS_STANDIN_CONTROL="$work/standin-control.json" QS_STANDIN_RECORD_DIR="$work/records"
# For a sanitized program (QS_E2E_BUILD=build-asan): the known false reports of the web engine's
# libraries stay quiet (tools/sanitizers/ubsan.supp), real ones print their stack.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}suppressions=$PWD/tools/sanitizers/ubsan.supp:print_stacktrace=1"

python3 e2e/environment.py prepare --store "$work/store" --data-home "$work/data"
start_store "$work/store" "$store_port" "$work" >"$work/store.log"

rm -rf "$artifacts"
mkdir -p "$artifacts"
status=0

# The shell's checks take the installer from a local file (no release store involved).
head -c 200000 /dev/urandom >"$work/local-installer.exe"
QS_LOCAL_INSTALLER_PATH="$work/local-installer.exe" start_webdriver "$work/webdriver-shell.log"
python3 e2e/driver.py --webdriver "$webdriver_url" --program "$program" --driver-pid "$webdriver_pid" \
  --local-installer "$work/local-installer.exe" --opened-urls "$work/opened-urls.txt" --artifacts "$artifacts" \
  || status=$?
python3 e2e/navigation.py --webdriver "$webdriver_url" --program "$program" --driver-pid "$webdriver_pid" \
  --artifacts "$artifacts" || status=$?
kill "$webdriver_pid" 2>/dev/null || true
rm -f "$work/opened-urls.txt"

start_webdriver "$work/webdriver.log"
python3 e2e/roads.py --webdriver "$webdriver_url" --program "$demo_program" --driver-pid "$webdriver_pid" \
  --artifacts "$artifacts" --work "$work" --identifier "$identifier" \
  --store-url "http://127.0.0.1:$store_port" --opened-urls "$work/opened-urls.txt" "$@" || status=$?

if [[ $status -ne 0 ]]; then
  echo "--- WebKitWebDriver log ---" >&2
  tail -n 40 "$work/webdriver.log" "$work/webdriver-shell.log" >&2 || true
  echo "--- release store ---" >&2
  tail -n 20 "$work/store.log" >&2 || true
fi
exit $status
