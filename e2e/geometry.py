"""Geometry of a page in the real 800x600 window: every visible piece of content lies inside the
window, its text inside its own box, and nothing but the steps themselves touches the step band.

`check_geometry` records what it finds per page; `geometry_faults` answers the record, so that a
road goes on to check its own behaviour and the suite reports the geometry once, with numbers.
"""

# Visible leaves (text, controls, pictures) and their boxes, then the text itself; content inside
# a scrolling box counts by that box. The band is the smallest element holding every step label.
MEASURE = r"""
const done = arguments[arguments.length - 1];
const W = window.innerWidth, H = window.innerHeight;
const STEPS = ['License', 'About You', 'Configuration', 'Location', 'Install'];
const visible = (el) => {
  const s = getComputedStyle(el);
  if (s.visibility === 'hidden' || s.display === 'none' || Number(s.opacity) === 0) return false;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
};
const scroller = (el) => {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (/(auto|scroll)/.test(s.overflowY + s.overflowX) && p.scrollHeight > p.clientHeight + 1) return p;
  }
  return null;
};
const name = (el) => {
  const text = (el.innerText || el.getAttribute('aria-label') || el.getAttribute('alt') || el.tagName).trim();
  return `${el.tagName.toLowerCase()} "${text.slice(0, 50)}"`;
};
let band = null;
for (const el of document.querySelectorAll('body *')) {
  const t = el.innerText || '';
  if (visible(el) && STEPS.every((s) => t.includes(s)) && !t.includes('Did you know') && el.childElementCount >= 5) {
    if (!band || el.getBoundingClientRect().height * el.getBoundingClientRect().width <
        band.getBoundingClientRect().height * band.getBoundingClientRect().width) band = el;
  }
}
// The band is what the steps draw (discs, labels, connectors), not the strip that holds them.
let bandBox = null;
if (band) {
  for (const el of band.querySelectorAll('*')) {
    if (!visible(el)) continue;
    const r = el.getBoundingClientRect();
    bandBox = bandBox ? { left: Math.min(bandBox.left, r.left), top: Math.min(bandBox.top, r.top),
                          right: Math.max(bandBox.right, r.right), bottom: Math.max(bandBox.bottom, r.bottom) }
                      : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  }
}
const faults = [];
const seen = new Set();
for (const el of document.querySelectorAll('body *')) {
  const leaf = el.matches('button, input, img, svg, h1, h2, p, label, a') ||
    [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
  if (!leaf || el.closest('svg') !== el && el.closest('svg') || !visible(el)) continue;
  const box = scroller(el) || el;
  if (seen.has(box)) continue;
  seen.add(box);
  const r = box.getBoundingClientRect();
  const fixedDecor = getComputedStyle(box).pointerEvents === 'none' && box.tagName === 'IMG';
  if (!fixedDecor && (r.left < -0.5 || r.top < -0.5 || r.right > W + 0.5 || r.bottom > H + 0.5)) {
    faults.push(`${name(box)} at ${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},` +
                `${Math.round(r.bottom)} leaves the ${W}x${H} window`);
  }
  if (bandBox && !band.contains(box) && !box.contains(band) &&
      r.left < bandBox.right && r.right > bandBox.left && r.top < bandBox.bottom && r.bottom > bandBox.top) {
    faults.push(`${name(box)} at ${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},` +
                `${Math.round(r.bottom)} overlaps the step band ${Math.round(bandBox.left)},` +
                `${Math.round(bandBox.top)}-${Math.round(bandBox.right)},${Math.round(bandBox.bottom)}`);
  }
}
// How far the text itself reaches, which a box does not tell: a word too long for its line runs
// out of the element that holds it. Text inside a region that scrolls, or that ends itself with
// an ellipsis, stays in that region; any other text lies inside its element's width and the window.
const clipper = (el) => {
  for (let p = el; p && p !== document.body; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
    const r = p.getBoundingClientRect();
    if (r.width >= W - 0.5 && r.height >= H - 0.5) return null;
    return p;
  }
  return null;
};
const kept = (clip) => {
  const s = getComputedStyle(clip);
  return /(auto|scroll)/.test(s.overflowX + s.overflowY) || s.textOverflow === 'ellipsis';
};
// The regions of this look scroll only downwards: one that is wider inside than its box hides
// the end of its lines sideways.
for (const el of document.querySelectorAll('body *')) {
  const s = getComputedStyle(el);
  if (visible(el) && /(auto|scroll)/.test(s.overflowX + s.overflowY) && el.scrollWidth > el.clientWidth + 1) {
    faults.push(`${name(el)} is ${el.scrollWidth} px wide inside its ${el.clientWidth} px: its text scrolls sideways`);
  }
}
const range = document.createRange();
for (const el of document.querySelectorAll('body *')) {
  const texts = [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim());
  if (!texts.length || el.closest('svg') || !visible(el)) continue;
  const clip = clipper(el);
  if (clip && kept(clip)) continue;
  const box = el.getBoundingClientRect();
  for (const node of texts) {
    range.selectNodeContents(node);
    const t = range.getBoundingClientRect();
    if (t.width === 0 && t.height === 0) continue;
    const at = `the text of ${name(el)} at ${Math.round(t.left)},${Math.round(t.top)}-${Math.round(t.right)},` +
               `${Math.round(t.bottom)}`;
    if (t.left < box.left - 1 || t.right > box.right + 1) {
      faults.push(`${at} runs out of its box ${Math.round(box.left)}-${Math.round(box.right)}`);
    }
    if (t.left < -0.5 || t.top < -0.5 || t.right > W + 0.5 || t.bottom > H + 0.5) {
      faults.push(`${at} leaves the ${W}x${H} window`);
    }
  }
}
done({ width: W, height: H, faults });
"""

_FAULTS = {}


def check_geometry(w, page):
    """Measures the page as it stands and records its faults under `page`."""
    result = w.js(MEASURE)
    faults = list(result["faults"])
    if (result["width"], result["height"]) != (800, 600):
        faults.insert(0, f"the page's viewport is {result['width']}x{result['height']}")
    _FAULTS[page] = faults
    return faults


def geometry_faults():
    return {page: faults for page, faults in _FAULTS.items() if faults}


def measured_pages():
    return sorted(_FAULTS)


# Boxes of named pieces of a page, for the checks that compare two of them.
BOXES = r"""
const [labels, done] = arguments;
const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
const byText = (tag, text) => [...document.querySelectorAll(tag)].find((e) => e.textContent.trim() === text);
done({
  heading: box(document.querySelector('h1')),
  ring: box(document.querySelector('[aria-label^="Download progress"]')),
  continue: box(byText('button', 'Continue')),
  labels: labels.map((t) => box([...document.querySelectorAll('button *')].find(
    (e) => e.childElementCount === 0 && e.textContent.trim() === t))),
});
"""


def boxes(w, labels=()):
    return w.js(BOXES, [list(labels)])


def record(page, faults):
    _FAULTS.setdefault(page, []).extend(faults)


def apart(a, b):
    """The gap between two boxes (negative when they overlap), whichever way they stand."""
    return max(b["left"] - a["right"], a["left"] - b["right"], b["top"] - a["bottom"], a["top"] - b["bottom"])
