#!/usr/bin/env python3
"""Links in the publishing folders are removed as links by a publish: what they point at
(folders and files elsewhere, the source folder) stays byte for byte.

Usage: links_test.py [--emulator RUNNER] CLI [unittest options]. The links are real Unix
symbolic links made here; with an emulator (the wine runner) the Windows program clears them.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from program_under_test import take_program

CLI = None
EMULATOR = None

PREVIOUS = (
    '<?xml version="1.0" encoding="UTF-8"?>\r\n'
    '<Tidewater>\r\n<versioninfo minver="1.0" maxver="1.9">Demo</versioninfo>\r\n'
    '<download_server>\r\n<url>http://old/</url>\r\n</download_server>\r\n'
    '<download_files>\r\n</download_files>\r\n<startup>\r\n</startup>\r\n</Tidewater>\r\n'
)
TIME = 1462356000  # 2016-05-04 10:00:00 UTC

# name in a publishing folder -> what it points at, relative to the workspace
LINKS = {
    'folder-link': 'outside/folder',
    'file-link': 'outside/file.txt',
    'read-only-link': 'outside/read-only.txt',
    'source-link': 'tool/source',
    'sub/inner-link': 'outside/file.txt',
    'dangling': 'outside/nowhere',
    # Named as an archive the publish writes: the archive takes the link's place, and the
    # place the link points at is never created.
    'tool.zip': 'outside/created-through-a-link.zip',
}


def shown(path):
    """A path as the program under test prints it."""
    return path if EMULATOR is None else 'Z:' + path.replace('/', '\\')


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
    os.utime(path, (TIME, TIME))
    if mode is not None:
        os.chmod(path, mode)


def state(root):
    """Every entry below root, links not followed: kind, mode, times and content."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in [''] + dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            data = None
            if stat.S_ISREG(st.st_mode):
                with open(path, 'rb') as f:
                    data = f.read()
            tree[os.path.relpath(path, root)] = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode),
                                                 st.st_mtime_ns, data)
    return tree


class LinksTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='ferrowind-links-')
        self.tool = os.path.join(self.root, 'tool')
        for d in ('source', 'test', 'product'):
            os.makedirs(os.path.join(self.tool, d))
        with open(os.path.join(self.tool, 'app.xml'), 'w', encoding='utf-8', newline='') as f:
            f.write(PREVIOUS)
        with open(os.path.join(self.tool, 'ferrowind.ini'), 'w', encoding='utf-8') as f:
            f.write('download_address = http://update.example.com:86/\n')
        write(os.path.join(self.tool, 'source', 'tool.exe'), b'program' * 100)
        write(os.path.join(self.tool, 'source', 'readme.txt'), b'read me')
        write(os.path.join(self.root, 'outside', 'folder', 'keep.txt'), b'keep')
        write(os.path.join(self.root, 'outside', 'folder', 'deep', 'keep.dll'), b'\0deep\xff')
        write(os.path.join(self.root, 'outside', 'folder', 'locked.txt'), b'locked', 0o444)
        write(os.path.join(self.root, 'outside', 'file.txt'), b'a file elsewhere')
        write(os.path.join(self.root, 'outside', 'read-only.txt'), b'read-only elsewhere', 0o444)
        for name in ('outside/folder/deep', 'outside/folder', 'outside', 'tool/source'):
            os.utime(os.path.join(self.root, name), (TIME, TIME))

    def tearDown(self):
        for dirpath, dirnames, _ in os.walk(self.root):
            for name in dirnames:
                path = os.path.join(dirpath, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o755)
        shutil.rmtree(self.root, ignore_errors=True)

    def run_cli(self, *args):
        command = ([EMULATOR] if EMULATOR else []) + [CLI, *args]
        return subprocess.run(command, cwd=self.tool, capture_output=True, text=True, encoding='utf-8',
                              env=dict(os.environ, TZ='UTC'))

    def test_links_go_and_what_they_point_at_stays(self):
        for folder in ('test', 'product'):
            os.mkdir(os.path.join(self.tool, folder, 'sub'))
            for name, target in LINKS.items():
                os.symlink(os.path.join(self.root, target), os.path.join(self.tool, folder, name))
        outside = state(os.path.join(self.root, 'outside'))
        source = state(os.path.join(self.tool, 'source'))

        r = self.run_cli('publish')

        self.assertEqual(state(os.path.join(self.root, 'outside')), outside, 'no target written or deleted')
        self.assertEqual(state(os.path.join(self.tool, 'source')), source, 'the source folder untouched')
        # Wine (8.0) opens a Unix link's target even when asked for the link itself, and
        # deletes the target through any handle or name: a link to a file is replaced by an
        # empty file of ours and that deleted, but a link to a folder cannot be replaced and
        # stays, reported. A dangling link wine does not list at all: it stays unseen.
        # Windows opens a link itself, as documented, and every link goes.
        stays = {'folder-link', 'source-link'} if EMULATOR else set()
        unseen = {'dangling'} if EMULATOR else set()
        for folder in ('test', 'product'):
            self.assertFalse(os.path.islink(os.path.join(self.tool, folder, 'tool.zip')), folder)
        for folder in ('test', 'product'):
            entries = sorted(os.listdir(os.path.join(self.tool, folder)))
            # A run with a failure writes no app.xml: the folder must not pass for a release.
            manifest = set() if stays else {'app.xml'}
            self.assertEqual(entries, sorted(manifest | {'readme.zip', 'tool.zip'} | stays | unseen), folder)
        failed = sorted(line for line in r.stderr.splitlines() if line.startswith('FAILED'))
        self.assertEqual([line.rsplit(': ', 1)[0] for line in failed],  # the system's reason aside
                         sorted('FAILED could not delete ' + shown(os.path.join(self.tool, folder, name))
                                for folder in ('test', 'product') for name in stays))
        self.assertEqual(r.returncode, 1 if stays else 0, r.stdout + r.stderr)
        self.assertIn('2 archives, 0 unchanged, %d failed' % (2 * len(stays)), r.stdout)
        v = self.run_cli('verify', shown(os.path.join(self.tool, 'product')))
        self.assertEqual(v.returncode, 1 if stays else 0, v.stdout + v.stderr)


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
