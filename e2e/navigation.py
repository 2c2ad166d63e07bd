#!/usr/bin/env python3
"""Tries to take the installer's real window away from its own page, and to reach the bridge's
private entry points, the way a hostile page or frame would.

Started by e2e/run.sh with the same display, driver and environment as driver.py. A loopback
server stands for the foreign site; it counts every request it gets. Standard library only.
"""
import sys
import time

from driver import INVOKE, ProbeServer, Run, WebDriver, end_session, expect, session_arguments

# Marks the current document, so that a navigation (which replaces it) shows.
MARK = "window.__qsMark = arguments[0]; arguments[1](true)"
MARKED = "arguments[0](window.__qsMark === undefined ? null : window.__qsMark)"


def wait_for_page(wd, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            if wd.execute("arguments[0](document.readyState === 'complete' && "
                          "document.getElementById('root')?.childElementCount > 0)"):
                return
        except RuntimeError:
            pass  # between two documents
        time.sleep(0.2)
    raise AssertionError("the page did not load")


def fresh_page(wd):
    """Loads the local page anew (a failed check may have left the window elsewhere)."""
    wd.request("POST", wd.s("/url"), {"url": "qs://localhost/"})
    wait_for_page(wd)


def main():
    opts = session_arguments().parse_args()
    wd = WebDriver(opts.webdriver)
    run = Run()
    foreign = ProbeServer()
    site = f"http://127.0.0.1:{foreign.port}"
    try:
        wd.start(opts.program)
        wait_for_page(wd)

        def stays_on_its_page(attempt, *args):
            """Runs `attempt` in the page and checks that the document and its address stayed."""
            foreign.hits.clear()
            wd.execute(MARK, ["still here"])
            wd.execute(attempt + "; arguments[arguments.length - 1](true)", list(args))
            time.sleep(1.5)
            expect(wd.execute(MARKED) == "still here", "the page's document was replaced")
            url = wd.url()
            expect(url.startswith("qs://localhost/"), f"the window shows {url}")
            expect(foreign.hits == [], f"the foreign site was asked for {foreign.hits}")

        def a_location_assignment_is_refused():
            stays_on_its_page("window.location.href = arguments[0]", site + "/assigned")

        # An element of the page that leads away once it is used.
        leave_by_element = """
          const [tag, attribute, url] = arguments;
          const e = document.createElement(tag);
          e[attribute] = url;
          document.body.appendChild(e);
          tag === 'form' ? e.submit() : e.click();"""

        def a_link_is_refused():
            stays_on_its_page(leave_by_element, "a", "href", site + "/link")

        def a_form_submit_is_refused():
            stays_on_its_page(leave_by_element, "form", "action", site + "/form")

        def a_meta_refresh_is_refused():
            stays_on_its_page("""
              const m = document.createElement('meta');
              m.httpEquiv = 'refresh';
              m.content = '0; url=' + arguments[0];
              document.head.appendChild(m);""", site + "/refresh")

        def a_new_window_is_refused():
            stays_on_its_page("window.open(arguments[0], '_blank')", site + "/popup")

        def frames_load_no_document():
            foreign.hits.clear()
            wd.execute("""
              for (const src of [arguments[0], 'qs://localhost/', 'data:text/html,<p>data</p>']) {
                const f = document.createElement('iframe');
                f.className = 'qs-probe-frame';
                f.src = src;
                document.body.appendChild(f);
              }
              const s = document.createElement('iframe');
              s.className = 'qs-probe-frame';
              s.srcdoc = '<p id="srcdoc">srcdoc</p>';
              document.body.appendChild(s);
              arguments[1](true);""", [site + "/frame"])
            time.sleep(2)
            frames = wd.execute("""
              arguments[0](Array.from(document.querySelectorAll('iframe.qs-probe-frame'), (f) => {
                let doc = null;
                try { doc = f.contentDocument && { url: f.contentDocument.URL,
                                                   body: f.contentDocument.body ? f.contentDocument.body.innerHTML : '' }; }
                catch (e) { doc = 'cross-origin'; }
                return doc;
              }));""")
            expect(foreign.hits == [], f"a frame asked the foreign site for {foreign.hits}")
            # Every frame still holds its initial empty document (same origin, so readable).
            for frame in frames:
                expect(isinstance(frame, dict) and frame["url"] == "about:blank" and frame["body"] == "",
                       f"a frame loaded a document: {frames}")
            wd.execute("document.querySelectorAll('iframe.qs-probe-frame').forEach((f) => f.remove());"
                       "arguments[0](true)")

        def forged_answers_and_events_reach_nobody():
            r = wd.execute("""
              const done = arguments[0];
              const ipc = window.__QS_IPC__;
              let forgedEvents = 0;
              const handlers = [];
              for (let i = 0; i < 20; i++) handlers.push(ipc.transformCallback(() => { forgedEvents += 1; }));
              const call = ipc.invoke('get_download_progress', {});
              // Before the real answer can come: every id this document can have used so far, in
              // every shape the entry points have had.
              for (let id = 1; id < 5000; id++) {
                ipc.__resolve(id, true, 'forged');
                ipc.__resolve('key', 'doc', id, true, 'forged');
              }
              for (const h of handlers) {
                ipc.__callback(h, { event: 'download-complete', id: 1, payload: null });
                ipc.__callback('key', 'doc', h, { event: 'download-complete', id: 1, payload: null });
              }
              call.then((value) => done({ value, forgedEvents }), (e) => done({ error: String(e), forgedEvents }));
            """)
            expect(r.get("forgedEvents") == 0, f"a forged event reached a handler: {r}")
            expect(isinstance(r.get("value"), dict) and "total_bytes" in r["value"],
                   f"the call was settled by a forged answer: {r}")

        def the_transport_is_frozen():
            r = wd.execute("""
              const ipc = window.__QS_IPC__;
              let replaced = false;
              try { window.__QS_IPC__ = { invoke() { replaced = true; } }; } catch (e) {}
              try { ipc.invoke = () => { replaced = true; }; } catch (e) {}
              arguments[0]({ frozen: Object.isFrozen(ipc), same: window.__QS_IPC__ === ipc,
                             own: typeof window.__QS_IPC__.invoke === 'function' && !replaced });""")
            expect(r == {"frozen": True, "same": True, "own": True}, f"transport {r}")

        def a_reload_starts_with_no_listeners():
            # The old document listens with the ids it gave its handlers; the new document gives
            # the same ids to handlers that never subscribed.
            ids = wd.execute("""
              const done = arguments[0];
              const ipc = window.__QS_IPC__;
              const ids = [];
              for (let i = 0; i < 40; i++) ids.push(ipc.transformCallback(() => {}));
              Promise.all(ids.map((handler) =>
                  ipc.invoke('plugin:event|listen', { event: 'download-complete', handler })))
                .then(() => done(ids), (e) => done({ error: String(e) }));""")
            expect(isinstance(ids, list), f"listen failed: {ids}")
            wd.execute("setTimeout(() => location.reload(), 100); arguments[0](true)")
            time.sleep(0.5)
            wait_for_page(wd)
            r = wd.execute("""
              const [highest, done] = arguments;
              const ipc = window.__QS_IPC__;
              const reached = [];
              let id = 0;
              while (id < highest) {
                const mine = ipc.transformCallback((e) => reached.push(e && e.event));
                id = mine;
              }
              ipc.invoke('start_installer_download', { includeInstaller: true, includeCcx: false })
                .then(() => setTimeout(() => done({ reached }), 2000), (e) => done({ error: String(e) }));
            """, [max(ids)])
            expect(r == {"reached": []}, f"the old document's listeners reached the new one: {r}")

        def check(name, fn):
            def from_a_fresh_page():
                fresh_page(wd)
                fn()
            run.check(name, from_a_fresh_page)

        check("a location assignment to a foreign site is refused", a_location_assignment_is_refused)
        check("a link to a foreign site is refused", a_link_is_refused)
        check("a form submitted to a foreign site is refused", a_form_submit_is_refused)
        check("a meta refresh to a foreign site is refused", a_meta_refresh_is_refused)
        check("a new window is refused", a_new_window_is_refused)
        check("frames load no document, foreign or local", frames_load_no_document)
        check("forged answers and events reach nobody", forged_answers_and_events_reach_nobody)
        check("the transport cannot be replaced", the_transport_is_frozen)
        check("a reload of the page starts with no listeners", a_reload_starts_with_no_listeners)
    except Exception as e:  # noqa: BLE001
        run.failed += 1
        print(f"FAIL session: {e}")
    finally:
        foreign.close()
        end_session(wd, opts)
    return run.summary()


if __name__ == "__main__":
    sys.exit(main())
