# Shell pieces shared by scripts/demo.sh and e2e/run.sh. Source it from the repository's root.
# Every process started here is appended to the array `pids`; `stop_started` ends them.

pids=()

stop_started() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}

port_is_free() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The build of the demo environment: the program built against a release store (and a crash
# ingest) on 127.0.0.1:<port>. The port is baked into the build, so the tree keeps the one it has
# while that port is free: QS_DEMO_PORT when set, else the tree's own, else 47810, else any free.
# The stand-in extension package downloads in an instant, so the demo waits for it 20 s at most
# rather than the product's 300 s (a road whose extension start fails reaches its end in time).
# QS_DEMO_SANITIZE=1 builds it with AddressSanitizer and UBSan (as the asan preset) into
# build-demo-asan/, so that the roads too can run on a sanitized program.
if [[ ${QS_DEMO_SANITIZE:-} == 1 ]]; then
  demo_build_dir=build-demo-asan
  demo_build_args=(-DCMAKE_BUILD_TYPE=Debug
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined")
else
  demo_build_dir=build-demo
  demo_build_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
# The demo build's settings as the scripts read them: qs_settings.json beside its generated header.
# The stand-in programs that the demo's program starts read it too.
demo_settings_file="$PWD/$demo_build_dir/include/qs_settings/qs_settings.json"
export QS_SETTINGS_JSON="$demo_settings_file"
# Where the stand-in programs, run as copies elsewhere, find the control reader they share.
export QS_STANDINS_DIR="$PWD/demo/standins"

# demo_setting <name>: one setting of the demo build.
demo_setting() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1], encoding="utf-8"))[sys.argv[2]])' \
    "$demo_settings_file" "$1"
}

demo_port() {
  if [[ -n ${QS_DEMO_PORT:-} ]]; then echo "$QS_DEMO_PORT"; return; fi
  local configured
  configured="$(python3 - "$demo_settings_file" 2>/dev/null <<'PY' || true
import json, sys, urllib.parse
url = urllib.parse.urlsplit(json.load(open(sys.argv[1], encoding="utf-8"))["QS_RELEASE_STORE_BASE_URL"])
if url.scheme == "http" and url.hostname == "127.0.0.1" and url.port:
    print(url.port)
PY
)"
  for candidate in $configured 47810; do
    if port_is_free "$candidate"; then echo "$candidate"; return; fi
  done
  free_port
}

build_demo() {
  local port="$1"
  cmake -S . -B "$demo_build_dir" -G Ninja "${demo_build_args[@]}" \
    -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF \
    -DQS_RELEASE_STORE_BASE_URL="http://127.0.0.1:${port}" \
    -DQS_SENTRY_DSN="http://0123456789abcdef0123456789abcdef@127.0.0.1:${port}/1" \
    -DQS_CCX_DOWNLOAD_WAIT_SECONDS=20 >/dev/null
  cmake --build "$demo_build_dir" --target quarro-studio-installer --parallel "${QS_BUILD_JOBS:-$(nproc)}"
}

# start_store <folder> <port> <work>: the release store, with its control and records in <work>,
# serving the release files under the demo build's own names.
start_store() {
  python3 demo/release_store/release_store.py --folder "$1" --port "$2" --settings "$demo_settings_file" \
    --control "$3/store-control.json" --requests "$3/store-requests.jsonl" --reports "$3/crash-reports.jsonl" &
  pids+=($!)
  for _ in $(seq 1 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $2), 1)" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "release store did not start on port $2" >&2
  return 1
}

# start_xvfb <log>: sets DISPLAY to a display that nobody held. The server never resets: by
# default it resets when its last client leaves, and a program connecting in that moment (the next
# road's, while the last one's web process is still going) is dropped before GTK can start.
start_xvfb() {
  local n display=""
  for n in $(seq 90 250); do
    if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=":$n"; break; fi
  done
  [[ -n "$display" ]] || { echo "no free X display" >&2; return 1; }
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$1" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
  export DISPLAY="$display"
  unset WAYLAND_DISPLAY
}

# start_webdriver <log>: sets webdriver_url and webdriver_pid. The program it starts inherits
# this shell's environment as it is now.
start_webdriver() {
  local port
  port="$(free_port)"
  WebKitWebDriver --port="$port" --host=local >"$1" 2>&1 &
  webdriver_pid=$!
  pids+=($webdriver_pid)
  webdriver_url="http://127.0.0.1:$port"
  for _ in $(seq 1 100); do
    python3 -c "import urllib.request as u; u.build_opener(u.ProxyHandler({})).open('$webdriver_url/status', timeout=1)" \
      2>/dev/null && return 0
    sleep 0.1
  done
  echo "WebKitWebDriver did not start" >&2
  return 1
}

# private_home <work>: HOME and the XDG folders of the programs started from now on live in
# <work>, and their proxies point at a closed loopback port, so that no request leaves the machine
# (127.0.0.1 and localhost are reached directly).
private_home() {
  mkdir -p "$1/home" "$1/data" "$1/config" "$1/cache"
  export HOME="$1/home" XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache" \
         http_proxy="http://127.0.0.1:9" https_proxy="http://127.0.0.1:9" HTTP_PROXY="http://127.0.0.1:9" \
         HTTPS_PROXY="http://127.0.0.1:9" no_proxy="127.0.0.1,localhost" NO_PROXY="127.0.0.1,localhost"
}
