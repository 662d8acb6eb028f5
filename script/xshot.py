#!/usr/bin/python3
"""Keys and pictures for a window on an X display, with nothing but the X libraries.

  xshot.py keys KEYSYM...        presses each key in turn (XTest) on $DISPLAY, the pointer
                                 at the screen's centre so the window under it gets them
  xshot.py png XWD PNG [TRIMS]   writes a framebuffer dump (Xvfb -fbdir) as PNG, cut down to
                                 what differs from the colour of its top-left corner, TRIMS
                                 times over (default 1): a backdrop within a backdrop
"""

import ctypes
import struct
import sys
import time
import zlib


def keys(names):
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("xshot: no display")
    screen = x11.XDefaultScreen(display)
    xtst.XTestFakeMotionEvent(display, screen, x11.XDisplayWidth(display, screen) // 2,
                              x11.XDisplayHeight(display, screen) // 2, 0)
    x11.XFlush(display)
    time.sleep(0.3)
    for name in names:
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
        if not code:
            sys.exit("xshot: no key " + name)
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XFlush(display)
        time.sleep(0.3)
    x11.XCloseDisplay(display)


def png(xwd_path, png_path, trims=1):
    data = open(xwd_path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    size, width, height, byte_order, bits, line = header[0], header[4], header[5], header[7], header[11], header[12]
    masks, colours = header[14:17], header[19]
    if bits != 32:
        sys.exit("xshot: %d bits a pixel" % bits)
    start = size + 12 * colours
    fmt = ("<%dI" if byte_order == 0 else ">%dI") % width
    pixels = [struct.unpack_from(fmt, data, start + y * line) for y in range(height)]

    x0, x1, y0, y1 = 0, width, 0, height
    for _ in range(trims):
        background = pixels[y0][x0]
        rows = [y for y in range(y0, y1) if any(p != background for p in pixels[y][x0:x1])]
        if not rows:
            sys.exit("xshot: an empty screen")
        cols = [x for x in range(x0, x1) if any(pixels[y][x] != background for y in rows)]
        x0, x1, y0, y1 = cols[0], cols[-1] + 1, rows[0], rows[-1] + 1

    shifts = [(m & -m).bit_length() - 1 for m in masks]
    raw = bytearray()
    for y in range(y0, y1):
        raw.append(0)
        for p in pixels[y][x0:x1]:
            raw += bytes((p & m) >> s for m, s in zip(masks, shifts))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(png_path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", x1 - x0, y1 - y0, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "keys":
        keys(sys.argv[2:])
    elif len(sys.argv) in (4, 5) and sys.argv[1] == "png":
        png(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) == 5 else 1)
    else:
        sys.exit(__doc__)
