#!/usr/bin/env python3
"""The headless demo's walk: welcome to completion with the extension, a screenshot of every
page, then "Launch Quarro Studio". Ends with one summary line. Started by scripts/demo.sh.

Standard library only.
"""
import argparse
import os
import sys
import time

from driver import WebDriver, window_lines
from environment import read_json_lines
from wizard import Wizard


def app_started(record_dir):
    return read_json_lines(os.path.join(record_dir, "app-started.jsonl"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--webdriver", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--screenshots", required=True)
    ap.add_argument("--records", required=True)
    opts = ap.parse_args()

    wd = WebDriver(opts.webdriver)
    w = Wizard(wd, opts.screenshots)
    step = "start"
    started_before = len(app_started(opts.records))
    try:
        wd.start(opts.program)
        step = "welcome"
        version = w.welcome()
        step = "licence"
        w.licence()
        step = "role"
        w.role("Composer")
        step = "setup"
        w.setup(extension=True)
        step = "location"
        w.location()
        step = "installing"
        w.wait_for_text("Installing...")
        w.shoot("installing")
        outcome = w.installing_outcome(timeout=120)
        if outcome != "complete":
            w.shoot("installing-error")
            raise AssertionError("the installation ended in the error view")
        step = "completion"
        w.shoot("complete")
        w.click_button("Launch Quarro Studio")
        deadline = time.time() + 15
        while time.time() < deadline and window_lines():
            time.sleep(0.2)
        closed = not window_lines()
        # The stand-in application records its start once its interpreter is up.
        while time.time() < deadline + 15 and len(app_started(opts.records)) <= started_before:
            time.sleep(0.2)
        launched = len(app_started(opts.records)) > started_before
    except Exception as e:  # noqa: BLE001 - the demo says where it stopped, in one line
        try:
            w.shoot(f"stopped-on-{step}")
        except Exception:  # noqa: BLE001
            pass
        print(f"demo: stopped on the {step} page: {e} — {len(w.shots)} screenshots in {opts.screenshots}")
        return 1
    finally:
        wd.quit()
    print(f"demo: walked from welcome ({version}) to completion, "
          f"{'the stand-in Quarro Studio started' if launched else 'the application did not start'}, "
          f"{'the window closed' if closed else 'the window stayed open'} — "
          f"{len(w.shots)} screenshots in {opts.screenshots}")
    return 0 if launched and closed else 1


if __name__ == "__main__":
    sys.exit(main())
