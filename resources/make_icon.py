#!/usr/bin/python3
"""Writes the application icon: ferrowind-16.png, -32.png, -48.png beside this script for the
Qt dialog, and ../win32/ferrowind.ico (the same three images) for the Windows dialog.

A blue rounded square with a white upward arrow over an amber tray: "publish".
Pure Python (zlib only), so the images come out the same on every machine.
Run it again after changing the drawing and commit the PNG and ICO files.
"""

import os
import struct
import zlib

SIZES = (16, 32, 48)
SUBSAMPLES = 4  # per axis; anti-aliasing by coverage

TOP = (0x4A, 0x86, 0xC5)
BOTTOM = (0x1E, 0x4E, 0x85)
BORDER = (0x14, 0x34, 0x5A)
ARROW = (0xFF, 0xFF, 0xFF)
TRAY = (0xF5, 0xB6, 0x6A)


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_rect(x, y, left, top, right, bottom):
    return left <= x <= right and top <= y <= bottom


def in_arrow(x, y):
    # head: apex (0.5, 0.14), base from (0.22, 0.47) to (0.78, 0.47)
    if 0.14 <= y <= 0.47:
        half = (y - 0.14) / (0.47 - 0.14) * 0.28
        if abs(x - 0.5) <= half:
            return True
    return in_rect(x, y, 0.40, 0.45, 0.60, 0.68)


def in_tray(x, y):
    return (in_rect(x, y, 0.18, 0.74, 0.82, 0.85)
            or in_rect(x, y, 0.18, 0.58, 0.29, 0.85)
            or in_rect(x, y, 0.71, 0.58, 0.82, 0.85))


def render(size):
    border = 1.0 / size  # one pixel at every size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            cover = [0, 0, 0, 0]  # outer, border, arrow, tray
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = (px + (sx + 0.5) / SUBSAMPLES) / size
                    y = (py + (sy + 0.5) / SUBSAMPLES) / size
                    if not in_rounded_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.2):
                        continue
                    cover[0] += 1
                    if not in_rounded_rect(x, y, 0.02 + border, 0.02 + border,
                                           0.98 - border, 0.98 - border, 0.2 - border):
                        cover[1] += 1
                    elif in_arrow(x, y):
                        cover[2] += 1
                    elif in_tray(x, y):
                        cover[3] += 1
            total = cover[0]
            if total == 0:
                row += bytes(4)
                continue
            t = py / (size - 1)
            fill = tuple(TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3))
            body = total - cover[1] - cover[2] - cover[3]
            colour = [
                (fill[i] * body + BORDER[i] * cover[1] + ARROW[i] * cover[2]
                 + TRAY[i] * cover[3]) / total
                for i in range(3)
            ]
            alpha = total * 255 / SUBSAMPLES ** 2
            row += bytes(int(round(c)) for c in colour) + bytes([int(round(alpha))])
        rows.append(bytes(row))
    return rows


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(size, rows):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + r for r in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    """One icon image as a device-independent bitmap: 32-bit BGRA rows bottom-up, then the
    1-bit AND mask (set where fully transparent) that pre-alpha readers still use."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = (size + 31) // 32 * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico(images):
    """An .ico file holding (size, dib) images, smallest first."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries = b""
    data = b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return head + entries + data


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    images = []
    for size in SIZES:
        rows = render(size)
        with open(os.path.join(here, "ferrowind-%d.png" % size), "wb") as out:
            out.write(png(size, rows))
        images.append((size, dib(size, rows)))
    with open(os.path.join(here, os.pardir, "win32", "ferrowind.ico"), "wb") as out:
        out.write(ico(images))


if __name__ == "__main__":
    main()
