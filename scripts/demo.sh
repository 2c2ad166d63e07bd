#!/usr/bin/env bash
# Builds the installer against the local demo environment and starts it:
#   - a release file store on 127.0.0.1 serving the version text, the stand-in full installer and
#     extension package with their MD5 texts, which also prints the crash reports it receives;
#   - a demo home (build-demo/home/) holding the download folder and the demo's Windows drives,
#     with the stand-in Adobe agent in place.
# With a display the window opens; closing it (or Ctrl+C) ends the demo and everything it started.
#   --headless   no display needed: runs the same demo under Xvfb, walks the wizard from welcome to
#                completion by itself, saves a screenshot of every page and prints a summary.
#   QS_DEMO_PORT port of the local release store (default: the demo build's own, else 47810)
set -euo pipefail
cd "$(dirname "$0")/.."

headless=false
program_args=()
for arg in "$@"; do
  case "$arg" in
    --headless) headless=true ;;
    -h | --help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) program_args+=("$arg") ;;
  esac
done

if ! $headless && [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  cat >&2 <<'TEXT'
demo: the installer is a desktop window and needs a display, but none is set (DISPLAY and
WAYLAND_DISPLAY are empty). Run it on a desktop, or run the demo without a display:

    scripts/demo.sh --headless

which starts the same demo on a virtual display, walks the wizard from welcome to completion
by itself and saves a screenshot of every page.
TEXT
  exit 2
fi

scripts/install-deps.sh
source e2e/lib.sh

demo_home="$PWD/$demo_build_dir/home"
cleanup() { stop_started; }
trap cleanup EXIT
trap 'exit 130' INT TERM

port="$(demo_port)"
echo "demo: building into $demo_build_dir/ (release store at http://127.0.0.1:$port)"
build_demo "$port"

store="$PWD/$demo_build_dir/store"
mkdir -p "$demo_home/data" "$demo_home/config" "$demo_home/records"
export XDG_DATA_HOME="$demo_home/data" XDG_CONFIG_HOME="$demo_home/config" \
       QS_STANDIN_RECORD_DIR="$demo_home/records" no_proxy="127.0.0.1,localhost" NO_PROXY="127.0.0.1,localhost"
python3 e2e/environment.py prepare --store "$store" --data-home "$XDG_DATA_HOME"
start_store "$store" "$port" "$PWD/$demo_build_dir"

program="$PWD/$demo_build_dir/quarro-studio-installer"
if ! $headless; then
  "$program" "${program_args[@]}" &
  pids+=($!)
  wait "${pids[-1]}" || true
  exit 0
fi

shots="$PWD/$demo_build_dir/screenshots/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$shots"
start_xvfb "$PWD/$demo_build_dir/xvfb.log"
start_webdriver "$PWD/$demo_build_dir/webdriver.log"
echo "demo: walking the wizard on the virtual display $DISPLAY; screenshots go to $shots"
python3 e2e/demo_walk.py --webdriver "$webdriver_url" --program "$program" --screenshots "$shots" \
  --records "$QS_STANDIN_RECORD_DIR"
