#!/usr/bin/python3
"""Compiles win32/ferrowind.rc and checks the compiled templates control by control.

Usage: check_resources.py WINDRES RC_FILE INCLUDE_DIR (where the build wrote ferrowind_version.h)

Reads the binary .res that windres writes, so a wrong code page, a lost style or a control
out of order shows up here rather than only on screen.
"""

import os
import struct
import subprocess
import sys
import tempfile

WS_POPUP, WS_VISIBLE, WS_CAPTION, WS_SYSMENU = 0x80000000, 0x10000000, 0x00C00000, 0x00080000
WS_CHILD, WS_BORDER, WS_TABSTOP, WS_GROUP = 0x40000000, 0x00800000, 0x00010000, 0x00020000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_THICKFRAME = 0x00020000, 0x00010000, 0x00040000
DS_SETFONT, DS_MODALFRAME = 0x40, 0x80
WS_EX_APPWINDOW = 0x40000
BS_DEFPUSHBUTTON, ES_AUTOHSCROLL, ES_MULTILINE, SS_NOPREFIX, SS_ICON = 1, 0x80, 0x4, 0x80, 0x3
ES_READONLY, WS_VSCROLL = 0x800, 0x00200000
BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82
RT_ICON, RT_STRING, RT_GROUP_ICON, RT_DIALOG, RT_MANIFEST = 3, 6, 14, 5, 24

# The publisher form: (class, id, text, x, y, width, height), in template order.
FORM = [
    (BUTTON, 1, "确定", 209, 179, 50, 14),
    (BUTTON, 2, "取消", 263, 179, 50, 14),
    (EDIT, 1000, "", 43, 15, 215, 14),
    (STATIC, -1, "程序目录", 10, 17, 28, 8),
    (STATIC, -1, "产品目录", 11, 53, 28, 8),
    (EDIT, 1002, "", 42, 33, 215, 14),
    (BUTTON, 1004, "发布", 42, 175, 50, 14),
    (STATIC, -1, "程序名称", 11, 87, 28, 8),
    (EDIT, 1005, "", 42, 85, 67, 14),
    (STATIC, 1006, "最低版本", 115, 88, 28, 8),
    (EDIT, 1007, "", 143, 85, 40, 14),
    (EDIT, 1008, "", 217, 85, 40, 14),
    (STATIC, 1009, "最高版本", 189, 88, 28, 8),
    (STATIC, -1, "下载地址", 10, 156, 28, 8),
    (EDIT, 1010, "", 43, 154, 215, 14),
    (EDIT, 1011, "", 43, 51, 215, 14),
    (STATIC, -1, "测试目录", 11, 35, 28, 8),
    (STATIC, -1, "全压缩包", 11, 71, 28, 8),
    (EDIT, 1012, "", 43, 69, 215, 14),
    ("msctls_progress32", 1020, "", 43, 104, 215, 12),
    (EDIT, 1021, "", 43, 119, 215, 31),
    (BUTTON, 1022, "校验", 96, 175, 50, 14),
    (BUTTON, 1023, "转正", 150, 175, 50, 14),
]

ABOUT = [
    (STATIC, -1, 128, 14, 14, 21, 20),
    (STATIC, -1, "Ferrowind，1.0 版", 42, 14, 114, 8),
    (STATIC, -1, None, 42, 26, 114, 8),  # wording free
    (BUTTON, 1, "确定", 113, 41, 50, 14),
]


def sz_or_ord(data, pos):
    """A 0xFFFF-prefixed ordinal or a NUL-terminated UTF-16 string; returns (value, next)."""
    (first,) = struct.unpack_from("<H", data, pos)
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
    end = pos
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[pos:end].decode("utf-16-le"), end + 2


def align4(pos):
    return (pos + 3) & ~3


def resources(data):
    """{(type, name): (language, bytes)} of a .res file."""
    found = {}
    pos = 0
    while pos < len(data):
        size, header = struct.unpack_from("<II", data, pos)
        kind, p = sz_or_ord(data, pos + 8)
        name, p = sz_or_ord(data, p)
        p = align4(p)
        _, _, language = struct.unpack_from("<IHH", data, p)
        if size:
            found[(kind, name)] = (language, data[pos + header:pos + header + size])
        pos = align4(pos + header + size)
    return found


def dialog(data):
    """(style, exstyle, rect, caption, font, items) of a DIALOGEX template."""
    version, signature, _, exstyle, style, count, x, y, cx, cy = struct.unpack_from(
        "<HHIIIHhhhh", data, 0)
    assert (version, signature) == (1, 0xFFFF), "not an extended dialog template"
    pos = 26
    _, pos = sz_or_ord(data, pos)  # menu
    _, pos = sz_or_ord(data, pos)  # class
    caption, pos = sz_or_ord(data, pos)
    font = None
    if style & DS_SETFONT:
        points, weight, italic, charset = struct.unpack_from("<HHBB", data, pos)
        face, pos = sz_or_ord(data, pos + 6)
        font = (face, points, weight, italic)
    items = []
    for _ in range(count):
        pos = align4(pos)
        _, item_ex, item_style, ix, iy, icx, icy, item_id = struct.unpack_from(
            "<IIIhhhhi", data, pos)
        cls, pos = sz_or_ord(data, pos + 24)
        text, pos = sz_or_ord(data, pos)
        (extra,) = struct.unpack_from("<H", data, pos)
        pos += 2 + extra
        items.append(dict(cls=cls, id=item_id, text=text, rect=(ix, iy, icx, icy),
                          style=item_style, exstyle=item_ex))
    return style, exstyle, (x, y, cx, cy), caption, font, items


def string_resource(res, number):
    _, block = res[(RT_STRING, number // 16 + 1)]
    pos = 0
    for index in range(16):
        (length,) = struct.unpack_from("<H", block, pos)
        text = block[pos + 2:pos + 2 + 2 * length].decode("utf-16-le")
        if index == number % 16:
            return text
        pos += 2 + 2 * length
    return None


class Checker:
    def __init__(self):
        self.faults = []

    def expect(self, condition, what):
        if not condition:
            self.faults.append(what)


def class_name(cls):
    """Window classes compare without case, and the predefined ones also go by ordinal."""
    return {BUTTON: "button", EDIT: "edit", STATIC: "static"}.get(cls, str(cls).lower())


def check_items(check, name, items, expected):
    check.expect(len(items) == len(expected),
                 "%s: %d controls, expected %d" % (name, len(items), len(expected)))
    for index, (item, want) in enumerate(zip(items, expected)):
        cls, cid, text, *rect = want
        where = "%s control %d (id %d)" % (name, index, cid)
        check.expect(class_name(item["cls"]) == class_name(cls), "%s: class %r" % (where, item["cls"]))
        check.expect(item["id"] == cid, "%s: id %d" % (where, item["id"]))
        if text is not None:
            check.expect(item["text"] == text, "%s: text %r" % (where, item["text"]))
        check.expect(item["rect"] == tuple(rect), "%s: position %r" % (where, item["rect"]))
        check.expect(item["style"] & WS_CHILD, "%s: not a child" % where)


def check_form(check, res):
    style, exstyle, rect, caption, font, items = dialog(res[(RT_DIALOG, 102)][1])
    check.expect(caption == "Ferrowind", "form caption %r" % caption)
    check.expect(rect[2:] == (320, 200), "form size %r" % (rect[2:],))
    check.expect(font and font[:2] == ("MS Shell Dlg", 9), "form font %r" % (font,))
    for bit, label in ((DS_MODALFRAME, "DS_MODALFRAME"), (WS_CAPTION, "WS_CAPTION"),
                       (WS_SYSMENU, "WS_SYSMENU"), (WS_POPUP, "WS_POPUP")):
        check.expect(style & bit, "form lacks " + label)
    for bit, label in ((WS_MINIMIZEBOX, "minimise box"), (WS_MAXIMIZEBOX, "maximise box"),
                       (WS_THICKFRAME, "sizing frame")):
        check.expect(not style & bit, "form has a " + label)
    check.expect(exstyle & WS_EX_APPWINDOW, "form is not a task-bar window")
    check_items(check, "form", items, FORM)

    tab_stops = [i for i in items if i["style"] & WS_TABSTOP and i["style"] & WS_VISIBLE]
    check.expect(tab_stops and tab_stops[0]["id"] == 1, "button 1 is not the first focusable")
    for item in items:
        kind = item["cls"]
        where = "form id %d" % item["id"]
        if kind == BUTTON:
            is_default = item["style"] & 0xF == BS_DEFPUSHBUTTON
            check.expect(is_default == (item["id"] == 1), "%s: default button mismatch" % where)
            check.expect(item["style"] & WS_TABSTOP, "%s: takes no focus" % where)
        elif kind == EDIT and item["id"] == 1021:
            s = item["style"]
            check.expect(s & ES_MULTILINE and s & ES_READONLY and s & WS_VSCROLL and not s & WS_TABSTOP,
                         "%s: the outcome is no read-only scrolling text outside the focus order (%#x)"
                         % (where, s))
        elif kind == EDIT:
            s = item["style"]
            check.expect(s & WS_BORDER and s & WS_TABSTOP and s & ES_AUTOHSCROLL
                         and not s & ES_MULTILINE, "%s: edit style %#x" % (where, s))
        elif kind == STATIC:
            check.expect(not item["style"] & WS_TABSTOP, "%s: label takes focus" % where)
    progress = next((i for i in items if i["id"] == 1020), {"style": WS_VISIBLE})
    check.expect(not progress["style"] & (WS_VISIBLE | WS_TABSTOP),
                 "progress bar visible or focusable at start")


def check_about(check, res):
    style, _, rect, caption, font, items = dialog(res[(RT_DIALOG, 100)][1])
    check.expect(caption == "关于 Ferrowind", "about caption %r" % caption)
    check.expect(rect[2:] == (170, 62), "about size %r" % (rect[2:],))
    check.expect(font and font[:2] == ("MS Shell Dlg", 9), "about font %r" % (font,))
    check.expect(style & DS_MODALFRAME and style & WS_SYSMENU, "about frame %#x" % style)
    check_items(check, "about", items, ABOUT)
    if len(items) == len(ABOUT):
        check.expect(items[0]["style"] & 0x1F == SS_ICON, "about icon is not an icon control")
        check.expect(items[1]["style"] & SS_NOPREFIX, "about text would eat an ampersand")
        check.expect(items[3]["style"] & 0xF == BS_DEFPUSHBUTTON, "about OK is not default")


def check_icon(check, res):
    _, group = res.get((RT_GROUP_ICON, 128), (0, b""))
    check.expect(len(group) >= 6, "no icon 128")
    if len(group) < 6:
        return
    (count,) = struct.unpack_from("<H", group, 4)
    sizes = sorted(group[6 + 14 * i] for i in range(count))
    check.expect(sizes == [16, 32, 48], "icon sizes %r" % sizes)


def main():
    windres, rc_file, include_dir = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "ferrowind.res")
        subprocess.run([windres, "-O", "res", "-I", os.path.dirname(rc_file), "-I", include_dir,
                        "-o", out, rc_file], check=True, cwd=os.path.dirname(rc_file))
        with open(out, "rb") as f:
            res = resources(f.read())
    check = Checker()
    check_form(check, res)
    check_about(check, res)
    check_icon(check, res)
    text = string_resource(res, 101)
    check.expect(text == "关于 Ferrowind(&A)...", "string 101 %r" % text)
    check.expect((RT_MANIFEST, 1) in res and b"Microsoft.Windows.Common-Controls"
                 in res[(RT_MANIFEST, 1)][1], "no comctl32 v6 manifest")
    for fault in check.faults:
        print("FAULT:", fault)
    print("%d faults" % len(check.faults))
    return 1 if check.faults else 0


if __name__ == "__main__":
    sys.exit(main())
