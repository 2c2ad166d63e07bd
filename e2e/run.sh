#!/usr/bin/env bash
# End-to-end checks of the built program: starts its own Xvfb display and WebKitWebDriver, then
# drives the real window through WebDriver (e2e/driver.py). Needs a finished build.
#   QS_E2E_BUILD   the build tree whose program runs (default build; e.g. build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="$(realpath -m "${QS_E2E_BUILD:-build}")"
program="$build_dir/quarro-studio-installer"
[[ -x "$program" ]] || { echo "e2e: $program is missing; build first" >&2; exit 1; }
artifacts="$build_dir/e2e"

work="$(mktemp -d /tmp/qs-e2e-XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display number that nobody holds.
display=""
for n in $(seq 90 250); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=":$n"; break; fi
done
[[ -n "$display" ]] || { echo "e2e: no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port="$(free_port)"

# The program gets a home of its own, a local installer package instead of a download (so the
# download events come without any network) and a proxy on a closed loopback port, so that no
# request of the back end leaves the machine.
mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache"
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
head -c 200000 /dev/urandom >"$work/local-installer.exe"
export DISPLAY="$display" HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_CACHE_HOME="$work/cache" QS_LOCAL_INSTALLER_PATH="$work/local-installer.exe" \
       http_proxy="http://127.0.0.1:9" https_proxy="http://127.0.0.1:9" HTTP_PROXY="http://127.0.0.1:9" \
       HTTPS_PROXY="http://127.0.0.1:9" no_proxy="127.0.0.1,localhost" NO_PROXY="127.0.0.1,localhost"
unset WAYLAND_DISPLAY
# For a sanitized program (QS_E2E_BUILD=build-asan): the known false reports of the web engine's
# libraries stay quiet (tools/sanitizers/ubsan.supp), real ones print their stack.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}suppressions=$PWD/tools/sanitizers/ubsan.supp:print_stacktrace=1"

WebKitWebDriver --port="$port" --host=local >"$work/webdriver.log" 2>&1 &
driver_pid=$!
pids+=($driver_pid)
for _ in $(seq 1 50); do
  python3 -c "import urllib.request as u; u.build_opener(u.ProxyHandler({})).open('http://127.0.0.1:$port/status', timeout=1)" 2>/dev/null && break
  sleep 0.1
done

mkdir -p "$artifacts"
status=0
python3 e2e/driver.py --webdriver "http://127.0.0.1:$port" --program "$program" --driver-pid "$driver_pid" \
  --local-installer "$work/local-installer.exe" --opened-urls "$work/opened-urls.txt" --artifacts "$artifacts" || status=$?
python3 e2e/wizard.py --webdriver "http://127.0.0.1:$port" --program "$program" --driver-pid "$driver_pid" \
  --artifacts "$artifacts" || status=$?
python3 e2e/navigation.py --webdriver "http://127.0.0.1:$port" --program "$program" --driver-pid "$driver_pid" \
  --artifacts "$artifacts" || status=$?
if [[ $status -ne 0 ]]; then
  echo "--- WebKitWebDriver log ---" >&2
  tail -n 40 "$work/webdriver.log" >&2 || true
fi
exit $status
