#!/usr/bin/env python3
"""The roads of one installation in the real window, driven like a person, each checked by what
the person and the file system see: the pages, the stand-in programs' records, the release
store's request log and the crash reports that the store received.

Started by e2e/run.sh with the demo build, the release store, the display and the driver.
Standard library only.
"""
import json
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import time

import environment
from driver import Run, WebDriver, children_running, end_session, expect, session_arguments, window_lines
from geometry import apart, boxes, check_geometry, geometry_faults, measured_pages, record
from wizard import Wizard

INSTALLER = "QuarroStudioInstaller.exe"
INSTALLER_LOG = "QuarroStudioInstaller.install.log"
CCX = "QuarroStudio-FRS.ccx"
# The release store's names, as the demo build's settings give them.
SETTINGS = environment.settings()
PACKAGE = SETTINGS["QS_WIN_INSTALLER_FILE"]
PACKAGE_MD5 = SETTINGS["QS_WIN_INSTALLER_MD5_FILE"]
PACKAGE_PATH = f"/{SETTINGS['QS_RELEASE_FILES_PATH']}/{PACKAGE}"
PACKAGE_MD5_PATH = f"/{SETTINGS['QS_RELEASE_FILES_PATH']}/{PACKAGE_MD5}"
CCX_PACKAGE_PATH = f"/{SETTINGS['QS_RELEASE_FILES_PATH']}/{SETTINGS['QS_CCX_FILE']}"
VERSION_PATH = f"/{SETTINGS['QS_RELEASE_FILES_PATH']}/{SETTINGS['QS_VERSION_FILE']}"
# Where an earlier installation recorded its content folder, which the location page starts from.
RECORDED_LOCATION = "C:\\ProgramData\\Quarro\\Quarro Studio\\samplesPath.txt"


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f)


class Env:
    """The program's surroundings, as e2e/run.sh set them up; reset before every road."""

    def __init__(self, opts):
        self.opts = opts
        self.work = opts.work
        self.data = os.environ["XDG_DATA_HOME"]
        self.config = os.environ["XDG_CONFIG_HOME"]
        self.records = os.environ["QS_STANDIN_RECORD_DIR"]
        self.control = os.environ["QS_STANDIN_CONTROL"]
        self.downloads = environment.download_folder(self.data, opts.identifier)
        self.gate = os.path.join(self.work, "store-gate")

    def path(self, name):
        return os.path.join(self.work, name)

    def reset(self, agent=True):
        for folder in (self.downloads, environment.drives(self.data), self.records,
                       os.path.join(self.config, "Quarro")):
            shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(self.records)
        for name in ("store-requests.jsonl", "crash-reports.jsonl", "store-gate"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        write_json(self.control, {})
        write_json(self.path("store-control.json"), {})
        if agent:
            environment.place_agent(self.data)

    def standins(self, **control):
        write_json(self.control, control)

    def store(self, **control):
        write_json(self.path("store-control.json"), control)

    def calls(self, name):
        return environment.read_json_lines(os.path.join(self.records, name))

    def requests(self, path=None):
        return [r for r in environment.read_json_lines(self.path("store-requests.jsonl"))
                if path is None or r["path"] == path]

    def reports(self):
        return environment.read_json_lines(self.path("crash-reports.jsonl"))

    def wait_for_reports(self, count, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline and len(self.reports()) < count:
            time.sleep(0.2)
        time.sleep(0.5)  # a report that should not come has had its chance too
        return self.reports()

    def opened_urls(self):
        try:
            with open(self.opts.opened_urls) as f:
                return f.read().split()
        except OSError:
            return []

    def questionnaire(self):
        with open(os.path.join(self.config, "Quarro", "Quarro Studio", "questionnaire.json"), encoding="utf-8") as f:
            return f.read()

    def download_files(self):
        return sorted(os.listdir(self.downloads)) if os.path.isdir(self.downloads) else []


class Session:
    """One start of the program under WebDriver, ended (and its process with it) on leaving."""

    def __init__(self, opts, prefix):
        self.opts = opts
        self.wd = WebDriver(opts.webdriver)
        self.w = Wizard(self.wd, opts.artifacts, prefix)

    def __enter__(self):
        self.wd.start(self.opts.program)
        return self.w

    def __exit__(self, *exc):
        end_session(self.wd, self.opts)
        deadline = time.time() + 10
        while time.time() < deadline and children_running(self.opts.driver_pid, self.opts.program):
            time.sleep(0.2)
        return False


class SessionWith(Session):
    """A session whose program starts with extra environment variables: the driver runs a start
    script in its place, which hands them to the program and then becomes it."""

    def __init__(self, opts, prefix, work, variables):
        super().__init__(opts, prefix)
        self.script = os.path.join(work, f"{prefix}program.sh")
        assignments = " ".join(f"{name}={shlex.quote(value)}" for name, value in variables.items())
        with open(self.script, "w") as f:
            f.write(f'#!/bin/sh\n{assignments} exec {shlex.quote(opts.program)} "$@"\n')
        os.chmod(self.script, 0o755)

    def __enter__(self):
        self.wd.start(self.script)
        return self.w


# What the details panel shows of an extension installed through the agent, in order.
EXTENSION_LOG = ["Installing Premiere Pro extension...", "Locating Adobe UPIA...", "Installing to Premiere Pro...",
                 "Waiting for Adobe plugin registration...", "Verified Adobe plugin registration.",
                 "✓ Premiere Pro extension installed successfully"]


def log_panel_lines(w):
    """The lines of the installing page's details panel (its end marker left out), or None."""
    lines = w.js("""
      const panel = document.querySelector('[data-testid="log-panel"]');
      arguments[0](panel ? [...panel.children].map((line) => line.textContent) : null);""")
    return None if lines is None else [line for line in lines if line]


# Where the words of the element that `selector` names lie: the number of lines its text takes,
# and each word whose characters a DOM Range finds on more than one line (a word split at a line
# end).
SPLIT_WORDS = r"""
const [selector, done] = arguments;
const el = document.querySelector(selector);
if (!el) { done(null); return; }
const range = document.createRange();
const tops = (r) => new Set([...r.getClientRects()].filter((b) => b.width > 0).map((b) => Math.round(b.top)));
const lines = new Set();
const split = [];
const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  range.selectNodeContents(node);
  tops(range).forEach((top) => lines.add(top));
  for (const word of node.textContent.matchAll(/\S+/g)) {
    range.setStart(node, word.index);
    range.setEnd(node, word.index + word[0].length);
    if (tops(range).size > 1) split.push(word[0]);
  }
}
done({ lines: lines.size, split });
"""


def split_words(w, selector):
    """The lines of the element's text and the words split across them (SPLIT_WORDS)."""
    found = w.js(SPLIT_WORDS, [selector])
    expect(found is not None, f"no element {selector!r} on the page")
    return found


# The details panel's width inside and out, and how wide a run of blanks in a log line is drawn
# against one character of the panel's monospaced text.
PANEL_WIDTHS = r"""
const [blanks, done] = arguments;
const panel = document.querySelector('[data-testid="log-panel"]');
const line = [...panel.children].find((el) => el.textContent.includes(blanks));
const node = line.firstChild;
const at = node.textContent.indexOf(blanks);
const range = document.createRange();
range.setStart(node, at);
range.setEnd(node, at + blanks.length);
const run = range.getBoundingClientRect().width;
range.setEnd(node, at + 1);
done({ scrollWidth: panel.scrollWidth, clientWidth: panel.clientWidth,
       blanks: run / range.getBoundingClientRect().width });
"""


class SecondWindow:
    """A WebKitWebDriver of its own, so that a second installer window runs beside a road's first;
    on leaving, its session, its program and the driver itself are ended."""

    def __init__(self, opts):
        self.opts = opts
        self.proc = None
        self.wd = None

    def __enter__(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=local"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wd = WebDriver(f"http://127.0.0.1:{port}")
        deadline = time.time() + 10
        while True:
            try:
                self.wd.request("GET", "/status", timeout=1)
                break
            except Exception:  # noqa: BLE001 - not listening yet
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        try:
            if self.wd.session:
                self.wd.quit()
        finally:
            for pid in children_running(self.proc.pid, self.opts.program):
                try:
                    os.kill(pid, 15)
                except OSError:
                    pass
            self.proc.terminate()
            self.proc.wait(timeout=10)
        return False


def installer_switches(env, location=None, vst2="1", vst3="1", aax="1"):
    log = os.path.join(env.downloads, INSTALLER_LOG)
    switches = ["/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", f"/LOG={log}", "/Standalone=1",
                f"/VST2={vst2}", f"/VST3={vst3}", f"/AAX={aax}"]
    return switches + ([f"/LibraryDir={location}"] if location else [])


def expect_reports(env, wanted):
    """Every (level, message start) of `wanted`, and no other report, arrives at the ingest."""
    reports = env.wait_for_reports(len(wanted))
    got = [(r["level"], r["message"]) for r in reports]
    expect(len(got) == len(wanted), f"crash reports {got}, wanted {wanted}")
    for (level, start), (got_level, message) in zip(wanted, got):
        expect(got_level == level and message.startswith(start), f"crash report {got_level}: {message!r}, "
               f"wanted {level}: {start!r}...")
    return reports


def watch_percentages(w):
    """From now on, every percentage that the page shows, as text or in an accessible label, is kept in
    the page; shown_percentages answers them."""
    w.js("""
      const seen = window.__qsShownPercentages = new Set();
      const note = () => {
        const texts = [document.body.innerText,
                       ...[...document.querySelectorAll('[aria-label]')].map((e) => e.getAttribute('aria-label'))];
        for (const text of texts) for (const m of text.matchAll(/(-?[0-9]+)%/g)) seen.add(Number(m[1]));
      };
      note();
      new MutationObserver(note).observe(document.body,
        { subtree: true, childList: true, characterData: true, attributes: true });
      arguments[0](true);""")


def shown_percentages(w):
    return sorted(w.js("arguments[0]([...window.__qsShownPercentages])"))


def walk_to_location(w, role="Composer", extension=True, formats_off=()):
    """From the welcome page to the location page, as it starts to load; answers the version line."""
    version = w.welcome()
    w.licence()
    w.role(role)
    w.setup(extension=extension, formats_off=formats_off)
    return version


def walk_to_installing(w, role="Composer", extension=True, formats_off=()):
    version = walk_to_location(w, role, extension, formats_off)
    w.location()
    return version


def main():
    ap = session_arguments()
    ap.add_argument("--work", required=True)
    ap.add_argument("--identifier", required=True)
    ap.add_argument("--store-url", required=True)
    ap.add_argument("--opened-urls", required=True)
    ap.add_argument("--only", help="run only the roads whose name holds this text")
    opts = ap.parse_args()
    env = Env(opts)
    run = Run()

    def road(name, prefix, agent=True):
        def wrap(fn):
            if opts.only and opts.only not in name:
                return fn

            def body():
                env.reset(agent=agent)
                with Session(opts, prefix) as w:
                    fn(w)
            run.check(name, body)
            return fn
        return wrap

    @road("the main road with the extension ends in a launched application and a closed window", "main-")
    def main_road(w):
        # The installer runs for a few seconds, so that the details can be read before the page moves on.
        env.standins(installer_sleep=4)
        version = walk_to_installing(w, role="Composer", extension=True, formats_off=("VST",))
        expect(version == "Quarro Studio 2.4.1 · Installer 1.0.3", f"version line {version!r}")
        w.wait_for_text("Installing...")
        w.shoot("installing")
        w.open_details()
        lines = w.wait_until("the extension's last log line", lambda: (
            (lines := log_panel_lines(w)) and EXTENSION_LOG[-1] in lines and lines))
        expect(lines == EXTENSION_LOG, f"details panel {lines}")
        w.shoot("installing-details")
        expect(w.installing_outcome() == "complete", "the installation did not complete")
        w.wait_for_text("Quarro Studio and the Premiere Pro extension have been installed.")
        w.wait_for_text("Get Started with the Premiere Plugin")
        w.shoot("complete")
        check_geometry(w, "complete")

        calls = env.calls("installer-calls.jsonl")
        expect(len(calls) == 1, f"installer started {len(calls)} times")
        expect(calls[0]["argv"][1:] == installer_switches(env, vst2="0"), f"installer switches {calls[0]['argv'][1:]}")
        q = env.questionnaire()
        expect(q.startswith('{"installer_version":"1.0.3","persona":"composer","timestamp":'), f"questionnaire {q!r}")
        expect(abs(json.loads(q)["timestamp"] - time.time()) < 300, f"questionnaire time {q!r}")
        agent = [c["argv"][1:] for c in env.calls("agent-calls.jsonl")]
        expect(agent[0] == ["/install", os.path.join(env.downloads, CCX)] and agent[1:] == [["/list", "all"]],
               f"agent calls {agent}")
        with open(environment.agent_registry(env.data)) as f:
            expect("Quarro Framesong" in f.read(), "the extension is not in the agent's registry")
        files = env.download_files()
        expect(INSTALLER not in files and INSTALLER_LOG not in files, f"download folder after the run: {files}")
        expect(env.requests(CCX_PACKAGE_PATH), "the extension package was never fetched")

        pids = children_running(opts.driver_pid, opts.program)
        expect(pids, "the program's process was not found")
        w.click_button("Launch Quarro Studio")
        w_deadline = time.time() + 15
        while time.time() < w_deadline and (window_lines() or children_running(opts.driver_pid, opts.program)):
            time.sleep(0.2)
        expect(not window_lines(), "the window is still open after Launch")
        expect(not children_running(opts.driver_pid, opts.program), "the program outlived its window")
        started = w.wait_until("the stand-in application's start record", lambda: env.calls("app-started.jsonl"))
        expect(len(started) == 1, f"application starts: {started}")
        expect(started[0]["argv"][0].endswith("QuarroStudio.exe"), f"started {started[0]['argv']}")
        expect_reports(env, [])

    @road("the road without the extension installs only the application", "no-ccx-")
    def without_extension(w):
        walk_to_installing(w, role="Hobbyist / Enthusiast", extension=False)
        expect(w.installing_outcome() == "complete", "the installation did not complete")
        w.wait_for_text("Quarro Studio has been installed. Launch the app to start creating.")
        text = w.text()
        expect("Get Started with the Premiere Plugin" not in text and "\nor\n" not in text, f"completion page: {text!r}")
        w.shoot("complete")
        expect(env.calls("agent-calls.jsonl") == [], "the agent was run")
        expect(env.requests(CCX_PACKAGE_PATH) == [], "the extension package was fetched")
        expect('"persona":"hobbyist"' in env.questionnaire(), "questionnaire without the role")
        expect(env.calls("installer-calls.jsonl")[0]["argv"][1:] == installer_switches(env), "installer switches")
        expect_reports(env, [])

    @road("a download that fails on the licence page is shown on the installing page with the offline link",
          "download-error-")
    def download_error(w):
        env.store(cut={PACKAGE: {"after": 1000, "gate": env.gate}})
        w.welcome()
        w.wait_for_text("License Agreement")
        open(env.gate, "w").close()
        w.wait_until("the cut transfer", lambda: env.requests(PACKAGE_PATH))
        expect_reports(env, [("error", "installer download failed: Download error: ")])
        w.licence()
        w.role("Filmmaker")
        w.setup(extension=False)
        w.location()
        w.wait_for_text("Something went wrong")
        w.shoot("installing-error")
        check_geometry(w, "installing-error")
        w.click_button("Click here to try again using the offline installer")
        w.wait_until("the offline installer's address at the browser",
                     lambda: opts.store_url + PACKAGE_PATH in env.opened_urls())
        expect(env.calls("installer-calls.jsonl") == [], "the installer ran after a failed download")
        expect(not os.path.exists(os.path.join(env.downloads, INSTALLER)), "the partial package stayed")

    @road("a package whose digest differs is reported with the digests in the details", "digest-")
    def digest_mismatch(w):
        env.store(digests={PACKAGE_MD5: f"0123456789abcdef0123456789abcdef  {PACKAGE}\n"})
        walk_to_installing(w, extension=False)
        w.wait_for_text("Something went wrong")
        w.wait_for_text("Download error: Download verification failed — the file may be corrupted")
        box = w.text()
        expect("expected 0123456789abcdef0123456789abcdef" not in box.split("Click here")[0].split("wrong")[1],
               "the error box shows the digests")
        w.open_details()
        w.wait_for_text("(expected 0123456789abcdef0123456789abcdef, got ")
        w.shoot("installing-details")
        expect_reports(env, [("error", "installer download failed: Download error: Download verification failed — "
                                       "the file may be corrupted (expected 0123456789abcdef0123456789abcdef, got ")])

    @road("a cancelled installer ends in the error view and is not reported", "cancelled-")
    def cancelled(w):
        env.standins(installer_exit=2)
        walk_to_installing(w, extension=False)
        w.wait_for_text("Something went wrong")
        w.wait_for_text("Install error: Installation cancelled by user")
        w.shoot("installing")
        files = env.download_files()
        expect(INSTALLER not in files and INSTALLER_LOG not in files, f"download folder after the run: {files}")
        expect(env.calls("app-started.jsonl") == [], "an application started")
        expect_reports(env, [])

    @road("a failed installer shows its log in the details and is reported with its log and code", "failed-")
    def failed(w):
        lines = ["Setup started.", "   Copying factory content", "", "Error: disk full"]
        env.standins(installer_exit=3, installer_stderr="the disk is full", installer_log_lines=lines)
        walk_to_installing(w, extension=False)
        w.wait_for_text("Install error: Installer failed with exit code 3: the disk is full")
        w.open_details()
        text = w.wait_for_text("Copying factory content")
        expect("Setup started." in text and "Error: disk full" in text, f"log panel: {text!r}")
        w.wait_for_text("Contact support")
        w.shoot("installing-details")
        check_geometry(w, "installing-details")
        reports = expect_reports(env, [("error", "exe installer failed (exit code 3): the disk is full")])
        expect(reports[0]["extra"] == {"installer_log": "Setup started.\nCopying factory content\nError: disk full",
                                       "exit_code": "3"}, f"extra fields {reports[0]['extra']}")

    @road("a failed installer's long error word stays inside its error box", "long-word-")
    def long_error_word(w):
        word = "x" * 400
        lines = ["Setup started.", "Error: the components could not be installed"]
        env.standins(installer_exit=3, installer_stderr=word, installer_log_lines=lines)
        # The download waits half-way until the installing page shows it.
        env.store(cut={PACKAGE: {"after": 2000, "gate": env.gate, "drop": False}})
        walk_to_installing(w, extension=False)
        w.wait_for_text("Downloading Quarro Studio")
        w.wait_for_text("This should only take a few minutes.")
        open(env.gate, "w").close()
        error = f"Install error: Installer failed with exit code 3: {word}"
        w.wait_for_text("Something went wrong", timeout=60)
        w.wait_for_text(error)
        shown = w.text()
        for gone in ("Downloading Quarro Studio", "Installing...", "Did you know?"):
            expect(gone not in shown, f"the error view still shows {gone!r}: {shown!r}")
        w.wait_for_text("Click here to try again using the offline installer")
        w.wait_for_text("View details")
        w.shoot("installing-error")
        check_geometry(w, "installing-long-error")
        w.open_details()
        w.wait_for_text("Contact support")
        expect(log_panel_lines(w) == [error, *lines], f"log panel {log_panel_lines(w)}")
        w.shoot("installing-error-details")
        check_geometry(w, "installing-long-error-details")
        expect(len(env.calls("installer-calls.jsonl")) == 1, "the installer did not run once")
        # The report carries the first 256 characters of the installer's error output.
        reported = f"exe installer failed (exit code 3): {word[:256]}"
        reports = expect_reports(env, [("error", reported)])
        expect(reports[0]["message"] == reported, f"crash report {reports[0]['message']!r}")

    @road("a failed installer's sentence keeps its words whole, and a log line's long token breaks inside the panel",
          "whole-words-")
    def whole_words(w):
        sentence = ("the components could not be copied to the selected folder because the disk that holds it "
                    "reported that the factory content was corrupted while it was being written")
        token = "q" * 300
        lines = ["Setup started.", f"Unpacking {token}", "Components:    4 of 9 written",
                 "Error: the content is corrupted"]
        env.standins(installer_exit=3, installer_stderr=sentence, installer_log_lines=lines)
        walk_to_installing(w, extension=False)
        error = f"Install error: Installer failed with exit code 3: {sentence}"
        w.wait_for_text("Something went wrong", timeout=60)
        w.wait_for_text(error)
        w.shoot("installing-error")
        check_geometry(w, "installing-whole-words")
        box = split_words(w, '[role="alert"] p')
        expect(box["lines"] > 1, f"the error box's sentence takes {box['lines']} line")
        expect(not box["split"], f"the error box splits the words {box['split']}")
        w.open_details()
        w.wait_for_text("Contact support")
        expect(log_panel_lines(w) == [error, *lines], f"log panel {log_panel_lines(w)}")
        w.shoot("installing-error-details")
        check_geometry(w, "installing-whole-words-details")
        text = split_words(w, '[data-testid="log-panel"] > :first-child')
        expect(text["lines"] > 1, f"the panel's error text takes {text['lines']} line")
        expect(not text["split"], f"the panel's error text splits the words {text['split']}")
        widths = w.js(PANEL_WIDTHS, ["    "])
        expect(widths["scrollWidth"] <= widths["clientWidth"],
               f"the log panel is {widths['scrollWidth']} px wide inside its {widths['clientWidth']} px")
        expect(abs(widths["blanks"] - 4) < 0.5, f"four blanks of a log line are drawn {widths['blanks']:.2f} wide")
        expect_reports(env, [("error", f"exe installer failed (exit code 3): {sentence}")])

    @road("a failed extension ends in the completion page's partial case", "partial-")
    def partial(w):
        env.standins(agent_mode="fail")
        walk_to_installing(w, extension=True)
        expect(w.installing_outcome() == "complete", "the installation did not complete")
        w.wait_for_text("Almost there")
        w.wait_for_text("Install the extension manually")
        w.shoot("complete")
        check_geometry(w, "complete-partial")
        expect(len(env.calls("installer-calls.jsonl")) == 1, "the installer did not run after the extension failed")
        w.click_button("Install the extension manually")
        w.wait_until("the account's downloads page at the browser",
                     lambda: any(u.endswith("/profile/downloads/") for u in env.opened_urls()))
        expect(window_lines(), "the window closed")
        expect_reports(env, [])

    def refused_extension_start():
        env.reset()
        # The local extension package names a folder: its copy fails, the start is refused and the
        # extension's status stays waiting until "install_ccx" gives up (20 s in the demo build).
        folder = env.path("extension-package-folder")
        os.makedirs(folder, exist_ok=True)
        env.standins(installer_sleep=2)
        with SessionWith(opts, "ccx-refused-", opts.work, {"QS_LOCAL_CCX_PATH": folder}) as w:
            walk_to_installing(w, extension=True)
            w.wait_for_text("Setting up Framesong AI for Premiere Pro")
            expect("Something went wrong" not in w.text(), "the installing page shows an error")
            w.shoot("installing")
            w.open_details()
            expect(log_panel_lines(w) == EXTENSION_LOG[:1], f"details panel {log_panel_lines(w)}")
            failed = "⚠ Premiere Pro extension installation failed: Install error: Premiere Pro extension download " \
                     "did not finish in time"
            w.wait_for_text(failed, timeout=60)
            lines = log_panel_lines(w)
            expect(lines[:3] == [EXTENSION_LOG[0], failed, "You can install the extension manually later from Adobe "
                                 "Exchange"], f"details panel {lines}")
            w.shoot("installing-details")
            expect(w.installing_outcome() == "complete", "the installation did not complete")
            w.wait_for_text("Almost there")
            w.wait_for_text("Install the extension manually")
            w.shoot("complete")
        calls = env.calls("installer-calls.jsonl")
        expect(len(calls) == 1 and calls[0]["argv"][1:] == installer_switches(env), f"installer calls {calls}")
        expect(env.calls("agent-calls.jsonl") == [], "the agent was run")
        expect(env.requests(CCX_PACKAGE_PATH) == [], "the extension package was fetched")
        expect(env.calls("app-started.jsonl") == [], "an application started")
        expect_reports(env, [])

    refused_name = "an extension start that the back end refuses still installs the application, in the partial case"
    if not opts.only or opts.only in refused_name:
        run.check(refused_name, refused_extension_start)

    def downloaded_on_welcome(w):
        w.wait_for_text("Get Started")
        w.wait_until("the finished download", lambda: w.js(
            "arguments[0](!!document.querySelector('[aria-label=\"Download progress: 100%\"]'))"))
        w.wait_until("the package in the download folder", lambda: INSTALLER in env.download_files())

    def cached_installer():
        env.reset()
        with Session(opts, "cached-first-") as w:
            downloaded_on_welcome(w)
        first = env.requests(PACKAGE_PATH)
        with Session(opts, "cached-second-") as w:
            w.wait_until("the second digest check", lambda: len(env.requests(PACKAGE_MD5_PATH)) >= 2)
            downloaded_on_welcome(w)
            w.shoot("welcome")
        expect(len(first) == 1 and env.requests(PACKAGE_PATH) == first,
               f"package transfers {env.requests(PACKAGE_PATH)}")
        expect_reports(env, [])

    def cached_installer_outdated():
        env.reset()
        with Session(opts, "outdated-first-") as w:
            downloaded_on_welcome(w)
        package = os.path.join(opts.work, "store", PACKAGE)
        with open(package, "rb") as f:
            original = f.read()
        try:
            # The store now publishes a newer package, so the cached one no longer matches its digest.
            with open(package, "ab") as f:
                f.write(b"# a newer release\n")
            with Session(opts, "outdated-second-") as w:
                w.wait_until("the second transfer", lambda: len(env.requests(PACKAGE_PATH)) >= 2)
                downloaded_on_welcome(w)
            with open(os.path.join(env.downloads, INSTALLER), "rb") as f:
                expect(f.read().endswith(b"# a newer release\n"), "the download folder holds the old package")
        finally:
            with open(package, "wb") as f:
                f.write(original)
        expect_reports(env, [("warning", "installer checksum mismatch (cached), re-downloading: Download error: "
                                         "Download verification failed — the file may be corrupted (expected ")])

    if not opts.only or opts.only in "cached":
        run.check("a cached installer is reused on a second start without a second transfer", cached_installer)
        run.check("a cached installer that no longer matches is downloaded again and reported as a warning",
                  cached_installer_outdated)

    def second_window():
        """A second installer started while the first downloads: it waits for the first's package,
        then checks and reuses it, while the first installs undisturbed."""
        env.reset()
        partial = INSTALLER + ".part"
        # The first window's transfer is held half-way until the second window is up.
        env.store(cut={PACKAGE: {"after": 2000, "gate": env.gate, "drop": False}})
        with Session(opts, "second-first-") as w, SecondWindow(opts) as second:
            w.wait_for_text("Get Started")
            w.wait_until("the first window writing the package", lambda: partial in env.download_files())
            second.wd.start(opts.program)
            w2 = Wizard(second.wd, opts.artifacts, "second-second-")
            w2.wait_for_text("Get Started")
            time.sleep(1.5)  # the second window's start has had time to look at the folder
            files = env.download_files()
            expect(partial in files and INSTALLER not in files, f"download folder while both run: {files}")
            expect(env.requests(PACKAGE_MD5_PATH) == [], "a digest was checked mid-transfer")
            ring = "arguments[0](!!document.querySelector('[aria-label^=\"Download progress\"]'))"
            expect(not w2.js(ring), "the second window shows a download of its own")
            w2.shoot("welcome-waiting")
            open(env.gate, "w").close()
            downloaded_on_welcome(w)
            w2.wait_until("the second window's finished download", lambda: w2.js(
                "arguments[0](!!document.querySelector('[aria-label=\"Download progress: 100%\"]'))"))
            w2.shoot("welcome-reused")
            walk_to_installing(w, extension=False)
            expect(w.installing_outcome() == "complete", "the first window did not install")
            w.wait_for_text("Quarro Studio has been installed. Launch the app to start creating.")
            w.shoot("complete")
            expect("Get Started" in w2.text(), "the second window left its welcome page")
        expect(len(env.calls("installer-calls.jsonl")) == 1, "the installer did not run exactly once")
        expect(len(env.requests(PACKAGE_PATH)) == 1, f"package transfers {env.requests(PACKAGE_PATH)}")
        expect(len(env.requests(PACKAGE_MD5_PATH)) == 2, f"digest checks: {env.requests(PACKAGE_MD5_PATH)}")
        files = env.download_files()
        expect(INSTALLER not in files and partial not in files, f"download folder after the run: {files}")
        expect_reports(env, [])

    second_window_road = "a second installer started while the first downloads waits for it, and the first installs"
    if not opts.only or opts.only in second_window_road:
        run.check(second_window_road, second_window)

    def planted_road(name, prefix, plant, walk):
        """A road that starts with something planted (in the download folder, or elsewhere) before the program
        starts."""
        def body():
            env.reset()
            os.makedirs(env.downloads, exist_ok=True)
            plant()
            with Session(opts, prefix) as w:
                walk(w)
        if not opts.only or opts.only in name:
            run.check(name, body)

    def installs_to_completion(w, extension=False):
        walk_to_installing(w, extension=extension)
        w.wait_for_text("Installing...")
        expect(w.installing_outcome() == "complete", "the installation did not complete")
        w.wait_for_text("You're all set!")
        w.wait_for_text("Quarro Studio has been installed. Launch the app to start creating.")
        w.shoot("complete")
        calls = env.calls("installer-calls.jsonl")
        expect(len(calls) == 1 and calls[0]["argv"][1:] == installer_switches(env), f"installer calls {calls}")
        expect('"persona":"composer"' in env.questionnaire(), "questionnaire without the role")
        files = env.download_files()
        expect(INSTALLER not in files and INSTALLER_LOG not in files and INSTALLER + ".part" not in files,
               f"download folder after the run: {files}")

    victim = env.path("victim-of-a-planted-link")
    victim_bytes = b"a file of the user's that a link in the download folder names\n"

    def plant_partial_link():
        with open(victim, "wb") as f:
            f.write(victim_bytes)
        os.chmod(victim, 0o644)
        os.symlink(victim, os.path.join(env.downloads, INSTALLER + ".part"))

    def partial_link(w):
        downloaded_on_welcome(w)
        w.shoot("welcome")
        installs_to_completion(w)
        with open(victim, "rb") as f:
            expect(f.read() == victim_bytes, "the link's target was written")
        expect(os.stat(victim).st_mode & 0o777 == 0o644, "the link's target was given the execute bit")
        expect(len(env.requests(PACKAGE_PATH)) == 1, f"package transfers {env.requests(PACKAGE_PATH)}")
        expect_reports(env, [])

    planted_road("a link planted at the partial package leaves what it names untouched and the installation completes",
                 "part-link-", plant_partial_link, partial_link)

    def plant_package_fifo():
        os.mkfifo(os.path.join(env.downloads, INSTALLER))

    def package_fifo(w):
        # The pipe is checked like a cached package (its digest fetched), fails, is removed, and
        # the package is downloaded in its place.
        w.wait_until("the fresh transfer", lambda: env.requests(PACKAGE_PATH))
        downloaded_on_welcome(w)
        w.shoot("welcome")
        expect(len(env.requests(PACKAGE_MD5_PATH)) == 2, f"digest checks {env.requests(PACKAGE_MD5_PATH)}")
        installs_to_completion(w)
        expect(len(env.requests(PACKAGE_PATH)) == 1, f"package transfers {env.requests(PACKAGE_PATH)}")
        expect_reports(env, [("warning", "installer checksum mismatch (cached), re-downloading: "
                                         "IO error: not a regular file")])

    planted_road("a FIFO in the package's place is replaced by a fresh download and the installation completes",
                 "package-fifo-", plant_package_fifo, package_fifo)

    def log_fifo(w):
        # The installer runs for a few seconds, so that the details can be read while it does.
        env.standins(installer_log_fifo=True, installer_sleep=3)
        walk_to_installing(w, extension=False)
        w.wait_for_text("Installing...")
        w.wait_for_text("Installing Quarro Studio...")
        w.open_details()
        expect(log_panel_lines(w) == ["Waiting for installer output..."], f"details panel {log_panel_lines(w)}")
        w.shoot("installing-details")
        expect(w.installing_outcome() == "complete", "the installation did not complete")
        w.wait_for_text("You're all set!")
        w.wait_for_text("Quarro Studio has been installed. Launch the app to start creating.")
        w.shoot("complete")
        expect(len(env.calls("installer-calls.jsonl")) == 1, "the installer did not run exactly once")
        expect('"persona":"composer"' in env.questionnaire(), "questionnaire without the role")
        files = env.download_files()
        expect(INSTALLER not in files and INSTALLER_LOG not in files, f"download folder after the run: {files}")
        expect_reports(env, [])

    planted_road("an installer that leaves a FIFO as its log still ends on the completion page", "log-fifo-",
                 lambda: None, log_fifo)

    @road("a content folder chosen in the folder picker is probed and passed to the installer", "picker-")
    def picker(w):
        folder = env.path("Sound Library")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        walk_to_location(w, role="Music Producer", extension=False)
        w.location_loaded()
        before = w.location_path()
        hints = w.cancel_picker()
        # A picker of its own: no parent window, not modal.
        expect(hints["transient_for"] is None and "_NET_WM_STATE_MODAL" not in hints["states"],
               f"the picker's window hints {hints}")
        time.sleep(0.5)
        expect(w.location_path() == before, f"a cancelled picker changed the path to {w.location_path()!r}")
        w.pick_folder(folder)
        w.wait_until("the chosen folder in the path box", lambda: w.location_path() == folder)
        w.wait_for_text("Available space")
        w.wait_for_text("Reset to default")
        w.shoot("location-picked")
        w.click_button("Install")
        expect(w.installing_outcome() == "complete", "the installation did not complete")
        argv = env.calls("installer-calls.jsonl")[0]["argv"][1:]
        expect(argv == installer_switches(env, location=folder), f"installer switches {argv}")
        expect(not os.path.exists(os.path.join(folder, ".qs_write_test_dir")), "the probe folder stayed")
        expect_reports(env, [])

    def plant_recorded_location(location):
        """The content folder an earlier installation recorded, which the location page starts from."""
        def plant():
            recorded = environment.drive_path(env.data, RECORDED_LOCATION)
            os.makedirs(os.path.dirname(recorded), exist_ok=True)
            with open(recorded, "w", encoding="utf-8") as f:
                f.write(location)
        return plant

    def refused_location(location, error, long_word):
        """Walks to the location page, which shows `location`, and asks to install there: the refusal
        stays inside the page, Install in view, its ordinary words whole (`long_word`: the one word
        too long for its line, if any)."""
        def walk(w):
            walk_to_location(w, extension=False)
            w.location_loaded()
            expect(w.location_path() == location, f"the location page shows {w.location_path()!r}")
            w.click_button("Install")
            w.wait_for_text(error)
            w.wait_until("Install again", lambda: w.button_disabled("Install") is False)
            w.shoot("location-refused")
            check_geometry(w, f"location-{w.prefix.rstrip('-')}")
            words = split_words(w, '[data-testid="location-error"]')
            expect(words["lines"] > 1, f"the refusal takes {words['lines']} line")
            expect(words["split"] == ([long_word] if long_word else []), f"the refusal splits the words "
                                                                          f"{words['split']}")
            expect("Content location" in w.text(), "the location page was left")
            expect(env.calls("installer-calls.jsonl") == [], "the installer ran")
            expect_reports(env, [])
        return walk

    unreachable = "Q:\\" + "\\".join(["SampleLibrary"] * 20)
    planted_road("a long refused folder without a blank breaks inside the location page's error", "refused-long-",
                 plant_recorded_location(unreachable),
                 refused_location(unreachable, f'The path "{unreachable}" is not accessible. Please choose a '
                                  "different location.", f'"{unreachable}"'))

    def plant_file_in_the_path():
        plant_recorded_location(through_a_file)()
        file = environment.drive_path(env.data, through_a_file)
        os.makedirs(os.path.dirname(file), exist_ok=True)
        with open(file, "w") as f:
            f.write("a file where a folder was expected\n")

    through_a_file = "C:\\" + "\\".join(["Sample Library Folder"] * 20)
    planted_road("a long refused folder scrolls inside the location page's error and Install stays in view",
                 "refused-many-", plant_file_in_the_path,
                 refused_location(through_a_file, f'Cannot write to "{through_a_file}": Not a directory (os error 20)',
                                  None))

    # The product's version as the release store words it: one long run without a blank.
    long_version = "2.4.1-" + ".".join(["nightly"] * 40)

    def long_version_line(w):
        w.wait_for_text("Get Started")
        line = f"Quarro Studio {long_version} · Installer {SETTINGS['QS_VERSION']}"
        w.wait_until("the version line", lambda: line in w.text())
        w.shoot("welcome")
        check_geometry(w, "welcome-long-version")
        found = w.js("""
          const leaf = (test) => [...document.querySelectorAll('body *')].find(
            (e) => e.childElementCount === 0 && test(e.textContent));
          const box = (el) => el && el.getBoundingClientRect().toJSON();
          const formats = leaf((t) => t.trim() === 'Standalone');
          arguments[0]({ version: box(leaf((t) => /Installer \\d/.test(t))),
                         formats: box(formats && formats.parentElement) });""")
        expect(found["version"]["bottom"] - found["version"]["top"] < 24,
               f"the version line takes {found['version']} (more than one line)")
        expect(found["version"]["right"] + 8 <= found["formats"]["left"],
               f"the version line {found['version']} reaches the formats {found['formats']}")

    planted_road("a long version text from the release store stays on one line, short of the formats",
                 "long-version-", lambda: env.store(digests={SETTINGS["QS_VERSION_FILE"]: f"v{long_version}\n"}),
                 long_version_line)

    @road("a download framed by another transfer coding never shows more than 100 %", "coding-")
    def other_coding(w):
        # The package comes with "Transfer-Encoding: identity" beside a length of 1000 bytes, so its body
        # runs to the connection's close; it is held after 2000 bytes until the installing page is seen.
        env.store(coding={PACKAGE: "identity"}, cut={PACKAGE: {"after": 2000, "gate": env.gate, "drop": False}})
        w.wait_for_text("Get Started")
        watch_percentages(w)
        walk_to_installing(w, extension=False)
        w.wait_for_text("Downloading Quarro Studio")
        shown = w.wait_until("the download's percentage", lambda: re.findall(r"^-?[0-9]+%$", w.text(), re.M))
        w.shoot("installing-downloading")
        expect(shown == ["0%"] and "0 MB / 0 MB" in w.text(), f"the installing page shows {w.text()!r}")
        open(env.gate, "w").close()
        expect(w.installing_outcome() == "complete", "the installation did not complete")
        w.wait_for_text("Quarro Studio has been installed. Launch the app to start creating.")
        seen = shown_percentages(w)
        expect(seen and max(seen) <= 100 and min(seen) >= 0, f"percentages shown on the way: {seen}")
        expect([r["status"] for r in env.requests(PACKAGE_PATH)] == [200], f"package transfers {env.requests(PACKAGE_PATH)}")
        calls = env.calls("installer-calls.jsonl")
        expect(len(calls) == 1 and calls[0]["argv"][1:] == installer_switches(env), f"installer calls {calls}")
        expect_reports(env, [])

    error_document = "<html><body>404 Not Found</body></html>"

    def version_after_an_error_document(w):
        installer_only = f"Installer {SETTINGS['QS_VERSION']}"
        line = w.version_line()
        expect(line == installer_only, f"version line {line!r} while the store answers 404")
        expect(error_document not in w.text() and "Not Found" not in w.text(), f"the welcome page shows {w.text()!r}")
        w.shoot("welcome-error-document")
        expect([r["status"] for r in env.requests(VERSION_PATH)] == [404], f"version requests {env.requests(VERSION_PATH)}")
        # The store publishes its version again; the welcome page, opened anew, asks again and shows it.
        env.store()
        w.click_button("Get Started")
        w.wait_for_text("License Agreement")
        w.click("//button[@aria-label='Go back']")
        w.wait_until("the fetched version", lambda: w.version_line() != installer_only)
        line = w.version_line()
        expect(line == f"Quarro Studio 2.4.1 · {installer_only}", f"version line {line!r} once the store answers")
        w.shoot("welcome-fetched-again")
        expect([r["status"] for r in env.requests(VERSION_PATH)] == [404, 200],
               f"version requests {env.requests(VERSION_PATH)}")
        expect_reports(env, [])

    planted_road("an error document from the release store is not shown as the version, and is asked for again",
                 "error-document-",
                 lambda: env.store(status={SETTINGS["QS_VERSION_FILE"]: [404, error_document]}),
                 version_after_an_error_document)

    @road("every page keeps its longest content inside the window and clear of the step band", "longest-",
          agent=False)
    def longest(w):
        lines = [f"Installing component {n}: " + "factory content " * 6 for n in range(40)]
        env.standins(installer_exit=3, installer_stderr="x" * 400, installer_log_lines=lines)
        # The download waits half-way until the role page has been measured, so the corner ring shows.
        env.store(cut={PACKAGE: {"after": 2000, "gate": env.gate, "drop": False}})
        w.wait_for_text("Get Started")
        check_geometry(w, "welcome")
        w.click_button("Get Started")
        w.wait_for_text("License Agreement")
        w.wait_until("the licence text", lambda: "Loading..." not in w.text())
        check_geometry(w, "license")
        w.click("//input[@type='checkbox']")
        w.click_button("Continue")
        w.wait_for_text("What best describes your role?")
        check_geometry(w, "questionnaire")
        first_row = ["Pro Sound Designer / Sound Editor", "Film / Video Editor", "Filmmaker"]
        w.shoot("questionnaire-downloading")
        before = boxes(w, first_row)
        tops = [round(b["top"], 1) for b in before["labels"]]
        if len(set(tops)) != 1:
            record("questionnaire", [f"the first row's role labels start at different heights: {tops}"])
        if before["ring"] is None:
            record("questionnaire", ["the corner download ring is not shown while the download runs"])
        elif apart(before["ring"], before["continue"]) < 8:
            record("questionnaire", [f"the corner ring {before['ring']} lies {apart(before['ring'], before['continue'])}"
                                     f" px from the Continue button {before['continue']}"])
        w.click("//button[.//*[normalize-space()='Pro Sound Designer / Sound Editor']]")
        check_geometry(w, "questionnaire-chosen")
        after = boxes(w)
        if abs(after["heading"]["top"] - before["heading"]["top"]) > 0.5:
            record("questionnaire", [f"the column moves when the hint goes: heading top {before['heading']['top']} "
                                     f"then {after['heading']['top']}"])
        open(env.gate, "w").close()
        w.click_button("Continue")
        w.wait_for_text("Choose your setup")
        w.click("//*[@data-testid='plugins-header']")
        w.wait_for_text("Adobe Creative Cloud not detected — install manually after")
        w.wait_for_text("AAX")
        w.shoot("configuration")
        check_geometry(w, "configuration-expanded-warning")
        w.click_button("Continue")
        w.location_loaded()
        check_geometry(w, "location")
        w.click_button("Install")
        w.wait_for_text("Something went wrong", timeout=60)
        w.open_details()
        w.wait_for_text("Contact support")
        w.shoot("installing-details")
        check_geometry(w, "installing-error-details")

    def geometry():
        faults = geometry_faults()
        expect(not faults, "; ".join(f"{page}: {', '.join(f)}" for page, f in faults.items()))

    if measured_pages():
        run.check("no page's content is clipped by the window or overlaps the step band", geometry)
    return run.summary()


if __name__ == "__main__":
    sys.exit(main())
