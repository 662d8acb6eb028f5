#!/usr/bin/env python3
"""verify and promote of folders holding what no publish or upload writes: app.xml naming
archives by paths, links and special files under an archive's name, an archive whose data
inflates far past its recorded size, and archives one hour older than app.xml says in zones
with and without summer time. No such folder passes, and nothing outside it is read or changed.

Usage: verify_hostile_test.py [--emulator RUNNER] CLI [unittest options]. With an emulator (the
wine runner) the Windows program runs the same tables; the links are Unix links, which wine
shows its programs as the files they point at (see LINKS).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from program_under_test import take_program

CLI = None
EMULATOR = None

PREVIOUS = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<Tidewater>\r\n'
            '<versioninfo minver="1.0" maxver="1.9">Demo</versioninfo>\r\n</Tidewater>\r\n')
WINTER = 1452852000  # 2016-01-15 10:00:00 UTC
SUMMER = 1468576800  # 2016-07-15 10:00:00 UTC

# Archive names app.xml may hold that are no file name of its folder.
PATH_NAMES = ['../x.zip', 'sub/x.zip', '..\\x.zip', 'C:x.zip', '/etc/x.zip', 'con.zip']

# What may lie under x.zip in a server folder, how to plant it, and what verify calls it.
# Wine (8.0) shows a Unix link to a file as that file and hides a dangling one: its rows are
# checked on Linux only; a fifo, a device behind a link and a folder are refused by both.
LINKS = [
    ('a link to the archive elsewhere', lambda ws, p: os.symlink(os.path.join(ws, 'outside', 'x.zip'), p),
     'is a link', False),
    ('a link to /etc/passwd', lambda ws, p: os.symlink('/etc/passwd', p), 'is a link', False),
    ('a link to /dev/zero', lambda ws, p: os.symlink('/dev/zero', p), 'is a link', True),
    ('a dangling link', lambda ws, p: os.symlink(os.path.join(ws, 'nowhere.zip'), p), 'is a link', False),
    ('a fifo', lambda ws, p: os.mkfifo(p), 'is a fifo, socket or device', True),
    ('a folder', lambda ws, p: os.mkdir(p), 'is a folder', True),
]


def finds(output, path, said):
    """True when a line of `output` says `said` of the file at `path` (the workspace's path
    from its root), however the program wrote the path: as given or absolute, in either
    system's separators; promote's refusal says it after its own words."""
    for line in output.splitlines():
        line = line.removeprefix('ferrowind-cli: refused: ')
        where, _, what = line.partition(': ')
        if ('/' + where.replace('\\', '/')).endswith('/' + path) and what.startswith(said):
            return True
    return False


def tree(root):
    """Every entry below root, links not followed: what a check must leave as it was."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                found[rel] = ('link', os.readlink(path))
            elif os.path.isfile(path):
                with open(path, 'rb') as f:
                    found[rel] = ('file', f.read())
            else:
                found[rel] = ('other', os.path.isdir(path))
    return found


def run(args, cwd, zone='UTC'):
    """The program with `args` in `cwd`, in the time zone `zone`; paths below `cwd` are given
    relative to it, which both systems read alike."""
    args = [os.path.relpath(a, cwd) if a.startswith(cwd + os.sep) else a for a in args]
    # The bound only keeps a check that waits on a fifo from hanging the suite.
    return subprocess.run(([EMULATOR] if EMULATOR else []) + [CLI, *args], cwd=cwd, capture_output=True,
                          text=True, encoding='utf-8', env=dict(os.environ, TZ=zone), timeout=300)


def with_recorded_size(zip_bytes, size):
    """The one-entry archive with `size` as the uncompressed size both its headers record."""
    b = bytearray(zip_bytes)
    central, = struct.unpack_from('<I', b, len(b) - 22 + 16)
    local, = struct.unpack_from('<I', b, central + 42)
    struct.pack_into('<I', b, local + 22, size)
    struct.pack_into('<I', b, central + 24, size)
    return bytes(b)


class Workspace:
    """A tool directory whose product folder holds a release of x.txt, published at `mtime`
    in `zone`, and an outside/ beside it with a copy of that release's x.zip."""

    def __init__(self, test, content=b'the program\'s data', mtime=WINTER, zone='UTC'):
        self.root = tempfile.mkdtemp(prefix='ferrowind-hostile-')
        test.addCleanup(shutil.rmtree, self.root, True)
        self.tool = os.path.join(self.root, 'tool')
        for d in ('source', 'test', 'product'):
            os.makedirs(os.path.join(self.tool, d))
        with open(os.path.join(self.tool, 'app.xml'), 'w', encoding='utf-8', newline='') as f:
            f.write(PREVIOUS)
        with open(os.path.join(self.tool, 'ferrowind.ini'), 'w', encoding='utf-8') as f:
            f.write('download_address = http://update.example.com:86/\n')
        source = os.path.join(self.tool, 'source', 'x.txt')
        with open(source, 'wb') as f:
            f.write(content)
        os.utime(source, (mtime, mtime))
        r = run(['publish', '--no-full-package'], self.tool, zone)
        test.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.product = os.path.join(self.tool, 'product')
        os.makedirs(os.path.join(self.root, 'outside'))
        shutil.copy(os.path.join(self.product, 'x.zip'), os.path.join(self.root, 'outside', 'x.zip'))

    def read(self, *parts):
        with open(os.path.join(self.root, *parts), 'rb') as f:
            return f.read()

    def write(self, data, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        return path


class HostileFoldersTest(unittest.TestCase):
    def checks(self, ws, folder):
        """Every check of `folder`: each must find a problem."""
        source = os.path.join(ws.tool, 'source')
        return [['verify', folder], ['verify', '--complete', folder], ['verify', '--source', source, folder],
                ['promote', '--tool-dir', ws.tool, '--product', folder]]

    def test_archive_names_that_are_paths_are_the_manifests_problem(self):
        ws = Workspace(self)
        manifest = ws.read('tool', 'product', 'app.xml')
        archive = ws.read('tool', 'product', 'x.zip')
        for name in PATH_NAMES:
            with self.subTest(name):
                server = os.path.join(ws.root, 'server', 'in')
                shutil.rmtree(os.path.dirname(server), True)
                # A sound copy of the archive wherever the name could lead on either system.
                ws.write(archive, 'server', 'x.zip')
                ws.write(archive, 'server', 'in', 'sub', 'x.zip')
                ws.write(manifest.replace(b'>x.zip<', b'>' + name.encode() + b'<'), 'server', 'in', 'app.xml')
                before = tree(ws.root)
                for args in self.checks(ws, server):
                    r = run(args, ws.root)
                    self.assertEqual(r.returncode, 1 if args[0] == 'verify' else 2, args)
                    self.assertIn('names the archive "' + name + '", which is no plain file name', r.stderr, args)
                    for elsewhere in ('server/x.zip', 'in/sub/x.zip'):
                        self.assertFalse(finds(r.stdout + r.stderr, elsewhere, ''), 'nothing is read through the name')
                self.assertEqual(tree(ws.root), before)

    def test_links_and_special_files_under_an_archives_name(self):
        ws = Workspace(self)
        for label, plant, said, under_wine in LINKS:
            if EMULATOR and not under_wine:
                continue
            with self.subTest(label):
                server = os.path.join(ws.root, 'server')
                shutil.rmtree(server, True)
                ws.write(ws.read('tool', 'product', 'app.xml'), 'server', 'app.xml')
                archive = os.path.join(server, 'x.zip')
                plant(ws.root, archive)
                before = tree(ws.root)
                # Named itself, anything but a folder is checked as a full package.
                alone = [] if os.path.isdir(archive) else [['verify', archive]]
                for args in self.checks(ws, server) + alone:
                    r = run(args, ws.root)
                    self.assertNotEqual(r.returncode, 0, args)
                    if EMULATOR is None:
                        self.assertTrue(finds(r.stderr, 'server/x.zip', said), (args, r.stderr))
                self.assertEqual(tree(ws.root), before)

    def test_data_far_past_its_recorded_size(self):
        ws = Workspace(self, content=b'a' * (24 << 20))
        server = os.path.join(ws.root, 'server')
        ws.write(ws.read('tool', 'product', 'app.xml'), 'server', 'app.xml')
        ws.write(with_recorded_size(ws.read('tool', 'product', 'x.zip'), 200000), 'server', 'x.zip')
        for args in self.checks(ws, server):
            r = run(args, ws.root)
            self.assertNotEqual(r.returncode, 0, args)
            self.assertTrue(finds(r.stderr, 'server/x.zip', 'data inflates past its recorded size of 200000 bytes'),
                            (args, r.stderr))

    def test_an_hour_older_archive_in_zones_with_and_without_summer_time(self):
        for zone, passes in (('Asia/Shanghai', False), ('Europe/Berlin', True)):
            for season, built in (('winter', WINTER), ('summer', SUMMER)):
                with self.subTest(zone=zone, season=season):
                    named = Workspace(self, mtime=built, zone=zone)
                    older = Workspace(self, mtime=built - 3600, zone=zone)
                    shutil.copy(os.path.join(older.product, 'x.zip'), os.path.join(named.product, 'x.zip'))
                    r = run(['verify', '--complete', named.product], named.root, zone)
                    if passes:
                        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    else:
                        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                        self.assertTrue(finds(r.stderr, 'product/x.zip', 'holds an older build'), r.stderr)


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
