#!/usr/bin/env python3
"""Walks the wizard in the built installer's real window, the way a user clicks through it, and
saves a screenshot of every page it reaches into the artifacts folder.

Started by e2e/run.sh after driver.py, with the same display, driver and environment.
Standard library only.
"""
import os
import sys
import time

from driver import WebDriver, Run, end_session, expect, session_arguments

# A page's main text, searched in the page's visible text.
VISIBLE_TEXT = "arguments[0](document.body ? document.body.innerText : '')"


class Wizard:
    def __init__(self, wd, artifacts):
        self.wd = wd
        self.artifacts = artifacts

    def text(self):
        return self.wd.execute(VISIBLE_TEXT)

    def wait_for_text(self, wanted, timeout=20):
        deadline = time.time() + timeout
        seen = ""
        while time.time() < deadline:
            seen = self.text()
            if wanted in seen:
                return seen
            time.sleep(0.2)
        raise AssertionError(f"{wanted!r} never appeared; the page shows: {seen[:300]!r}")

    def element(self, xpath):
        value = self.wd.request("POST", self.wd.s("/element"), {"using": "xpath", "value": xpath})
        return next(iter(value.values()))

    def click(self, xpath):
        self.wd.request("POST", self.wd.s(f"/element/{self.element(xpath)}/click"), {})

    def click_button(self, label):
        self.click(f"//button[normalize-space()='{label}']")

    def shoot(self, name):
        # Colour changes animate for 150 ms and a page change takes a frame or two to paint.
        time.sleep(0.6)
        png = self.wd.screenshot()
        expect(png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG")
        with open(os.path.join(self.artifacts, f"page-{name}.png"), "wb") as f:
            f.write(png)


def main():
    opts = session_arguments().parse_args()
    os.makedirs(opts.artifacts, exist_ok=True)

    wd = WebDriver(opts.webdriver)
    run = Run()
    w = Wizard(wd, opts.artifacts)
    try:
        wd.start(opts.program)

        def welcome():
            w.wait_for_text("Get Started")
            w.wait_for_text("Create cinematic sound effects, design unique textures, and build immersive audio")
            # The local package is in place at once: the corner ring shows its tick.
            deadline = time.time() + 20
            while time.time() < deadline and not wd.execute(
                    "arguments[0](!!document.querySelector('[aria-label=\"Download progress: 100%\"]'))"):
                time.sleep(0.2)
            w.shoot("welcome")
            w.click_button("Get Started")

        def licence():
            w.wait_for_text("License Agreement")
            text = w.wait_for_text("Quarro Studio")
            expect("Failed to load license text." not in text, "the licence text did not load")
            deadline = time.time() + 10
            while time.time() < deadline and "Loading..." in w.text():
                time.sleep(0.2)
            disabled = wd.execute("""
              const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Continue');
              arguments[0](b ? b.disabled : null);""")
            expect(disabled is True, f"Continue before accepting: disabled={disabled}")
            w.shoot("license")
            w.click("//input[@type='checkbox']")
            w.click_button("Continue")

        def role():
            w.wait_for_text("What best describes your role?")
            w.wait_for_text("Select an option to continue.")
            w.click("//button[.//*[normalize-space()='Composer']]")
            w.shoot("questionnaire")
            w.click_button("Continue")

        def setup():
            w.wait_for_text("Choose your setup")
            w.wait_for_text("Standalone Application")
            w.click("//*[@data-testid='plugins-header']")
            w.wait_for_text("AAX")
            w.shoot("configuration")
            w.click_button("Continue")

        def location():
            w.wait_for_text("Content location")
            deadline = time.time() + 20
            while time.time() < deadline and "Loading..." in w.text():
                time.sleep(0.2)
            w.shoot("location")
            w.click_button("Install")

        def installing():
            # The package is already downloaded, so the installation starts at once; the installer
            # run is answered by the back end, and its outcome is shown on this page.
            w.wait_for_text("Install")
            deadline = time.time() + 20
            while time.time() < deadline:
                text = w.text()
                if "Something went wrong" in text or "Installation complete!" in text:
                    break
                time.sleep(0.2)
            w.shoot("installing")
            if "View details" in w.text():
                w.click_button("View details")
                w.wait_for_text("Hide details")
                w.shoot("installing-details")

        run.check("the welcome page leads to the licence", welcome)
        run.check("the licence must be accepted before continuing", licence)
        run.check("a role is chosen before continuing", role)
        run.check("the setup page lists the formats and the extension", setup)
        run.check("the location page leads to the installation", location)
        run.check("the installing page shows the installation's outcome", installing)
    except Exception as e:  # noqa: BLE001
        run.failed += 1
        print(f"FAIL session: {e}")
    finally:
        end_session(wd, opts)
    return run.summary()


if __name__ == "__main__":
    sys.exit(main())
