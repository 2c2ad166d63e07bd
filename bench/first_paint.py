#!/usr/bin/env python3
"""First contentful paint of the installer's window against the bare MiniBrowser of WebKitGTK.

Started by bench/first_paint.sh, which provides the display, WebKitWebDriver and the programs'
environment. Each round starts every subject once through WebDriver, in an order that turns from
round to round: each installer build given (with its embedded page), and MiniBrowser on a minimal
page served from 127.0.0.1. The figures come from each page's own performance entries
(performance.timeOrigin and the paint, navigation and resource entries; WebKit lists no resource
entries for the installer's own scheme) and from the moment each process was started, recorded by
a launcher that then becomes the program in the same process.

Standard library only.
"""
import argparse
import http.server
import os
import statistics
import sys
import threading
import time
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from driver import WebDriver, end_session  # noqa: E402

MINIMAL_PAGE = b"""<!doctype html>
<html lang="en">
  <head><meta charset="UTF-8" /><title>Minimal</title></head>
  <body><h1>Minimal page</h1><p>One heading and one paragraph, nothing else.</p></body>
</html>
"""

# Answers once the page has painted its first content and finished loading, with a short pause
# after the load so that late resources (the backdrop picture, the bridge modules) are listed too.
COLLECT = """
const done = arguments[arguments.length - 1];
const hasFcp = () => performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint');
const collect = () => {
  const nav = performance.getEntriesByType('navigation')[0];
  done({
    url: location.href,
    origin: performance.timeOrigin,
    paint: Object.fromEntries(performance.getEntriesByType('paint').map((e) => [e.name, e.startTime])),
    nav: nav ? nav.toJSON() : null,
    resources: performance.getEntriesByType('resource').map((e) => ({
      name: new URL(e.name).pathname, initiator: e.initiatorType,
      start: e.startTime, response: e.responseStart, end: e.responseEnd })),
  });
};
// Waits through events, not by polling, so that the page's own work is not disturbed.
const painted = new Promise((resolve) => {
  if (hasFcp()) return resolve();
  new PerformanceObserver((list, observer) => {
    if (hasFcp()) { observer.disconnect(); resolve(); }
  }).observe({ type: 'paint', buffered: true });
});
const loaded = new Promise((resolve) => {
  if (document.readyState === 'complete') resolve();
  else addEventListener('load', () => resolve(), { once: true });
});
Promise.all([painted, loaded]).then(() => setTimeout(collect, 500));
"""


class MinimalSite:
    """Serves the minimal page on 127.0.0.1."""

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path != "/minimal.html":
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(MINIMAL_PAGE)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(MINIMAL_PAGE)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/minimal.html"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


def launcher(work, name, program):
    """A script that records the time (epoch seconds) and then becomes `program`, same process."""
    stamp = os.path.join(work, f"{name}.start")
    path = os.path.join(work, f"{name}-launcher.sh")
    with open(path, "w") as f:
        f.write(f'#!/bin/bash\nprintf "%s\\n" "$EPOCHREALTIME" >"{stamp}"\nexec "{program}" "$@"\n')
    os.chmod(path, 0o755)
    return path, stamp


def started_ms(stamp):
    with open(stamp) as f:
        return float(f.read().strip()) * 1000.0


class Subject:
    def __init__(self, work, name, program, minimal_url=None):
        self.name = name
        self.program = program
        self.minimal_url = minimal_url  # MiniBrowser only: the page it is sent to
        self.launcher, self.stamp = launcher(work, name, program)
        self.runs = []

    def measure(self, wd):
        """One start: the figures of the page that the window shows first."""
        wd.start(self.launcher)
        if self.minimal_url:
            # Under automation MiniBrowser shows about:blank; it is sent to the page at once.
            wd.request("POST", wd.s("/url"), {"url": self.minimal_url})
        while True:
            page = wd.execute(COLLECT)
            # The installer's window may still hold its initial empty document.
            if self.minimal_url or page["url"].startswith("qs://"):
                break
            time.sleep(0.05)
        start = started_ms(self.stamp)
        fcp = page["paint"]["first-contentful-paint"]
        nav = page["nav"] or {}
        return {
            "start_to_nav": page["origin"] - start,
            "nav_to_fcp": fcp,
            "start_to_fcp": page["origin"] + fcp - start,
            "document": nav.get("responseEnd", 0),
            "dcl": nav.get("domContentLoadedEventEnd", 0),
            "resources": page["resources"],
        }


def one_run(opts, subject):
    wd = WebDriver(opts.webdriver)
    if os.path.exists(subject.stamp):
        os.remove(subject.stamp)
    try:
        return subject.measure(wd)
    finally:
        end_session(wd, types.SimpleNamespace(driver_pid=opts.driver_pid, program=subject.program))
        time.sleep(0.5)  # the web processes of this run end before the next starts


FIGURES = ("start_to_nav", "nav_to_fcp", "start_to_fcp", "document", "dcl")
HEADINGS = ("start->nav", "nav->FCP", "start->FCP", "document", "DCL")


def print_resources(subject):
    """Medians per resource, where the page lists them: asked for, answer begun, answer ended."""
    by_name = {}
    for r in subject.runs:
        for res in r["resources"]:
            by_name.setdefault(res["name"], []).append(res)
    if not by_name:
        return
    print(f"\n{subject.name}: resources (medians, ms after navigation start): start, response, end")
    for name, entries in sorted(by_name.items(), key=lambda kv: statistics.median(e["start"] for e in kv[1])):
        print(f"  {name:45} {entries[0]['initiator']:8}"
              + "".join(f" {statistics.median(e[k] for e in entries):7.1f}" for k in ("start", "response", "end")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--webdriver", required=True)
    ap.add_argument("--driver-pid", type=int, required=True)
    ap.add_argument("--program", action="append", required=True, metavar="NAME=PATH",
                    help="an installer build to measure; may be given more than once")
    ap.add_argument("--minibrowser", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    opts = ap.parse_args()

    site = MinimalSite()
    subjects = []
    for spec in opts.program:
        name, program = spec.split("=", 1)
        if any(s.name == name for s in subjects):
            name = f"{name}-{len(subjects) + 1}"
        subjects.append(Subject(opts.work, name, program))
    subjects.append(Subject(opts.work, "minibrowser", opts.minibrowser, minimal_url=site.url))
    width = max(len(s.name) for s in subjects)
    try:
        # A first start of each fills the caches of the fresh home (fonts, GStreamer); not counted.
        for subject in subjects:
            one_run(opts, subject)
        for round_no in range(1, opts.rounds + 1):
            # Each round in another order, so that no subject always follows the same one.
            shift = (round_no - 1) % len(subjects)
            for subject in subjects[shift:] + subjects[:shift]:
                r = one_run(opts, subject)
                subject.runs.append(r)
                print(f"{subject.name:{width}} round {round_no}: "
                      + "  ".join(f"{h} {r[k]:7.1f}" for h, k in zip(HEADINGS, FIGURES)), flush=True)
    finally:
        site.close()

    print(f"\nmedians of {opts.rounds} runs (ms; start = the process's start, nav = the page's navigation start)")
    print(f"{'':{width}} " + " ".join(f"{h:>11}" for h in HEADINGS))
    for subject in subjects:
        print(f"{subject.name:{width}} "
              + " ".join(f"{statistics.median(r[k] for r in subject.runs):11.1f}" for k in FIGURES))
    for subject in subjects:
        print_resources(subject)
    return 0


if __name__ == "__main__":
    sys.exit(main())
