#!/usr/bin/env python3
"""Paints the welcome page's backdrop: a dark warm gradient crossed by a few
soft blue waveforms. Writes an 8-bit RGB, non-interlaced PNG of 1920 x 1077
pixels with the standard library only. Run once; the output is committed as
src/assets/login-background-v2.png.
"""
import math
import struct
import zlib
from pathlib import Path

WIDTH, HEIGHT = 1920, 1077
TOP = (18, 16, 17)
BOTTOM = (40, 33, 36)
GLOW = (55, 108, 245)

# (centre line as a fraction of the height, amplitude in px, wavelength in px, phase, width in px, strength)
WAVES = [
    (0.52, 70.0, 760.0, 0.0, 26.0, 0.55),
    (0.55, 48.0, 520.0, 1.3, 14.0, 0.45),
    (0.49, 95.0, 1180.0, 2.1, 40.0, 0.30),
    (0.58, 30.0, 330.0, 0.7, 8.0, 0.35),
]


def chunk(kind: bytes, data: bytes) -> bytes:
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main() -> None:
    # The waves fade in from the left and out to the right.
    envelope = [math.sin(math.pi * x / WIDTH) ** 1.5 for x in range(WIDTH)]
    centres = [
        [HEIGHT * c + a * math.sin(2 * math.pi * x / lam + ph) * (0.6 + 0.4 * math.cos(x / 410.0))
         for x in range(WIDTH)]
        for (c, a, lam, ph, _w, _s) in WAVES
    ]
    rows = bytearray()
    for y in range(HEIGHT):
        t = y / (HEIGHT - 1)
        base = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]
        row = bytearray(b"\x00")  # filter type: none
        for x in range(WIDTH):
            glow = 0.0
            for k, (_c, _a, _l, _p, w, s) in enumerate(WAVES):
                d = (y - centres[k][x]) / w
                if d * d < 30.0:
                    glow += s * math.exp(-d * d)
            glow = min(glow * envelope[x], 1.0)
            vignette = 1.0 - 0.35 * ((x - WIDTH / 2) / (WIDTH / 2)) ** 2
            for i in range(3):
                v = base[i] * vignette + (GLOW[i] - base[i]) * glow * 0.8
                row.append(max(0, min(255, int(round(v)))))
        rows += row
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    out = Path(__file__).resolve().parent.parent / "src" / "assets" / "login-background-v2.png"
    out.write_bytes(png)
    print(f"{out}: {len(png)} bytes")


if __name__ == "__main__":
    main()
