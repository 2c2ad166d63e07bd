#!/usr/bin/env python3
"""Drives the built installer's real window through WebKitWebDriver (W3C WebDriver over HTTP).

Started by e2e/run.sh, which provides the display, the driver and the program's environment.
Standard library only.
"""
import argparse
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import threading
import time
import traceback
import urllib.error
import urllib.request


# The program's environment points proxies at a closed port; the driver talks to loopback directly.
DIRECT = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class WebDriver:
    def __init__(self, base):
        self.base = base.rstrip("/")
        self.session = None

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with DIRECT.open(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"null")["value"]
        except urllib.error.HTTPError as e:
            detail = e.read().decode(errors="replace")
            raise RuntimeError(f"{method} {path}: HTTP {e.code}: {detail}") from None
        except TimeoutError:
            # Said with the call, so that a road's failure tells which call never answered.
            raise RuntimeError(f"{method} {path}: no answer within {timeout} s") from None

    def start(self, program, args=("--automation",)):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": list(args)}}}}
        value = self.request("POST", "/session", caps)
        self.session = value["sessionId"]

    def s(self, path):
        return f"/session/{self.session}{path}"

    def execute(self, script, args=None):
        """Runs an async script: the last argument is the callback that ends it."""
        return self.request("POST", self.s("/execute/async"), {"script": script, "args": args or []})

    def url(self):
        return self.request("GET", self.s("/url"))

    def screenshot(self):
        import base64
        return base64.b64decode(self.request("GET", self.s("/screenshot")))

    def quit(self):
        if self.session:
            try:
                self.request("DELETE", self.s(""), timeout=10)
            except Exception:
                pass
            self.session = None


# A call through the page's transport; answers {"ok": bool, "value": ...}.
INVOKE = """
const [command, args, done] = arguments;
window.__QS_IPC__.invoke(command, args).then(
  (value) => done({ ok: true, value }),
  (value) => done({ ok: false, value: value instanceof Error ? 'Error: ' + value.message : value }));
"""


class ProbeServer:
    """A loopback HTTP server outside the page's policy; counts every request it gets."""

    def __init__(self):
        hits = self.hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(b"reached")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


def children_running(parent_pid, program):
    """PIDs of live (not zombie) processes running `program` whose parent is `parent_pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            fields = stat[stat.rindex(")") + 2:].split()
            state, ppid = fields[0], int(fields[1])
            if ppid != parent_pid or state == "Z":
                continue
            if os.path.realpath(f"/proc/{entry}/exe") == os.path.realpath(program):
                found.append(int(entry))
        except (OSError, ValueError):
            continue
    return found


def window_lines():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if '"Quarro Studio Installer"' in line]


class Run:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, fn):
        try:
            fn()
            self.passed += 1
            print(f"PASS {name}")
        except Exception as e:  # noqa: BLE001 - every failure is reported, the run goes on
            self.failed += 1
            print(f"FAIL {name}: {e}")
            if os.environ.get("QS_E2E_TRACE"):
                traceback.print_exc()

    def summary(self):
        """Prints the closing line and answers the exit status."""
        print(f"{self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 else 1


def end_session(wd, opts):
    """Ends the WebDriver session and any program process it left behind."""
    wd.quit()
    for pid in children_running(opts.driver_pid, opts.program):
        try:
            os.kill(pid, 15)
        except OSError:
            pass


def session_arguments():
    """The arguments every e2e script takes from e2e/run.sh."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--webdriver", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--driver-pid", type=int, required=True)
    ap.add_argument("--artifacts", required=True)
    return ap


def expect(cond, message):
    if not cond:
        raise AssertionError(message)


def main():
    ap = session_arguments()
    ap.add_argument("--local-installer", required=True)
    ap.add_argument("--opened-urls", required=True)
    opts = ap.parse_args()

    wd = WebDriver(opts.webdriver)
    run = Run()
    probe = ProbeServer()
    program_pids = []
    try:
        wd.start(opts.program)
        program_pids = children_running(opts.driver_pid, opts.program)

        def page_loads_from_embedded_assets():
            deadline = time.time() + 30
            rendered = False
            while time.time() < deadline and not rendered:
                rendered = wd.execute("arguments[0](document.getElementById('root')?.childElementCount > 0)")
                if not rendered:
                    time.sleep(0.2)
            expect(rendered, "the page did not render into #root")
            url = wd.url()
            expect(url.startswith("qs://localhost/"), f"the page came from {url}")
            title = wd.execute("arguments[0](document.title)")
            expect(title == "Quarro Studio", f"document title {title!r}")

        def window_is_800x600_centred_fixed_with_its_title():
            lines = window_lines()
            expect(lines, "no window titled 'Quarro Studio Installer'")
            main_window = [line for line in lines if " 800x600+" in line]
            expect(main_window, f"window geometry: {lines}")
            rect = wd.request("GET", wd.s("/window/rect"))
            expect((rect["width"], rect["height"]) == (800, 600), f"window rect {rect}")
            # Xvfb runs no window manager, so the window stands where the program put it.
            screen = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
            width, height = map(int, screen.split("dimensions:")[1].split()[0].split("x"))
            centred = f" 800x600+{(width - 800) // 2}+{(height - 600) // 2} "
            expect(centred in main_window[0], f"not centred on a {width}x{height} screen: {main_window[0]}")
            # A window that cannot be resized asks for equal minimum and maximum sizes.
            hints = subprocess.run(["xprop", "-id", main_window[0].split()[0], "WM_NORMAL_HINTS"],
                                   capture_output=True, text=True).stdout
            expect("minimum size: 800 by 600" in hints and "maximum size: 800 by 600" in hints,
                   f"size hints: {hints}")

        def inline_style_carries_this_loads_nonce():
            style = wd.execute("""
              const s = document.querySelector('style');
              const b = getComputedStyle(document.body);
              arguments[0]({ nonce: s && s.nonce, margin: b.marginTop, overflow: b.overflow });""")
            expect(style["nonce"] and style["nonce"].isdigit(), f"style nonce {style['nonce']!r}")
            expect(style["margin"] == "0px" and style["overflow"] == "hidden", f"inline style not applied: {style}")

        def fetch_outside_the_policy_is_blocked():
            # The probe is reachable from here, so a refusal inside the page is the policy's.
            with DIRECT.open(f"http://127.0.0.1:{probe.port}/direct", timeout=5) as r:
                expect(r.read() == b"reached", "probe server not reachable")
            probe.hits.clear()
            result = wd.execute("""
              const [url, done] = arguments;
              let violated = null;
              document.addEventListener('securitypolicyviolation', (e) => { violated = e.effectiveDirective; });
              fetch(url).then(() => done({ outcome: 'loaded', violated }),
                              (e) => setTimeout(() => done({ outcome: 'blocked', violated }), 100));
            """, [f"http://127.0.0.1:{probe.port}/from-page"])
            expect(result["outcome"] == "blocked", f"fetch outcome {result}")
            expect(result["violated"] == "connect-src", f"violated directive {result['violated']!r}")
            expect(probe.hits == [], f"the probe was reached: {probe.hits}")

        def command_round_trips():
            r = wd.execute(INVOKE, ["get_download_progress", {}])
            expect(r["ok"], f"rejected: {r}")
            expect(set(r["value"]) == {"total_bytes", "downloaded_bytes", "percent", "speed_bps"}, f"result {r}")

        def unknown_command_is_rejected_by_name():
            r = wd.execute(INVOKE, ["run_Installer", {}])
            expect(r == {"ok": False, "value": "Command run_Installer not found"}, f"answer {r}")

        def undecodable_arguments_are_rejected():
            r = wd.execute(INVOKE, ["start_installer_download", {"includeInstaller": True}])
            expect(not r["ok"] and r["value"].startswith(
                "invalid args `includeCcx` for command `start_installer_download`: "), f"answer {r}")

        def events_reach_a_listener_in_order():
            size = os.path.getsize(opts.local_installer)
            r = wd.execute("""
              const done = arguments[0];
              const ipc = window.__QS_IPC__;
              const seen = [];
              const handler = ipc.transformCallback((e) => {
                seen.push({ event: e.event, payload: e.payload });
                if (e.event === 'download-complete') done({ ok: true, seen });
              });
              Promise.all(['download-progress', 'download-complete'].map(
                  (event) => ipc.invoke('plugin:event|listen', { event, handler })))
                .then(() => ipc.invoke('start_installer_download', { includeInstaller: true, includeCcx: false }))
                .catch((e) => done({ ok: false, error: String(e) }));
              setTimeout(() => done({ ok: false, seen, error: 'timed out' }), 20000);
            """)
            expect(r["ok"], f"no download-complete: {r}")
            names = [e["event"] for e in r["seen"]]
            expect(names[-2:] == ["download-progress", "download-complete"], f"event order {names}")
            progress = r["seen"][-2]["payload"]
            expect(progress["total_bytes"] == size and progress["downloaded_bytes"] == size,
                   f"progress payload {progress} for a {size}-byte package")

        def unlisten_ends_a_subscription():
            r = wd.execute("""
              const done = arguments[0];
              const ipc = window.__QS_IPC__;
              let calls = 0;
              const handler = ipc.transformCallback(() => { calls += 1; });
              ipc.invoke('plugin:event|listen', { event: 'download-complete', handler })
                .then((eventId) => ipc.invoke('plugin:event|unlisten', { event: 'download-complete', eventId }))
                .then(() => ipc.invoke('start_installer_download', { includeInstaller: true, includeCcx: false }))
                .then(() => setTimeout(() => done({ calls }), 1500))
                .catch((e) => done({ error: String(e) }));
            """)
            expect(r == {"calls": 0}, f"after unlisten: {r}")

        def refused_facilities_are_refused():
            cases = [
                ("plugin:window|set_size", {"label": "main", "value": {"Logical": {"width": 300, "height": 200}}},
                 "plugin:window|set_size not allowed. Permissions associated with this command: none"),
                ("plugin:window|hide", {"label": "main"},
                 "plugin:window|hide not allowed. Permissions associated with this command: none"),
                ("plugin:opener|open_path", {"path": "/bin/sh"},
                 "plugin:opener|open_path not allowed. Permissions associated with this command: none"),
                ("plugin:opener|open_url", {"url": "file:///etc/passwd"},
                 "Not allowed to open url file:///etc/passwd"),
            ]
            for command, args, text in cases:
                r = wd.execute(INVOKE, [command, args])
                expect(r == {"ok": False, "value": text}, f"{command}: {r}")
            expect(any(" 800x600+" in line for line in window_lines()), "the window changed size")

        def opener_hands_accepted_addresses_to_the_default_handler():
            urls = ["https://www.quarro.example/guide?utm_source=rudu_installer", "mailto:support@quarro.example"]
            for url in urls:
                r = wd.execute(INVOKE, ["plugin:opener|open_url", {"url": url}])
                expect(r == {"ok": True, "value": None}, f"{url}: {r}")
            opened = []
            deadline = time.time() + 15
            while time.time() < deadline and len(opened) < len(urls):
                if os.path.exists(opts.opened_urls):
                    with open(opts.opened_urls) as f:
                        opened = f.read().split()
                time.sleep(0.2)
            expect(sorted(opened) == sorted(urls), f"the default handler received {opened}")

        def confirm_shows_a_native_question_and_returns_its_answer():
            for key, answer in (("Escape", False), ("Return", True)):
                wd.execute("""
                  window.__qsConfirm = 'pending';
                  window.confirm('Continue the installation?').then(
                    (v) => { window.__qsConfirm = v; }, (e) => { window.__qsConfirm = 'error: ' + e; });
                  arguments[0](true);""")
                dialog = None
                deadline = time.time() + 10
                while time.time() < deadline and dialog is None:
                    dialogs = [l for l in window_lines() if " 800x600+" not in l]
                    dialog = dialogs[0].split()[0] if dialogs else None
                    time.sleep(0.2)
                expect(dialog, "no native dialog window appeared")
                subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True, timeout=10)
                subprocess.run(["xdotool", "key", key], check=True, timeout=10)
                deadline = time.time() + 10
                value = "pending"
                while time.time() < deadline and value == "pending":
                    value = wd.execute("arguments[0](window.__qsConfirm)")
                    time.sleep(0.2)
                expect(value is answer, f"{key}: confirm answered {value!r}")

        def screenshot_of_the_window():
            png = wd.screenshot()
            expect(png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG")
            os.makedirs(opts.artifacts, exist_ok=True)
            with open(os.path.join(opts.artifacts, "window.png"), "wb") as f:
                f.write(png)

        def page_close_ends_the_program():
            expect(program_pids, "the program's process was not found")
            # The close is made after the script has answered, since the session's window goes with it.
            wd.execute("setTimeout(() => window.__QS_IPC__.invoke('plugin:window|close', { label: 'main' }), 200);"
                       "arguments[0](true)")
            deadline = time.time() + 15
            while time.time() < deadline and children_running(opts.driver_pid, opts.program):
                time.sleep(0.2)
            expect(not children_running(opts.driver_pid, opts.program), "the program outlived its window")
            expect(not window_lines(), "the window is still mapped")

        run.check("the page loads from the embedded assets", page_loads_from_embedded_assets)
        run.check("the window is 800x600, centred, not resizable and titled 'Quarro Studio Installer'",
                  window_is_800x600_centred_fixed_with_its_title)
        run.check("the inline style carries this load's nonce", inline_style_carries_this_loads_nonce)
        run.check("a fetch outside the policy is blocked", fetch_outside_the_policy_is_blocked)
        run.check("a command call round-trips", command_round_trips)
        run.check("an unknown command is rejected by name", unknown_command_is_rejected_by_name)
        run.check("undecodable arguments are rejected", undecodable_arguments_are_rejected)
        run.check("events reach a listener in order", events_reach_a_listener_in_order)
        run.check("unlisten ends a subscription", unlisten_ends_a_subscription)
        run.check("facilities outside the grants are refused", refused_facilities_are_refused)
        run.check("the opener hands accepted addresses to the default handler",
                  opener_hands_accepted_addresses_to_the_default_handler)
        if shutil.which("xdotool"):
            run.check("confirm shows a native question and returns its answer",
                      confirm_shows_a_native_question_and_returns_its_answer)
        run.check("a screenshot of the window", screenshot_of_the_window)
        run.check("a page-initiated close ends the program", page_close_ends_the_program)
    except Exception as e:  # noqa: BLE001
        run.failed += 1
        print(f"FAIL session: {e}")
    finally:
        probe.close()
        end_session(wd, opts)
    return run.summary()


if __name__ == "__main__":
    sys.exit(main())
