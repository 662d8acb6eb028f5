#!/usr/bin/env python3
"""A publish works alone and through nothing it finds: entries planted under the names of its
temporary and lock files are never opened through, two publishes of one tool directory never
run at once, and a publish killed while clearing never leaves a folder that looks complete.
Nothing outside the tool's folders changes, and no run with a broken result exits 0.

Usage: one_at_a_time_test.py [--emulator RUNNER] CLI [unittest options]. The links are real
Unix symbolic links; with an emulator (the wine runner) the Windows program meets them.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from program_under_test import make_tool_directory, take_program, tree_hash

CLI = None
EMULATOR = None


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        os.rmdir(path)
    elif os.path.lexists(path):
        os.unlink(path)


def plant(kind, path, target):
    remove(path)  # what an earlier case left, or wine left unseen
    if kind == 'link':
        os.symlink(target, path)
    elif kind == 'dangling':
        os.symlink(target + '.nowhere', path)
    elif kind == 'fifo':
        os.mkfifo(path)
    else:
        os.mkdir(path)


class OneAtATimeTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='ferrowind-alone-')
        self.tool, self.outside = make_tool_directory(self.root)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def source(self, name, data):
        with open(os.path.join(self.tool, 'source', name), 'wb') as f:
            f.write(data)

    def command(self, *args):
        return ([EMULATOR] if EMULATOR else []) + [CLI, *args]

    def run_cli(self, *args, timeout=600):
        return subprocess.run(self.command(*args), cwd=self.tool, capture_output=True, text=True,
                              encoding='utf-8', env=dict(os.environ, TZ='UTC'), timeout=timeout)

    def test_planted_entries_are_never_gone_through(self):
        self.source('tool.exe', b'program' * 1000)
        self.source('readme.txt', b'read me')
        self.assertEqual(self.run_cli('publish').returncode, 0)
        # Earlier runs' names and this one's lock: in each folder that receives one.
        places = [('test', '~ferrowind-0.tmp'), ('product', '~ferrowind-0.tmp'),
                  ('zip', '~ferrowind-package.tmp'), ('zip', '~ferrowind-1-package-0.tmp')]
        # A version of its own for each release: two releases never share a package's name.
        for release, kind in enumerate(('link', 'dangling', 'fifo', 'folder'), start=1):
            with self.subTest(kind=kind):
                for folder, name in places:
                    # Wine cannot examine a Unix fifo, so clearing one fails; Windows has none.
                    if kind == 'fifo' and EMULATOR and folder != 'zip':
                        continue
                    plant(kind, os.path.join(self.tool, folder, name),
                          os.path.join(self.outside, 'precious.txt'))
                outside = tree_hash(self.outside)
                self.source('tool.exe', b'program, rebuilt ' + kind.encode() * 1000)
                r = self.run_cli('publish', '--max-version', '1.%d' % release)
                self.assertEqual(tree_hash(self.outside), outside, 'nothing outside changes')
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                for folder in ('test', 'product'):
                    v = self.run_cli('verify', '--complete', folder)
                    self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
                self.assertTrue(os.path.isfile(os.path.join(self.tool, 'zip', 'MyApp-1.%d.zip' % release)))
                for _, name in places[2:]:
                    self.assertTrue(os.path.lexists(os.path.join(self.tool, 'zip', name)), 'left as it is')

    def test_a_lock_file_that_is_not_a_file_refuses_the_publish(self):
        self.source('tool.exe', b'program')
        lock = os.path.join(self.tool, 'ferrowind.lock')
        # Wine opens a Unix link's target whatever it is asked: a link to a file is then
        # locked through, harmlessly, and the publish goes on. Windows opens the link itself.
        kinds = ('dangling', 'folder') if EMULATOR else ('link', 'dangling', 'fifo', 'folder')
        for kind in kinds:
            with self.subTest(kind=kind):
                plant(kind, lock, os.path.join(self.outside, 'precious.txt'))
                outside = tree_hash(self.outside)
                r = self.run_cli('publish', timeout=60)  # a fifo must not be waited on
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn('cannot be locked against another publish', r.stderr)
                if kind in ('link', 'dangling') and not EMULATOR:
                    self.assertIn('is a link, which this tool never opens a lock through', r.stderr)
                self.assertEqual(tree_hash(self.outside), outside)
                self.assertFalse(os.path.exists(os.path.join(self.tool, 'test', 'app.xml')))
                remove(lock)

    def test_two_publishes_at_once(self):
        # Large enough that the second starts while the first is packing.
        self.source('big.bin', os.urandom(48 << 20))
        self.source('small.txt', b'small')
        first = subprocess.Popen(self.command('publish'), cwd=self.tool, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, encoding='utf-8',
                                 env=dict(os.environ, TZ='UTC'))
        test = os.path.join(self.tool, 'test')
        deadline = time.time() + 120
        while not any(n.startswith('~ferrowind-') for n in os.listdir(test)) and first.poll() is None:
            self.assertLess(time.time(), deadline)
            time.sleep(0.01)
        second = self.run_cli('publish')
        out, err = first.communicate(timeout=600)
        self.assertEqual(first.returncode, 0, out + err)
        self.assertEqual(second.returncode, 2, second.stdout + second.stderr)
        self.assertIn('another publish or promote is running', second.stderr)
        for folder in ('test', 'product'):
            v = self.run_cli('verify', '--complete', folder)
            self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
        self.assertEqual(self.run_cli('publish').returncode, 0, 'the lock is free again')

    def test_a_second_tool_directory_publishing_into_the_first_ones_folders(self):
        # TOOL1's publish holds TOOL1's lock alone; another tool directory naming one of
        # TOOL1's folders takes that lock too, and is refused while TOOL1's publish runs.
        self.source('big.bin', os.urandom(48 << 20))
        self.source('small.txt', b'small')
        tool2 = os.path.join(self.root, 'tool2')
        os.makedirs(os.path.join(tool2, 'source'))
        os.makedirs(os.path.join(tool2, 'product'))
        with open(os.path.join(tool2, 'source', 'other.txt'), 'wb') as f:
            f.write(b'another program')
        with open(os.path.join(tool2, 'ferrowind.ini'), 'w', encoding='utf-8') as f:
            f.write('download_address = http://update.example.com:86/\n')
        test = os.path.join(self.tool, 'test')
        for release, (option, folder) in enumerate((('--test', test), ('--full-package', os.path.join(self.tool, 'zip'))),
                                                   start=1):
            with self.subTest(option=option):
                first = subprocess.Popen(self.command('publish', '--max-version', '1.%d' % release), cwd=self.tool, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, encoding='utf-8',
                                         env=dict(os.environ, TZ='UTC'))
                deadline = time.time() + 120
                while not any(n.startswith('~ferrowind-') for n in os.listdir(test)) and first.poll() is None:
                    self.assertLess(time.time(), deadline)
                    time.sleep(0.01)
                outside = tree_hash(self.outside)
                args = ['publish', '--tool-dir', tool2, '--source', os.path.join(tool2, 'source'),
                        '--product', os.path.join(tool2, 'product'), option, folder]
                if option != '--test':
                    args += ['--test', os.path.join(tool2, 'product', '..', 'test')]
                    os.makedirs(os.path.join(tool2, 'test'), exist_ok=True)
                second = subprocess.run(self.command(*args), cwd=tool2, capture_output=True, text=True,
                                        encoding='utf-8', env=dict(os.environ, TZ='UTC'), timeout=600)
                still_running = first.poll() is None
                out, err = first.communicate(timeout=600)
                self.assertEqual(first.returncode, 0, out + err)
                self.assertTrue(still_running, 'the second run ended while the first still ran')
                self.assertEqual(second.returncode, 2, second.stdout + second.stderr)
                self.assertIn('another publish or promote is running', second.stderr)
                self.assertIn(option, second.stderr)
                self.assertEqual(tree_hash(self.outside), outside)
                for name in ('test', 'product'):
                    v = self.run_cli('verify', '--complete', name)
                    self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
                self.assertEqual(os.listdir(os.path.join(tool2, 'product')), [], 'TOOL2 touched nothing')

    def test_a_publish_killed_while_clearing_never_looks_complete(self):
        count = 1000 if EMULATOR else 4000
        for i in range(count):
            self.source('f%04d.txt' % i, b'file %d' % i)
        self.assertEqual(self.run_cli('publish').returncode, 0)
        for attempt in range(3):
            p = subprocess.Popen(self.command('publish'), cwd=self.tool, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=dict(os.environ, TZ='UTC'))
            # Killed as soon as the clearing has begun, at a later point each time.
            manifest = os.path.join(self.tool, 'test', 'app.xml')
            deadline = time.time() + 120
            while os.path.exists(manifest) and p.poll() is None:
                self.assertLess(time.time(), deadline)
                time.sleep(0.001)
            time.sleep(0.02 * attempt)
            p.send_signal(signal.SIGKILL)
            p.wait()
            for folder in ('test', 'product'):
                path = os.path.join(self.tool, folder)
                archives = [n for n in os.listdir(path) if n.endswith('.zip')]
                if os.path.exists(os.path.join(path, 'app.xml')):
                    self.assertEqual(len(archives), count, '%s holds app.xml beside a part of its archives' % folder)
                else:
                    v = self.run_cli('verify', folder)
                    self.assertEqual(v.returncode, 1, v.stdout + v.stderr)
            # The next publish puts everything right.
            self.assertEqual(self.run_cli('publish').returncode, 0)


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
