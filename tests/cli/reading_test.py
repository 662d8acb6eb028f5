#!/usr/bin/env python3
"""A source file still being written while a publish reads it: a writer process appends to a
large file throughout the publish. The publish fails naming the file, exits 1 and leaves no
app.xml in either publishing folder; once the writer has finished, the next publish ships the
whole file. Nothing outside the tool's folders changes.

Usage: reading_test.py [--emulator RUNNER] CLI [unittest options]. The writer is a Linux
process: under wine the Windows program shares the file with it as with any other reader
(wine's sharing modes bind only Windows processes), so the Windows build meets the same file.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

from program_under_test import make_tool_directory, take_program, tree_hash

CLI = None
EMULATOR = None


# Appends a block every few milliseconds until it is stopped.
WRITER = '''
import os, sys, time
block = os.urandom(4096) * 16
with open(sys.argv[1], 'ab', buffering=0) as f:
    while True:
        f.write(block)
        time.sleep(0.005)
'''

SIZE = 60 << 20


class ReadingTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='ferrowind-reading-')
        self.tool, self.outside = make_tool_directory(self.root)
        with open(os.path.join(self.tool, 'source', 'tool.exe'), 'wb') as f:
            f.write(b'program' * 1000)
        self.growing = os.path.join(self.tool, 'source', 'growing.bin')
        with open(self.growing, 'wb') as f:
            line = b''.join(b'row %d of a build still being written\n' % i for i in range(1000))
            while f.tell() < SIZE:
                f.write(line + os.urandom(8192))
        self.writer = None

    def tearDown(self):
        self.stop_writer()
        shutil.rmtree(self.root, ignore_errors=True)

    def start_writer(self):
        self.writer = subprocess.Popen([sys.executable, '-c', WRITER, self.growing])
        # Under way before the publish lists the file.
        size = os.path.getsize(self.growing)
        deadline = time.monotonic() + 60
        while os.path.getsize(self.growing) == size:
            self.assertIsNone(self.writer.poll(), 'the writer runs')
            self.assertLess(time.monotonic(), deadline, 'the writer appends')
            time.sleep(0.01)

    def stop_writer(self):
        if self.writer is not None:
            self.writer.terminate()  # by its pid: the process this test started
            self.writer.wait()
            self.writer = None

    def run_cli(self, *args):
        command = ([EMULATOR] if EMULATOR else []) + [CLI, *args]
        return subprocess.run(command, cwd=self.tool, capture_output=True, text=True, encoding='utf-8',
                              env=dict(os.environ, TZ='UTC'), timeout=900)

    def assert_no_release(self, folder):
        names = os.listdir(os.path.join(self.tool, folder))
        self.assertNotIn('app.xml', names, folder)
        self.assertNotIn('growing.zip', names, folder)
        self.assertEqual([n for n in names if n.endswith('.tmp')], [], folder)

    def test_a_file_appended_to_throughout_the_publish_fails_it(self):
        outside = tree_hash(self.outside)
        with open(os.path.join(self.tool, 'app.xml'), 'rb') as f:
            previous = f.read()
        for output in ('lines', 'json'):
            with self.subTest(output=output):
                self.start_writer()
                r = self.run_cli('publish', *(['--json'] if output == 'json' else []))
                self.stop_writer()
                said = r.stdout + r.stderr
                self.assertEqual(r.returncode, 1, said)
                if output == 'json':
                    report = json.loads(r.stdout)
                    self.assertEqual((report['outcome'], report['exit_status']), ('failed', 1), said)
                    self.assertIn('source-still-written', r.stdout, said)
                else:
                    self.assertIn('growing.bin: still being written', said)
                for folder in ('test', 'product'):
                    self.assert_no_release(folder)
                self.assertEqual([n for n in os.listdir(os.path.join(self.tool, 'zip'))], [],
                                 'no full package of a failed release')
                self.assertEqual(tree_hash(self.outside), outside, 'nothing outside changes')
                with open(os.path.join(self.tool, 'app.xml'), 'rb') as f:
                    self.assertEqual(f.read(), previous, 'the previous release is kept')

        # Once the build is written, the whole file ships.
        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(self.growing, 'rb') as f:
            data = f.read()
        for folder in ('test', 'product'):
            self.assertTrue(os.path.exists(os.path.join(self.tool, folder, 'app.xml')), folder)
            with zipfile.ZipFile(os.path.join(self.tool, folder, 'growing.zip')) as z:
                info = z.getinfo('growing.bin')
                self.assertEqual(info.file_size, len(data), folder)
                self.assertEqual(info.CRC, zlib.crc32(data), folder)
                self.assertIsNone(z.testzip(), folder)
        for folder in ('test', 'product'):
            verified = self.run_cli('verify', folder, '--source', 'source')
            self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
