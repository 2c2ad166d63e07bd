"""The wizard in the real window, driven the way a person uses it: clicks on visible buttons, rows
and boxes through WebDriver, keys through xdotool for the native folder picker. Never calls into
the page's modules. Used by the end-to-end roads and by the headless demo.

Standard library only.
"""
import os
import subprocess
import time

from driver import expect

# A page's main text, searched in the page's visible text.
VISIBLE_TEXT = "arguments[0](document.body ? document.body.innerText : '')"

PICKER_TITLE = "Choose content location"

# Answers once the page as it stands is painted whole. A layout is forced first, so that the
# typefaces that the page's text uses have begun to load, and then the script waits for them, for
# every picture (the welcome page's backdrop and logo are pictures) to be decoded, for the colour
# changes that are under way to end (an endless one, such as a spinner, is left running), and for
# two animation frames: the first is drawn with all of that, the second only after the first was
# painted. A picture that cannot be decoded is shot as the page shows it. Should one of these never
# come (a frame that a page the window hides does not draw), the shot is taken after PAINT_LIMIT_MS
# anyway, as the page then shows it, rather than the WebDriver call outliving its client's wait.
PAINT_LIMIT_MS = 20000
PAINTED = """
const done = arguments[arguments.length - 1];
void document.body.offsetHeight;
const settled = (promise) => promise.then(() => undefined, () => undefined);
setTimeout(() => done(false), %d);
document.fonts.ready
  .then(() => Promise.all([...document.images].map((img) => settled(img.decode()))))
  .then(() => Promise.all(document.getAnimations()
    .filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime))
    .map((a) => settled(a.finished))))
  .then(() => new Promise((frame) => requestAnimationFrame(() => requestAnimationFrame(frame))))
  .then(() => done(true));
""" % PAINT_LIMIT_MS


class Wizard:
    def __init__(self, wd, artifacts, prefix=""):
        self.wd = wd
        self.artifacts = artifacts
        self.prefix = prefix
        self.shots = []

    def js(self, body, args=None):
        return self.wd.execute(body, args)

    def text(self):
        return self.js(VISIBLE_TEXT)

    def wait_until(self, what, probe, timeout=20):
        deadline = time.time() + timeout
        value = probe()
        while not value and time.time() < deadline:
            time.sleep(0.2)
            value = probe()
        if not value:
            try:
                shown = repr(self.text()[:400])
            except Exception:  # noqa: BLE001 - the window may be gone; the wait's own failure counts
                shown = "(no page)"
            raise AssertionError(f"{what} within {timeout} s; the page shows: {shown}")
        return value

    def wait_for_text(self, wanted, timeout=20):
        return self.wait_until(f"{wanted!r} on the page", lambda: wanted in self.text() and self.text(), timeout)

    def wait_for_any(self, texts, timeout=30):
        def probe():
            seen = self.text()
            return next((t for t in texts if t in seen), None)
        return self.wait_until(f"one of {texts}", probe, timeout)

    def element(self, xpath):
        value = self.wd.request("POST", self.wd.s("/element"), {"using": "xpath", "value": xpath})
        return next(iter(value.values()))

    def click(self, xpath):
        self.wd.request("POST", self.wd.s(f"/element/{self.element(xpath)}/click"), {})

    def click_button(self, label):
        self.click(f"//button[normalize-space()='{label}']")

    def button_disabled(self, label):
        return self.js("""
          const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
          arguments[1](b ? b.disabled : null);""", [label])

    def painted(self):
        """Waits until the page shows what a screenshot of it must show (PAINTED)."""
        self.js(PAINTED)

    def shoot(self, name):
        self.painted()
        png = self.wd.screenshot()
        expect(png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG")
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, f"{self.prefix}{name}.png")
        with open(path, "wb") as f:
            f.write(png)
        self.shots.append(path)

    def shoot_screen(self, name):
        """The whole virtual screen, native windows included (the page's screenshot holds only the page)."""
        path = os.path.join(self.artifacts, f"{self.prefix}{name}.png")
        subprocess.run(["import", "-window", "root", path], capture_output=True, timeout=30)
        self.shots.append(path)

    # The pages, in the order of the road.

    def version_line(self):
        """Waits for the welcome page and its version line; answers the line's text."""
        self.wait_for_text("Get Started")
        return self.wait_until("the version line", lambda: self.js("""
          const el = [...document.querySelectorAll('body *')].find(
            (e) => e.childElementCount === 0 && /Installer \\d/.test(e.textContent));
          arguments[0](el ? el.textContent.trim() : null);"""))

    def welcome(self):
        """Waits for the welcome page and its version line; answers the line's text."""
        line = self.version_line()
        self.shoot("welcome")
        self.click_button("Get Started")
        return line

    def licence(self):
        self.wait_for_text("License Agreement")
        self.wait_until("the licence text", lambda: "Loading..." not in self.text())
        expect(self.button_disabled("Continue") is True, "Continue is enabled before the licence is accepted")
        self.shoot("license")
        self.click("//input[@type='checkbox']")
        self.click_button("Continue")

    def role(self, label):
        self.wait_for_text("What best describes your role?")
        self.click(f"//button[.//*[normalize-space()='{label}']]")
        self.shoot("questionnaire")
        self.click_button("Continue")

    def extension_chosen(self):
        return self.js("arguments[0](document.querySelector('input[aria-label=\"Premiere Pro Extension\"]').checked)")

    def setup(self, extension=True, formats_off=()):
        """Sets the extension row and unticks the named formats; answers the page's text."""
        self.wait_for_text("Choose your setup")
        # The format list settles once the platform is known (AU is hidden on Windows).
        self.click("//*[@data-testid='plugins-header']")
        self.wait_until("the Windows format list", lambda: "AAX" in self.text() and "AU\n" not in self.text() + "\n")
        if self.extension_chosen() != extension:
            self.click("//*[@data-testid='extension-row']")
        expect(self.extension_chosen() == extension, "the extension row did not follow the click")
        for label in formats_off:
            self.click(f"//label[normalize-space()='{label}']/input")
        time.sleep(0.5)  # the agent check answers while the user looks at the page
        text = self.text()
        self.shoot("configuration")
        self.click_button("Continue")
        return text

    def location_loaded(self):
        self.wait_for_text("Content location")
        self.wait_until("the location to load", lambda: "Loading..." not in self.text())

    def location_path(self):
        return self.js("arguments[0](document.querySelector('[data-testid=\"location-path\"]').textContent)")

    def location(self):
        self.location_loaded()
        self.shoot("location")
        self.click_button("Install")

    def installing_outcome(self, timeout=60):
        """Waits on the installing page for its end: answers "complete" or "error"."""
        found = self.wait_for_any(["You're all set!", "Almost there", "Something went wrong"], timeout)
        return "error" if found == "Something went wrong" else "complete"

    def open_details(self):
        self.click_button("View details")
        self.wait_for_text("Hide details")

    # The folder picker is a native GTK window: found by its title, driven with keys.

    def picker_window(self, timeout=15):
        def probe():
            out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
            lines = [line for line in out.splitlines() if f'"{PICKER_TITLE}"' in line]
            return lines[0].split()[0] if lines else None
        deadline = time.time() + timeout
        window = probe()
        while window is None and time.time() < deadline:
            time.sleep(0.2)
            window = probe()
        expect(window, f"no window titled {PICKER_TITLE!r}")
        return window

    def picker_gone(self, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
            if f'"{PICKER_TITLE}"' not in out:
                return
            time.sleep(0.2)
        raise AssertionError("the folder picker stayed open")

    def keys(self, window, *keys):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True, timeout=10)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10)
            time.sleep(0.3)

    def pick_folder(self, folder):
        """Browse, type the folder into the picker's location box (ctrl+L) and confirm with Enter.

        The picker opens in its recent-files view when it cannot show the starting folder, and that
        view takes no typed folder: alt+Home first shows the home folder, as a person would click
        "Home"."""
        self.click_button("Browse")
        window = self.picker_window()
        time.sleep(1.0)  # the dialog maps before its widgets take keys
        self.keys(window, "alt+Home", "ctrl+l")
        subprocess.run(["xdotool", "type", "--delay", "20", folder], check=True, timeout=30)
        time.sleep(0.5)
        self.shoot_screen("folder-picker")
        self.keys(window, "Return")
        try:
            self.picker_gone(timeout=3)
        except AssertionError:
            # The first Enter may only take the location box's completion.
            self.keys(window, "Return")
            self.picker_gone()

    def picker_hints(self, window):
        """What the picker's X window says of itself: the window it belongs to and its states."""
        out = subprocess.run(["xprop", "-id", window, "WM_TRANSIENT_FOR", "_NET_WM_STATE"],
                             capture_output=True, text=True, timeout=10).stdout
        parent = next((line.split("#")[-1].strip() for line in out.splitlines()
                       if line.startswith("WM_TRANSIENT_FOR") and "#" in line), None)
        states = next((line.split("=", 1)[-1].replace(",", " ").split() for line in out.splitlines()
                       if line.startswith("_NET_WM_STATE") and "=" in line), [])
        return {"transient_for": parent, "states": states}

    def cancel_picker(self):
        """Browse and close the picker with Escape; answers the picker's hints (picker_hints)."""
        self.click_button("Browse")
        window = self.picker_window()
        time.sleep(1.0)
        hints = self.picker_hints(window)
        self.keys(window, "Escape")
        self.picker_gone()
        return hints
