#!/usr/bin/env python3
"""Draws the icons of the three programs into resources/icons/.

Each icon is a rounded square in the program's colour with a white sign on it: the update server
a stack of two server boxes, client-shell a window, the updater a downward arrow. The drawing is
plain arithmetic over pixel centres (4 x 4 samples per pixel for smooth edges), written as
uncompressed 32-bit images, so that the same script always writes the same bytes:

    python3 tools/make-icons.py
"""

import os
import struct

SIZES = (16, 24, 32, 48)
SAMPLES = 4

# Signs in a 48 x 48 design grid; each is a list of rectangles (left, top, right, bottom), drawn
# white on the background, and holes (drawn back in the background colour) after them.
SIGNS = {
    "update-server": {
        "colour": (0x1F, 0x5F, 0xBF),
        "white": [(11, 10, 37, 22), (11, 26, 37, 38)],
        "holes": [(14, 14, 22, 18), (14, 30, 22, 34)],
    },
    "client-shell": {
        "colour": (0x2E, 0x8B, 0x57),
        "white": [(9, 11, 39, 37)],
        "holes": [(12, 18, 36, 34)],
    },
    "Pellmar": {
        "colour": (0xE0, 0x6C, 0x1A),
        "white": [(20, 9, 28, 26), (21, 38, 27, 40)],
        "holes": [],
        # The arrow head: a triangle (apex down) below the shaft.
        "triangle": ((12, 24), (36, 24), (24, 37)),
    },
}


def inside_rounded_square(x, y, radius=9.0, size=48.0, margin=2.0):
    low, high = margin, size - margin
    if not (low <= x <= high and low <= y <= high):
        return False
    cx = min(max(x, low + radius), high - radius)
    cy = min(max(y, low + radius), high - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_rects(x, y, rects):
    return any(l <= x <= r and t <= y <= b for (l, t, r, b) in rects)


def in_triangle(x, y, triangle):
    if not triangle:
        return False
    (x1, y1), (x2, y2), (x3, y3) = triangle

    def side(ax, ay, bx, by):
        return (x - bx) * (ay - by) - (ax - bx) * (y - by)

    d1, d2, d3 = side(x1, y1, x2, y2), side(x2, y2, x3, y3), side(x3, y3, x1, y1)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def render(sign, size):
    """Rows of (b, g, r, a) pixels, top row first."""
    scale = 48.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            totals = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    if not inside_rounded_square(x, y):
                        continue
                    white = (in_rects(x, y, sign["white"]) or in_triangle(x, y, sign.get("triangle"))) and not in_rects(
                        x, y, sign["holes"])
                    r, g, b = (255, 255, 255) if white else sign["colour"]
                    totals[0] += b
                    totals[1] += g
                    totals[2] += r
                    totals[3] += 255
            count = SAMPLES * SAMPLES
            alpha = totals[3] // count
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                # Colours are averaged over the covered samples only (straight alpha).
                covered = totals[3] // 255
                row.append((totals[0] // covered, totals[1] // covered, totals[2] // covered, alpha))
        rows.append(row)
    return rows


def dib(rows):
    """A 32-bit icon image: header, colour rows bottom-up, then the 1-bit mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(channel for pixel in row for channel in pixel) for row in reversed(rows))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def ico(sign):
    images = [dib(render(sign, size)) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")
    os.makedirs(folder, exist_ok=True)
    for name, sign in SIGNS.items():
        with open(os.path.join(folder, name + ".ico"), "wb") as file:
            file.write(ico(sign))


if __name__ == "__main__":
    main()
