#!/usr/bin/env python3
"""An interrupt (SIGINT, SIGTERM) stops publish and upload as the dialogs' stop does: no
further file is finished, the run's temporaries are removed, no app.xml is written or placed,
a last line says what state the folders are in, and the exit status is the interrupt's, never
0. Nothing outside the tool's folders changes, and the next run puts everything right.

Usage: interrupt_test.py [--emulator RUNNER] CLI [unittest options]. Under wine a SIGINT sent
to the program's process reaches its console control handler as Ctrl-C, and the program ends
with STATUS_CONTROL_C_EXIT, of which a Unix parent sees the low byte. A SIGTERM never reaches
a Windows program there: wine ends the process by the signal itself, so its temporaries stay
until the next run clears them; that row checks only that no release is made to look complete.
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
# Known before the tests are defined, for the ones wine cannot run.
EMULATOR_GIVEN = len(sys.argv) > 2 and sys.argv[1] == '--emulator'

STATUS_CONTROL_C_EXIT = 0xC000013A


def temporaries(folder):
    return [n for n in os.listdir(folder) if n.startswith('~ferrowind-') and n.endswith('.tmp')]


def shown(path):
    """A path as the program under test takes it."""
    return path if EMULATOR is None else 'Z:' + path.replace('/', '\\')


def handled(sig):
    """Whether the program under test sees the signal: every one on Linux, SIGINT under wine."""
    return EMULATOR is None or sig == signal.SIGINT


def expected_status(sig):
    """The exit status a parent sees of a program that stopped at the signal."""
    if EMULATOR is None:
        return 128 + sig
    return STATUS_CONTROL_C_EXIT & 0xFF if handled(sig) else -sig


SIGNALS = (('SIGINT', signal.SIGINT, 'interrupted: '), ('SIGTERM', signal.SIGTERM, 'terminated: '))


class InterruptTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='ferrowind-interrupt-')
        self.tool, self.outside = make_tool_directory(self.root)
        self.server = os.path.join(self.root, 'server')
        os.makedirs(self.server)
        # Large enough that the run is still packing or copying when the signal comes.
        self.source('big.bin', os.urandom(64 << 20))
        for i in range(3):
            self.source('part%d.bin' % i, os.urandom(8 << 20))
        self.source('readme.txt', b'read me')

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def source(self, name, data):
        with open(os.path.join(self.tool, 'source', name), 'wb') as f:
            f.write(data)

    def command(self, *args):
        return ([EMULATOR] if EMULATOR else []) + [CLI, *args]

    def run_cli(self, *args):
        return subprocess.run(self.command(*args), cwd=self.tool, capture_output=True, text=True,
                              encoding='utf-8', env=dict(os.environ, TZ='UTC'), timeout=600)

    def interrupted(self, args, watched, sig):
        """Runs the command and sends it the signal as soon as a temporary file of its appears
        in one of the watched folders."""
        p = subprocess.Popen(self.command(*args), cwd=self.tool, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, encoding='utf-8', env=dict(os.environ, TZ='UTC'))
        deadline = time.time() + 300
        while not any(temporaries(folder) for folder in watched):
            if p.poll() is not None:
                out, err = p.communicate()
                self.fail('ended before its first temporary file: %s%s' % (out, err))
            self.assertLess(time.time(), deadline)
            time.sleep(0.001)
        p.send_signal(sig)
        out, err = self.ended(p)
        return p.returncode, out, err

    def ended(self, p):
        """What p wrote once it has ended. One that never ends fails the test and is killed,
        so that it cannot keep the emulator's server, and every later test, waiting."""
        try:
            return p.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            self.fail('did not end within 120 s of the signal: %s%s' % (out, err))

    def fresh_publishing_folders(self):
        """The folders as a complete earlier release leaves them, so an interrupt finds one to clear."""
        for d in ('test', 'product', 'zip'):
            shutil.rmtree(os.path.join(self.tool, d))
            os.makedirs(os.path.join(self.tool, d))
        r = self.run_cli('publish', '--source', shown(os.path.join(self.tool, 'source-earlier')))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_a_publish_stops_at_the_first_temporary(self):
        earlier = os.path.join(self.tool, 'source-earlier')
        os.makedirs(earlier)
        with open(os.path.join(earlier, 'old.txt'), 'wb') as f:
            f.write(b'the earlier release')
        folders = [os.path.join(self.tool, d) for d in ('test', 'product')]
        for name, sig, said in SIGNALS:
            with self.subTest(signal=name):
                self.fresh_publishing_folders()
                outside = tree_hash(self.outside)
                status, out, err = self.interrupted(['publish', '--max-version', '1.1'], folders, sig)
                self.assertEqual(status, expected_status(sig), out + err)
                self.assertEqual(tree_hash(self.outside), outside, 'nothing outside changes')
                for folder in folders:
                    self.assertFalse(os.path.exists(os.path.join(folder, 'app.xml')),
                                     '%s must not look complete' % folder)
                    v = self.run_cli('verify', shown(folder))
                    self.assertNotEqual(v.returncode, 0, v.stdout + v.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.tool, 'zip', 'MyApp-1.1.zip')))
                if not handled(sig):
                    continue
                for folder in folders + [os.path.join(self.tool, 'zip')]:
                    self.assertEqual(temporaries(folder), [], folder)
                last = err.strip().splitlines()[-1]
                self.assertIn(said, last)
                self.assertIn('no app.xml', last)
                # The next publish puts everything right.
                r = self.run_cli('publish', '--max-version', '1.1')
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                for folder in folders:
                    v = self.run_cli('verify', '--complete', shown(folder))
                    self.assertEqual(v.returncode, 0, v.stdout + v.stderr)

    @unittest.skipIf(EMULATOR_GIVEN, 'wine never hands a Windows program a SIGTERM, and two SIGINTs held back '
                                     'while it is stopped arrive as one')
    def test_a_second_interrupt_ends_at_once(self):
        # Both held back while the program is stopped, then handed over together: the first
        # asks for the stop, the second must end the program before any of its cleaning up.
        folders = [os.path.join(self.tool, d) for d in ('test', 'product')]
        p = subprocess.Popen(self.command('publish'), cwd=self.tool, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, encoding='utf-8', env=dict(os.environ, TZ='UTC'))
        deadline = time.time() + 300
        while not any(temporaries(folder) for folder in folders):
            self.assertIsNone(p.poll(), 'ended before its first temporary file')
            self.assertLess(time.time(), deadline)
            time.sleep(0.001)
        p.send_signal(signal.SIGSTOP)
        p.send_signal(signal.SIGINT)
        p.send_signal(signal.SIGTERM)
        p.send_signal(signal.SIGCONT)
        out, err = self.ended(p)
        self.assertIn(p.returncode, (130, 143), out + err)
        self.assertNotIn('interrupted: ', err, 'ended at once, without the closing line')
        self.assertNotIn('terminated: ', err)
        for folder in folders:
            self.assertFalse(os.path.exists(os.path.join(folder, 'app.xml')))

    def test_an_upload_stops_before_app_xml(self):
        # The server holds release 1.0 of a small source; release 1.1 adds the large files.
        small = os.path.join(self.tool, 'source-earlier')
        os.makedirs(small)
        with open(os.path.join(small, 'readme.txt'), 'wb') as f:
            f.write(b'read me')
        product = os.path.join(self.tool, 'product')
        r = self.run_cli('publish', '--source', shown(small))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = self.run_cli('upload', shown(product), shown(self.server))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = self.run_cli('publish', '--max-version', '1.1')
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(os.path.join(self.server, 'app.xml'), 'rb') as f:
            live = f.read()
        for name, sig, said in SIGNALS:
            with self.subTest(signal=name):
                for n in temporaries(self.server):  # what wine's SIGTERM row left
                    os.remove(os.path.join(self.server, n))
                for n in os.listdir(self.server):
                    if n.endswith('.bin.zip') or n == 'big.zip' or n.startswith('part'):
                        os.remove(os.path.join(self.server, n))
                outside = tree_hash(self.outside)
                status, out, err = self.interrupted(['upload', shown(product), shown(self.server)], [self.server], sig)
                self.assertEqual(status, expected_status(sig), out + err)
                self.assertEqual(tree_hash(self.outside), outside, 'nothing outside changes')
                with open(os.path.join(self.server, 'app.xml'), 'rb') as f:
                    self.assertEqual(f.read(), live, 'the release clients fetch is the one before')
                if not handled(sig):
                    continue
                self.assertEqual(temporaries(self.server), [])
                v = self.run_cli('verify', '--complete', shown(self.server))
                self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
                last = err.strip().splitlines()[-1]
                self.assertIn(said, last)
                self.assertIn('keeps the release it had', last)
        for n in temporaries(self.server):
            os.remove(os.path.join(self.server, n))
        r = self.run_cli('upload', shown(product), shown(self.server))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
