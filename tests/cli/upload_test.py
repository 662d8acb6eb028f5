#!/usr/bin/env python3
"""ferrowind-cli upload: a publishing folder copied into the server's folder by adding.

Usage: upload_test.py [--emulator RUNNER] CLI [unittest options]. With an emulator (the wine
runner) the Windows program is tested, its destinations given as "\\\\?\\" long paths.
"""
import fcntl
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

from program_under_test import snapshot, take_program

CLI = None
EMULATOR = None

FIRST = ('<?xml version="1.0" encoding="UTF-8"?>\n<Tidewater><versioninfo minver="1.0" maxver="1.0">Demo'
         '</versioninfo><download_files/><startup><app wait="1">a.exe</app></startup></Tidewater>\n')
TIME = 1462356000  # 2016-05-04 10:00:00 UTC


def shown(path):
    """A path as the program under test takes and prints it."""
    return path if EMULATOR is None else 'Z:' + path.replace('/', '\\')


def long_form(path):
    """The path as Windows' long form, "\\\\?\\Z:\\...", on Windows; itself on Linux."""
    return path if EMULATOR is None else '\\\\?\\' + shown(path)


class UploadTest(unittest.TestCase):
    def setUp(self):
        self.roots = []
        self.workspace()

    def workspace(self):
        """A tool directory with release 1 published, and an empty server folder."""
        self.root = tempfile.mkdtemp(prefix='ferrowind-upload-')
        self.roots.append(self.root)
        self.tool = os.path.join(self.root, 'tool')
        for d in ('source', 'test', 'product'):
            os.makedirs(os.path.join(self.tool, d))
        with open(os.path.join(self.tool, 'app.xml'), 'w', encoding='utf-8') as f:
            f.write(FIRST)
        for name, data in (('a.exe', b'program' * 500), ('b.dll', b'library'), ('c.txt', b'notes')):
            self.source(name, data, TIME)
        # Deep enough that a Windows path to its files is past MAX_PATH.
        self.server = os.path.join(self.root, *(['server-folder-of-the-release-' + 'x' * 30] * 5))
        os.makedirs(self.server)
        self.publish()

    def tearDown(self):
        for root in self.roots:
            for dirpath, dirnames, filenames in os.walk(root):
                for name in dirnames + filenames:
                    os.chmod(os.path.join(dirpath, name), 0o755)
            shutil.rmtree(root, ignore_errors=True)

    def source(self, name, data, mtime):
        path = os.path.join(self.tool, 'source', name)
        with open(path, 'wb') as f:
            f.write(data)
        os.utime(path, (mtime, mtime))

    def run_cli(self, *args):
        return subprocess.run(([EMULATOR] if EMULATOR else []) + [CLI, *args], cwd=self.tool, capture_output=True,
                              text=True, encoding='utf-8', env=dict(os.environ, TZ='UTC'))

    def publish(self, *extra):
        r = self.run_cli('publish', '--download-address', 'http://dl.example.com/app/', *extra)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def upload(self, *args, folder='product'):
        return self.run_cli('upload', *args, shown(os.path.join(self.tool, folder)), long_form(self.server))

    def second_release(self):
        """Release 1 on the server and promoted; then b.dll changed and c.txt gone."""
        self.assertEqual(self.upload().returncode, 0)
        self.assertEqual(self.run_cli('promote').returncode, 0)
        self.source('b.dll', b'library, rebuilt', TIME + 60)
        os.remove(os.path.join(self.tool, 'source', 'c.txt'))
        self.publish('--max-version', '2.0')

    def assert_no_temporaries(self):
        self.assertEqual([n for n in os.listdir(self.server) if n.endswith('.tmp')], [])

    def test_uploads(self):
        def read(*parts):
            with open(os.path.join(*parts), 'rb') as f:
                return f.read()

        def fresh():
            return {}

        def earlier_release_and_leftovers():
            self.second_release()
            with open(os.path.join(self.server, 'index.html'), 'wb') as f:
                f.write(b'<p>downloads</p>')
            return snapshot(self.server)

        def read_only_archive():
            self.second_release()
            target = os.path.join(self.server, 'b.zip')
            os.chmod(target, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
            return snapshot(self.server)

        def folder_of_its_name():
            self.second_release()
            os.remove(os.path.join(self.server, 'b.zip'))
            os.mkdir(os.path.join(self.server, 'b.zip'))
            return snapshot(self.server)

        # name, how DEST is prepared, exit status, the summary, the leftover archives noted
        cases = [
            ('a fresh folder', fresh, 0, '4 copied, 0 replaced, 0 skipped, 0 failed', 0),
            ('the previous release and leftovers', earlier_release_and_leftovers, 0,
             '1 copied, 2 replaced, 0 skipped, 0 failed', 1),
            ('a read-only archive of another build', read_only_archive, 1, None, 0),
            ('a folder in the place of an archive', folder_of_its_name, 1, None, 0),
        ]
        for label, prepare, status, summary, leftovers in cases:
            with self.subTest(label):
                self.workspace()
                product = os.path.join(self.tool, 'product')
                before = prepare()
                r = self.upload()
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                after = snapshot(self.server)
                if status == 0:
                    lines = r.stdout.splitlines()
                    self.assertIn(summary, lines)
                    # Archives of earlier releases that app.xml no longer names are notes, no fault.
                    notes = [l for l in lines if l.startswith('note: ')]
                    self.assertEqual([n.endswith('c.zip: not named in app.xml (left from an earlier release)')
                                      for n in notes], [True] * leftovers, lines)
                    self.assertRegex(lines[-1], r': ok%s$' % (', %d note' % leftovers if leftovers else ''))
                    self.assertEqual(read(self.server, 'app.xml'), read(product, 'app.xml'))
                    for name in os.listdir(product):
                        if name.endswith('.zip'):
                            self.assertEqual(after[name], read(product, name), name)
                            with zipfile.ZipFile(os.path.join(self.server, name)) as z:
                                self.assertIsNone(z.testzip())
                    v = self.run_cli('verify', '--complete', shown(self.server))
                    self.assertEqual(v.returncode, 0, v.stderr)
                else:
                    self.assertIn('FAILED b.zip: ', r.stderr)
                    self.assertIn('app.xml was not copied', r.stderr)
                    self.assertNotIn('app.xml.previous', after)
                # Nothing is deleted, and only what the release brings is replaced.
                for name, data in before.items():
                    if status == 0 and name in ('app.xml', 'b.zip', 'app.xml.previous'):
                        continue
                    self.assertEqual(after.get(name, 'gone'), data, name)
                if status == 0 and 'app.xml' in before:
                    self.assertEqual(after['app.xml.previous'], before['app.xml'])
                self.assert_no_temporaries()

    def test_a_second_upload_copies_nothing(self):
        self.assertEqual(self.upload().returncode, 0)
        before = snapshot(self.server)
        # The folders typed with closing separators the second time, the same folders still.
        sep = '\\' if EMULATOR else '/'
        for attempt, args in (('again', []), ('and again', [shown(os.path.join(self.tool, 'product')) + sep,
                                                            long_form(self.server) + sep])):
            r = self.run_cli('upload', *args) if args else self.upload()
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn('0 copied, 0 replaced, 4 skipped, 0 failed', r.stdout)
            self.assertEqual(snapshot(self.server), before, attempt)

    def test_refusals_touch_nothing(self):
        test = os.path.join(self.tool, 'test')
        os.remove(os.path.join(test, 'app.xml'))
        before = snapshot(self.root)
        for label, folder, dest, words in (
                ('an incomplete folder', test, self.server, 'is not a complete publishing folder'),
                ('no such folder', os.path.join(self.tool, 'nothing'), self.server, 'is not an existing directory'),
                ('no such destination', os.path.join(self.tool, 'product'), os.path.join(self.root, 'nowhere'),
                 'DEST'),
                ('the folder itself', os.path.join(self.tool, 'product'), os.path.join(self.tool, 'product'),
                 'the same folder or one lies inside the other')):
            with self.subTest(label):
                r = self.run_cli('upload', shown(folder), shown(dest))
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertEqual(r.stdout, '')
                self.assertIn(words, r.stderr)
                self.assertEqual(snapshot(self.root), before)

    def test_posix_a_publish_or_an_upload_holding_the_folders_refuses(self):
        if EMULATOR is not None:
            self.skipTest('Linux only: the lock is held here with flock')
        # The tool directory's lock is a publish of it; the server folder's, another upload there.
        for holder in (self.tool, self.server):
            with self.subTest(holder), open(os.path.join(holder, 'ferrowind.lock'), 'a') as lock:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                before = snapshot(self.server)
                r = self.upload()
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertIn('another upload, publish or promote is running there', r.stderr)
                self.assertIn(os.path.join(holder, 'ferrowind.lock'), r.stderr)
                self.assertEqual(snapshot(self.server), before)
        # Released, the same upload goes ahead.
        self.assertEqual(self.upload().returncode, 0)

    def test_posix_a_lock_file_that_is_a_link_refuses_the_upload(self):
        if EMULATOR is not None:
            self.skipTest('Linux only: wine opens a Unix link to a file through')
        precious = os.path.join(self.root, 'precious.txt')
        with open(precious, 'wb') as f:
            f.write(b'precious')
        lock = os.path.join(self.server, 'ferrowind.lock')
        os.symlink(precious, lock)
        before = snapshot(self.server)
        r = self.upload()
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn('the lock file "%s" is a link' % lock, r.stderr)
        self.assertEqual(snapshot(self.server), before)
        with open(precious, 'rb') as f:
            self.assertEqual(f.read(), b'precious')
        os.remove(lock)
        self.assertEqual(self.upload().returncode, 0)

    def test_a_delta_release_needs_the_earlier_archives_there(self):
        self.second_release()
        elsewhere = os.path.join(self.root, 'empty-server')
        os.mkdir(elsewhere)
        r = self.run_cli('upload', shown(os.path.join(self.tool, 'product')), shown(elsewhere))
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn('DEST lacks 1 archive that app.xml names and FOLDER does not hold', r.stderr)
        self.assertIn('"a.zip"', r.stderr)
        self.assertEqual(os.listdir(elsewhere), [])

    def test_dry_run_lists_and_touches_nothing(self):
        self.second_release()
        before = snapshot(self.server)
        r = self.upload('--dry-run')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines(), [
            'would replace b.zip',
            'would copy app.xml.previous',
            'would replace app.xml',
            '1 copied, 2 replaced, 0 skipped, 0 failed (dry run)',
        ])
        self.assertEqual(snapshot(self.server), before)


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
