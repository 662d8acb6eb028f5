#!/usr/bin/python3
"""Reads the resources of a built Windows program (PE32+) and checks its file properties.

Usage: version_info.py --version X.Y.Z --company TEXT --copyright TEXT EXE...

Reads the executable itself, not the resource script, so what Explorer's properties page would
show is what is checked: the version block (fixed part and strings), the icon group and the
manifest. Importable: resources_of() and check_program() serve the download check too.
"""

import argparse
import os
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


def resources_of(image):
    """{(type, name, language): bytes} of a PE image's resource section; names are ids or text."""
    if image[:2] != b"MZ":
        raise ValueError("not an MZ executable")
    (pe,) = struct.unpack_from("<I", image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections, optional_size = struct.unpack_from("<2xH12xH", image, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, _ = struct.unpack_from("<II", image, directories + 2 * 8)
    if resource_rva == 0:
        return {}
    table = optional + optional_size
    spans = []
    for n in range(sections):
        _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", image, table + 40 * n)
        spans.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(rva):
        for vaddr, size, rawptr in spans:
            if vaddr <= rva < vaddr + size:
                return rawptr + rva - vaddr
        raise ValueError("address %#x in no section" % rva)

    base = offset(resource_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<12xHH", image, base + directory)
        for n in range(named + ids):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * n)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                (length,) = struct.unpack_from("<H", image, at)
                name = image[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    found = {}
    for kind, t in entries(0):
        for name, n in entries(t & 0x7FFFFFFF):
            for language, leaf in entries(n & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", image, base + leaf)
                start = offset(rva)
                found[(kind, name, language)] = image[start:start + size]
    return found


def _align4(pos):
    return (pos + 3) & ~3


def _block(data, pos):
    """One version-information block at pos: (key, value bytes, value is text, children, end)."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    key_end = pos + 6
    while struct.unpack_from("<H", data, key_end)[0] != 0:
        key_end += 2
    key = data[pos + 6:key_end].decode("utf-16-le")
    value_at = _align4(key_end + 2)
    value_size = value_length * 2 if is_text else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = _align4(value_at + value_size)
    while child < end:
        children.append(_block(data, child))
        child = _align4(children[-1][4])
    return key, value, is_text, children, end


def version_info(data):
    """(fixed file version as a tuple of four, {string name: text}, [(language, code page)])."""
    key, fixed, _, children, _ = _block(data, 0)
    if key != "VS_VERSION_INFO":
        raise ValueError("version block named %r" % key)
    signature, _, ms, ls = struct.unpack_from("<IIII", fixed, 0)
    if signature != VS_FIXEDFILEINFO_SIGNATURE:
        raise ValueError("no fixed file information")
    version = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings, translations = {}, []
    for child_key, value, _, tables, _ in children:
        if child_key == "StringFileInfo":
            for _, _, _, pairs, _ in tables:
                for name, text, _, _, _ in pairs:
                    strings[name] = text.decode("utf-16-le").rstrip("\0")
        elif child_key == "VarFileInfo":
            for _, pairs, _, _, _ in tables:
                translations += [struct.unpack_from("<HH", pairs, i) for i in range(0, len(pairs), 4)]
    return version, strings, translations


def check_program(image, file_name, version, company, copyright_text):
    """The faults of one program's resources, as lines; empty when it is right."""
    faults = []
    try:
        res = resources_of(image)
    except (ValueError, struct.error) as e:
        return ["%s: unreadable: %s" % (file_name, e)]
    blocks = [data for (kind, _, _), data in res.items() if kind == RT_VERSION]
    if len(blocks) != 1:
        return ["%s: %d version blocks, expected 1" % (file_name, len(blocks))]
    fixed, strings, translations = version_info(blocks[0])
    wanted = tuple(int(part) for part in version.split(".")) + (0,) * (4 - len(version.split(".")))
    if fixed != wanted:
        faults.append("%s: fixed file version %r, expected %r" % (file_name, fixed, wanted))
    expected = {
        "ProductName": "Ferrowind",
        "CompanyName": company,
        "LegalCopyright": copyright_text,
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": file_name,
    }
    for name, text in expected.items():
        if strings.get(name) != text:
            faults.append("%s: %s is %r, expected %r" % (file_name, name, strings.get(name), text))
    if not strings.get("FileDescription", "").startswith("Ferrowind "):
        faults.append("%s: FileDescription %r" % (file_name, strings.get("FileDescription")))
    if company not in copyright_text or "©" not in copyright_text:
        faults.append("%s: copyright %r names no maker or sign" % (file_name, copyright_text))
    if not translations:
        faults.append("%s: no translation, so Explorer shows no strings" % file_name)

    groups = [data for (kind, _, _), data in res.items() if kind == RT_GROUP_ICON]
    icons = {name: data for (kind, name, _), data in res.items() if kind == RT_ICON}
    if not groups:
        faults.append("%s: no icon" % file_name)
    else:
        (count,) = struct.unpack_from("<H", groups[0], 4)
        sizes = sorted(groups[0][6 + 14 * i] or 256 for i in range(count))
        members = [struct.unpack_from("<H", groups[0], 6 + 14 * i + 12)[0] for i in range(count)]
        if sizes != [16, 32, 48]:
            faults.append("%s: icon sizes %r" % (file_name, sizes))
        if any(m not in icons for m in members):
            faults.append("%s: the icon group names images that are not there" % file_name)
    manifests = [data for (kind, name, _), data in res.items() if kind == RT_MANIFEST and name == 1]
    if not manifests or b'level="asInvoker"' not in manifests[0]:
        faults.append("%s: no manifest 1 asking to run as the invoker" % file_name)
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--company", required=True)
    parser.add_argument("--copyright", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    faults = []
    for path in args.programs:
        with open(path, "rb") as f:
            faults += check_program(f.read(), os.path.basename(path), args.version, args.company,
                                    args.copyright)
    for fault in faults:
        print("FAULT:", fault)
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
