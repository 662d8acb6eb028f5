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
                # The mark, with the words that say what it is, is the upload's lock: no empty lock
                # file for the web server to serve.
                self.assertNotIn('ferrowind.lock', after)
                self.assertTrue(after['ferrowind.server'].startswith(b"This folder is a release server's folder"))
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

    def test_an_archive_named_in_another_letter_case(self):
        # As an upload that replaced it in place left it: the name of an earlier release's file.
        self.assertEqual(self.upload().returncode, 0)
        os.rename(os.path.join(self.server, 'b.zip'), os.path.join(self.server, 'B.zip'))
        r = self.run_cli('verify', '--complete', long_form(self.server))
        if EMULATOR:
            # One file to Windows, under the name app.xml gives or not.
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertNotIn('B.zip', r.stdout + r.stderr)
        else:
            self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
            self.assertIn('b.zip', r.stdout + r.stderr)
        r = self.upload()
        # On Linux B.zip is another file, whose entry is no file named B: the check says so.
        self.assertEqual(r.returncode, 0 if EMULATOR else 1, r.stdout + r.stderr)
        if not EMULATOR:
            self.assertIn('B.zip: holds "b.dll", not a file named "B"', r.stderr)
        names = sorted(n for n in os.listdir(self.server) if n.endswith('.zip'))
        # The folder names what app.xml names, for a case-sensitive web server serving it.
        self.assertEqual(names, ['a.zip', 'b.zip', 'c.zip'] if EMULATOR else ['B.zip', 'a.zip', 'b.zip', 'c.zip'])
        with zipfile.ZipFile(os.path.join(self.server, 'b.zip')) as z:
            self.assertEqual(z.namelist(), ['b.dll'])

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
        # The tool directory's lock is a publish of it; the server folder's mark, another upload
        # there; a lock file an earlier upload left in the server folder, such an upload.
        for holder, name in ((self.tool, 'ferrowind.lock'), (self.server, 'ferrowind.server'),
                             (self.server, 'ferrowind.lock')):
            with self.subTest(name), open(os.path.join(holder, name), 'a') as lock:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                before = snapshot(self.server)
                r = self.upload()
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertIn('another upload, publish or promote is running there', r.stderr)
                self.assertIn(os.path.join(holder, name), r.stderr)
                self.assertEqual(snapshot(self.server), before)
            if name == 'ferrowind.server':
                os.remove(os.path.join(holder, name))  # an empty mark is still one; the next upload writes it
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


    def test_a_publish_into_a_server_folder_is_refused(self):
        self.second_release()
        self.assertEqual(self.upload().returncode, 0)  # the second upload keeps app.xml.previous
        mark = os.path.join(self.server, 'ferrowind.server')
        with open(mark, encoding='utf-8') as f:
            self.assertIn('delete this file', f.read())
        # option naming the server folder, server files removed first, what the refusal names
        cases = [
            ('--product', [], 'ferrowind.server'),
            ('--test', [], 'ferrowind.server'),
            ('--product', ['ferrowind.server'], 'app.xml.previous'),
            ('--product', ['app.xml.previous'], None),  # both cleared by hand: the folder is given back
        ]
        for option, removed, sign in cases:
            with self.subTest(option=option, removed=removed):
                for name in removed:
                    os.remove(os.path.join(self.server, name))
                before = snapshot(self.root)
                r = self.run_cli('publish', '--download-address', 'http://dl.example.com/app/', '--no-full-package',
                                 option, shown(self.server))
                if sign is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    continue
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn('is a server folder: upload to it, never publish into it', r.stderr)
                self.assertIn(sign, r.stderr)
                self.assertEqual(snapshot(self.root), before)

    def test_the_servers_copy_of_an_archive_the_folder_lacks_is_checked_first(self):
        def stale_a():
            """a.zip of a build a day older than the one release 1 names."""
            self.source('a.exe', b'program' * 500, TIME - 86400)
            self.publish()
            with open(os.path.join(self.tool, 'product', 'a.zip'), 'rb') as f:
                stale = f.read()
            self.source('a.exe', b'program' * 500, TIME)
            self.publish()
            return stale

        def damaged(data):
            middle = len(data) // 2
            return data[:middle] + bytes([data[middle] ^ 0x55]) + data[middle + 1:]

        # archive made wrong at the server, how, exit status, words of the refusal
        cases = [
            ('a.zip', 'stale', 2, 'holds an older build than app.xml names'),
            ('a.zip', 'damaged', 2, 'a.zip'),
            ('b.zip', 'damaged', 0, None),  # the folder holds b.zip: copied again over it
        ]
        for name, how, status, words in cases:
            with self.subTest(name=name, how=how):
                self.workspace()
                stale = stale_a() if how == 'stale' else None
                self.second_release()
                target = os.path.join(self.server, name)
                with open(target, 'rb') as f:
                    data = f.read()
                with open(target, 'wb') as f:
                    f.write(stale if stale is not None else damaged(data))
                before = snapshot(self.root)
                r = self.upload()
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                v = self.run_cli('verify', '--complete', shown(self.server))
                if status == 0:
                    self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
                    continue
                self.assertIn('DEST holds 1 archive that app.xml names and FOLDER does not hold, damaged or of '
                              'another build', r.stderr)
                self.assertIn(words, r.stderr)
                self.assertIn('nothing was changed', r.stderr)
                self.assertEqual(snapshot(self.root), before)
                self.assertEqual(v.returncode, 1, 'the server keeps release 1 with the wrong copy, as found')

    def test_the_test_folder_onto_the_product_server_folder(self):
        self.assertEqual(self.upload().returncode, 0)
        before = snapshot(self.root)
        r = self.upload(folder='test')
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn('"http://dl.example.com/app/product/"', r.stderr)
        self.assertIn('"http://dl.example.com/app/test/"', r.stderr)
        self.assertIn('--new-address', r.stderr)
        self.assertEqual(snapshot(self.root), before)
        r = self.upload('--new-address', folder='test')
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(os.path.join(self.server, 'app.xml'), 'rb') as a, \
                open(os.path.join(self.tool, 'test', 'app.xml'), 'rb') as b:
            self.assertEqual(a.read(), b.read())

    def running_windows_process(self):
        """A Windows process of the emulator's that runs until the test ends, and its id (wine's
        own ids, which wmic lists; its tasklist lists nothing)."""
        prefix = os.path.join(os.path.dirname(os.path.dirname(CLI)), 'wineprefix')
        env = dict(os.environ, FERROWIND_WINEPREFIX=prefix)

        def command_shells():
            # Into a file, not a pipe: a process of the emulator's that outlives wmic may hold a
            # pipe open, and reading it to its end would wait for that process.
            with tempfile.TemporaryFile() as listed:
                subprocess.run([EMULATOR, 'C:\\windows\\system32\\wbem\\wmic.exe', 'process', 'get',
                                'name,processid'], stdout=listed, stderr=subprocess.DEVNULL, env=env, timeout=60)
                listed.seek(0)
                text = listed.read().decode('utf-16', 'replace')
            rows = [row.split() for row in text.splitlines()]
            return {int(row[1]) for row in rows if len(row) == 2 and row[0].lower() == 'cmd.exe'}

        earlier = command_shells()
        # Waits for its input, which stays open until the test ends.
        waiting = subprocess.Popen([EMULATOR, 'C:\\windows\\system32\\cmd.exe'], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.addCleanup(lambda: (waiting.stdin.close(), waiting.wait()))
        for _ in range(50):
            started = command_shells() - earlier
            if started:
                return started.pop()
        self.fail('the command shell started is not listed')

    def test_leftover_temporaries_of_uploads(self):
        # No process has this id: above Linux's highest, and not a Windows id (not a multiple of 4).
        ended = '~ferrowind-2147483645-upload-0.tmp'
        running = os.getpid() if EMULATOR is None else self.running_windows_process()
        live = '~ferrowind-%d-upload-3.tmp' % running
        # the temporary planted in DEST, whether the upload removes it
        for name, removed in ((ended, True), (live, False)):
            with self.subTest(name):
                self.workspace()
                planted = os.path.join(self.server, name)
                with open(planted, 'wb') as f:
                    f.write(b'half an archive')
                r = self.upload()
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(os.path.exists(planted), not removed)
                removal = 'removed %s (left by an upload that did not finish)' % name
                self.assertEqual(removal in r.stdout.splitlines(), removed, r.stdout)
                v = self.run_cli('verify', '--complete', shown(self.server))
                self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
                self.assertEqual('a temporary file of an upload that did not finish' in v.stdout, not removed,
                                 v.stdout)
                self.assertNotIn('a publish did not finish', v.stdout + v.stderr)

    def test_the_tool_directorys_lock_whatever_is_left_of_it(self):
        def lock():
            return os.path.join(self.tool, 'ferrowind.lock')

        def missing():
            os.remove(lock())

        def folder():
            os.remove(lock())
            os.mkdir(lock())

        def link():
            os.remove(lock())
            elsewhere = os.path.join(self.root, 'elsewhere.txt')
            with open(elsewhere, 'wb') as f:
                f.write(b'not ours')
            os.symlink(elsewhere, lock())

        def fifo():
            os.remove(lock())
            os.mkfifo(lock())

        # what stands in the lock's place, exit status; links and FIFOs are Linux's own
        cases = [(missing, 0), (folder, 2)]
        if EMULATOR is None:
            cases += [(link, 2), (fifo, 2)]
        for prepare, status in cases:
            with self.subTest(prepare.__name__):
                self.workspace()
                prepare()
                before = snapshot(self.root)
                r = self.upload()
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                if status == 0:
                    self.assertTrue(os.path.isfile(lock()) and not os.path.islink(lock()))
                    continue
                self.assertIn('cannot be locked against another upload', r.stderr)
                self.assertIn(shown(lock()), r.stderr)
                self.assertEqual(snapshot(self.root), before)

if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
