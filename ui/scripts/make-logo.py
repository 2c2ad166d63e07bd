#!/usr/bin/env python3
"""Draws the white "QUARRO STUDIO" wordmark as filled paths (no text, no strokes).

Each letter is one path in a 75-unit-high cell; letters with counters use the
even-odd rule. The gaps are chosen so that the word mark spans exactly 1182 units.
Run once; the output is committed as src/assets/logo.svg.
"""
from pathlib import Path

H = 75  # cap height and the picture's height
T = 14  # bar thickness

LETTERS = {
    "Q": (78, "M18 0H60Q78 0 78 18V57Q78 75 60 75H18Q0 75 0 57V18Q0 0 18 0Z"
              "M22 14Q14 14 14 22V53Q14 61 22 61H56Q64 61 64 53V22Q64 14 56 14Z"
              "|M44 48H59L78 70V75H63Z"),
    "U": (72, "M0 0H14V61H58V0H72V57Q72 75 54 75H18Q0 75 0 57Z"),
    "A": (76, "M0 75L30 0H46L76 75H61L54 57H22L15 75Z"
              "M27.5 44H48.5L38 17Z"),
    "R": (72, "M0 0H55Q72 0 72 17V28Q72 43 58 45L72 75H57L44 46H14V75H0Z"
              "M14 14V32H53Q58 32 58 27V19Q58 14 53 14Z"),
    "O": (78, "M18 0H60Q78 0 78 18V57Q78 75 60 75H18Q0 75 0 57V18Q0 0 18 0Z"
              "M22 14Q14 14 14 22V53Q14 61 22 61H56Q64 61 64 53V22Q64 14 56 14Z"),
    "S": (72, "M72 0H16Q0 0 0 16V28Q0 44 16 44H58V61H0V75H56Q72 75 72 59V47Q72 31 56 31H14V14H72Z"),
    "T": (72, "M0 0H72V14H43V75H29V14H0Z"),
    "D": (76, "M0 0H50Q76 0 76 26V49Q76 75 50 75H0Z"
              "M14 14V61H48Q62 61 62 47V28Q62 14 48 14Z"),
    "I": (T, f"M0 0H{T}V{H}H0Z"),
}

WORDS = ["QUARRO", "STUDIO"]
WIDTH = 1182
WORD_GAP_FACTOR = 4  # the space between the words, in letter gaps


def main() -> None:
    letters = [c for w in WORDS for c in w]
    inked = sum(LETTERS[c][0] for c in letters)
    gaps = len(letters) - len(WORDS) + WORD_GAP_FACTOR * (len(WORDS) - 1)
    gap = (WIDTH - inked) / gaps
    paths = []
    x = 0.0
    for wi, word in enumerate(WORDS):
        for li, c in enumerate(word):
            width, d = LETTERS[c]
            # A "|" separates shapes that overlap and so are drawn as paths of their own.
            for part in d.split("|"):
                paths.append(
                    f'<path fill="#fff" fill-rule="evenodd" transform="translate({x:.2f} 0)" d="{part}"/>'
                )
            x += width + (gap if li < len(word) - 1 else 0)
        if wi < len(WORDS) - 1:
            x += gap * WORD_GAP_FACTOR
    svg = (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{H}" '
        f'viewBox="0 0 {WIDTH} {H}">' + "".join(paths) + "</svg>\n"
    )
    out = Path(__file__).resolve().parent.parent / "src" / "assets" / "logo.svg"
    out.write_text(svg, encoding="ascii")
    print(f"{out}: {len(paths)} shapes, gap {gap:.2f}, right edge {x:.2f}")


if __name__ == "__main__":
    main()
