#!/usr/bin/env python3
"""End-to-end checks of ferrowind-cli through the real executable.

Usage: cli_test.py [--emulator RUNNER] CLI [unittest options]. With an emulator (the wine
runner) the Windows program is tested: paths are handed over as Windows sees them, and the
cases named test_posix_... (which need Linux's own means) are skipped.
"""
import fcntl
import os
import pty
import random
import re
import resource
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import unittest
import zipfile
from xml.etree import ElementTree
import zlib

from program_under_test import snapshot, take_program

CLI = None
EMULATOR = None


def shown(path):
    """A path as the program under test takes and prints it."""
    if EMULATOR is None:
        return path
    return 'Z:' + path.replace('/', '\\')


def posix_only(test):
    """Marks a case that needs Linux's own means (file-size limits, symbolic links)."""
    def run(self):
        if EMULATOR is not None:
            self.skipTest('Linux only')
        test(self)
    run.__name__ = test.__name__
    return run

PREVIOUS = (
    '\ufeff<?xml version="1.0" encoding="UTF-8"?>\r\n'
    '<Tidewater>\r\n<versioninfo minver="1.0" maxver="1.9">Demo</versioninfo>\r\n'
    '<download_server>\r\n<url>http://old/</url>\r\n</download_server>\r\n'
    '<download_files>\r\n'
    '<zipfile createtime="2016-05-04 10:00:00" lastupdatetime="2016-05-04 10:00:00">same.zip</zipfile>\r\n'
    '<zipfile createtime="2016-05-04 10:00:00" lastupdatetime="2016-05-04 10:00:00">newer.zip</zipfile>\r\n'
    '</download_files>\r\n<startup>\r\n<app wait="1">updater.exe</app>\r\n</startup>\r\n</Tidewater>\r\n'
)

SOURCE_TIME = 1462356000  # 2016-05-04 10:00:00 UTC


class CliTest(unittest.TestCase):
    def setUp(self):
        self.tool = tempfile.mkdtemp(prefix='ferrowind-cli-')
        # The tool directory as its first publish leaves it: the default folders are there.
        for d in ('source', 'test', 'product', 'zip'):
            os.mkdir(os.path.join(self.tool, d))
        with open(os.path.join(self.tool, 'app.xml'), 'w', encoding='utf-8', newline='') as f:
            f.write(PREVIOUS)
        self.write_settings('download_address = http://update.example.com:86/\n')
        self.add_source('same.dll', b'unchanged', SOURCE_TIME)
        self.add_source('newer.exe', b'changed' * 1000, SOURCE_TIME + 1)
        self.add_source('fresh.txt', b'new file', SOURCE_TIME)

    def tearDown(self):
        shutil.rmtree(self.tool, ignore_errors=True)

    def write_settings(self, text, encoding='utf-8'):
        with open(os.path.join(self.tool, 'ferrowind.ini'), 'w', encoding=encoding, newline='') as f:
            f.write(text)

    def unchecked(self):
        """The summary's clause when TOOLDIR/zip holds no package of the last release to check
        the unchanged files' contents against."""
        return ', contents not checked (%s holds no full package of the last release)' % shown(
            os.path.join(self.tool, 'zip'))

    def package(self, checked=False, name='Demo-1.9.zip'):
        """The summary's ending of a first publish into an empty TOOLDIR/zip: the package written,
        and the contents not checked unless no file is unchanged."""
        return ('' if checked else self.unchecked()) + ', full package %s' % shown(
            os.path.join(self.tool, 'zip', name))

    def urls(self):
        """The <url> of the test and the product manifest."""
        found = []
        for d in ('test', 'product'):
            with open(os.path.join(self.tool, d, 'app.xml'), encoding='utf-8-sig') as f:
                xml = f.read()
            found.append(xml[xml.index('<url>') + 5:xml.index('</url>')])
        return found

    def add_source(self, name, data, mtime):
        path = os.path.join(self.tool, 'source', name)
        with open(path, 'wb') as f:
            f.write(data)
        os.utime(path, (mtime, mtime))

    def command(self, *args):
        return ([EMULATOR] if EMULATOR else []) + [CLI, *args]

    def run_cli(self, *args):
        return subprocess.run(self.command(*args), cwd=self.tool, capture_output=True, text=True,
                              encoding='utf-8', env=dict(os.environ, TZ='UTC'))

    def test_publish_prints_each_file_and_a_summary(self):
        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 0, r.stderr)
        # Each line as its file is finished, so in the order the packing ended.
        lines = r.stdout.splitlines()
        self.assertEqual(sorted(lines[:-1]), ['changed newer.exe -> newer.zip', 'new fresh.txt -> fresh.zip'])
        self.assertEqual(lines[-1], '2 archives, 1 unchanged, 0 failed' + self.package())
        self.assertNotIn('\r', r.stdout, 'no progress bar when not on a terminal')
        for d in ('test', 'product'):
            self.assertEqual(sorted(os.listdir(os.path.join(self.tool, d))),
                             ['app.xml', 'fresh.zip', 'newer.zip'])
            with zipfile.ZipFile(os.path.join(self.tool, d, 'newer.zip')) as z:
                self.assertIsNone(z.testzip())
                self.assertEqual(z.read('newer.exe'), b'changed' * 1000)
        v = self.run_cli('verify', shown(os.path.join(self.tool, 'product')))
        self.assertEqual(v.returncode, 0, v.stdout)

    def test_lines_reach_a_pipe_as_each_file_is_finished(self):
        # Noise, so each file takes a while to deflate; one at a time, so the run outlasts the first.
        for i in range(12):
            self.add_source('noise%02d.bin' % i, os.urandom(3 << 20), SOURCE_TIME)
        proc = subprocess.Popen(self.command('publish', '--jobs', '1'), cwd=self.tool, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=dict(os.environ, TZ='UTC'))
        first = proc.stdout.readline()
        running = proc.poll() is None
        rest = proc.stdout.read()
        proc.stdout.close()
        self.assertEqual(proc.wait(), 0)
        self.assertRegex(first.decode(), r'^new noise\d\d\.bin -> noise\d\d\.zip\n$')
        self.assertTrue(running, 'the first line came only when the run had ended')
        self.assertEqual(len((first + rest).decode().splitlines()), 12 + 2 + 1)

    def test_options_replace_the_fields(self):
        os.mkdir(os.path.join(self.tool, 'elsewhere'))
        r = self.run_cli('publish', '--test', 'elsewhere', '--program-name', 'Other & Co',
                         '--min-version', '', '--test-url', 'http://t/', '--jobs', '1')
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.tool, 'elsewhere', 'app.xml'), encoding='utf-8-sig') as f:
            xml = f.read()
        self.assertIn('<versioninfo minver="" maxver="1.9">Other &amp; Co</versioninfo>', xml)
        self.assertIn('<url>http://t/</url>', xml)
        self.assertEqual(os.listdir(os.path.join(self.tool, 'test')), [], 'the default test folder is not used')

    def test_a_fresh_tool_directory_gets_its_default_folders(self):
        for d in ('test', 'product', 'zip'):
            os.rmdir(os.path.join(self.tool, d))
        before = snapshot(self.tool)
        r = self.run_cli('publish', '--program-name', 'Demo\x01')  # refused: nothing is made
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(snapshot(self.tool), before)
        r = self.run_cli('publish', '--product', 'typed')  # a folder typed must exist
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(snapshot(self.tool), before)

        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 0, r.stderr)
        made = [line for line in r.stdout.splitlines() if line.startswith('made ')]
        self.assertEqual(len(made), 3, r.stdout)
        for line, d in zip(made, ('test', 'product', 'zip')):
            self.assertTrue(line.startswith('made ') and line.endswith(d + ' (it did not exist)'), made)
        for d in ('test', 'product'):
            self.assertEqual(sorted(os.listdir(os.path.join(self.tool, d))), ['app.xml', 'fresh.zip', 'newer.zip'])
        self.assertEqual(os.listdir(os.path.join(self.tool, 'zip')), ['Demo-1.9.zip'])

    def test_dry_run_touches_nothing(self):
        before = snapshot(self.tool)
        r = self.run_cli('publish', '--dry-run')
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[:5], ['program name: Demo', 'min version: 1.0', 'max version: 1.9',
                                     'test URL: http://update.example.com:86/test/',
                                     'product URL: http://update.example.com:86/product/'])
        self.assertIn('changed newer.exe (file 2016-05-04 10:00:01, previous 2016-05-04 10:00:00)', lines)
        self.assertIn('unchanged same.dll (file 2016-05-04 10:00:00, previous 2016-05-04 10:00:00)', lines)
        self.assertIn('new fresh.txt (file 2016-05-04 10:00:00)', lines)
        self.assertEqual(snapshot(self.tool), before)

    def test_wrong_invocations_exit_2_and_touch_nothing(self):
        with open(os.path.join(self.tool, 'test', 'keep.zip'), 'wb') as f:
            f.write(b'old')
        os.mkdir(os.path.join(self.tool, 'test', 'sub'))
        before = snapshot(self.tool)
        for args in (['publish', '--bogus'], ['publish', '--jobs'], ['publish', '--jobs', 'many'],
                     [], ['verify'], ['publish', '--test', 'missing'],
                     ['publish', '--product', 'test'], ['publish', '--source', 'relase'],
                     ['publish', '--product', 'test/sub'], ['publish', '--program-name', 'Demo\x01'],
                     ['publish', '--exclude', '*.pdb', 'extra'], ['publish', '--compression', 'quick'],
                     ['publish', '--compression']):
            r = self.run_cli(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertTrue(r.stderr.strip(), args)
            self.assertEqual(r.stdout, '', args)
            self.assertEqual(snapshot(self.tool), before, args)
        r = self.run_cli('publish', '--test', 'missing')
        self.assertIn('--test', r.stderr)
        r = self.run_cli('publish', '--source', 'relase')
        self.assertIn('--source', r.stderr)
        self.assertIn('relase', r.stderr)

    def test_a_mistyped_command_or_option_gets_the_nearest_one(self):
        before = snapshot(self.tool)
        cases = [
            (['pubish'], "unknown command 'pubish': did you mean 'publish'?"),
            (['--json', 'verfy', 'test'], "unknown command 'verfy': did you mean 'verify'?"),
            (['build'], "unknown command 'build': the command is one of publish, verify, promote or upload"),
            ([], 'a command is required: publish, verify, promote or upload'),
            (['publish', '--max-verison', '2.0'], "unknown option '--max-verison' of publish: did you mean '--max-version'?"),
            (['publish', '--sorce=release'], "unknown option '--sorce' of publish: did you mean '--source'?"),
            (['upload', '--dry-rn', 'test', 'server'], "unknown option '--dry-rn' of upload: did you mean '--dry-run'?"),
            (['promote', '--codepgae', 'CP936'], "unknown option '--codepgae' of promote: did you mean '--codepage'?"),
            # Nothing near: the library's own account.
            (['publish', '--bogus'], 'The following argument was not expected: --bogus'),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertEqual(r.stderr.splitlines()[0], 'ferrowind-cli: ' + said)
                # The help to read next is the command's own once the command is known.
                command = args[0] if args and args[0] in ('publish', 'verify', 'promote', 'upload') else ''
                self.assertEqual(r.stderr.splitlines()[1],
                                 "Run 'ferrowind-cli %s--help' for usage." % (command + ' ' if command else ''))
        self.assertEqual(snapshot(self.tool), before)

    def test_the_tool_directory_as_the_source_is_refused(self):
        # Its app.xml, ferrowind.ini and lock file would be shipped as the program's files.
        before = snapshot(self.tool)
        for source in ('.', self.tool, os.path.join('test', '..'), os.path.join(self.tool, 'zip', '..', '')):
            with self.subTest(source=source):
                r = self.run_cli('publish', '--source', source)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertEqual(r.stdout, '')
                self.assertIn('--source (程序目录)', r.stderr)
                self.assertIn('is the tool directory', r.stderr)
                self.assertEqual(snapshot(self.tool), before)

    def test_unusable_names_are_refused_all_at_once(self):
        for name in ('a:b.txt', 'nul.txt', 'ctl\x01.txt', 'CONSOLE.txt'):
            self.add_source(name, b'x', SOURCE_TIME)
        before = snapshot(self.tool)
        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 2, r.stdout)
        for shown in ('"a:b.txt"', '"nul.txt"', '"ctl\\x01.txt"'):
            self.assertIn(shown, r.stderr)
        self.assertNotIn('CONSOLE', r.stderr)
        self.assertEqual(snapshot(self.tool), before)
        r = self.run_cli('publish', '--exclude', 'a?b.*', '--exclude', 'NUL.*', '--exclude', 'ctl*')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[-1], '3 archives, 1 unchanged, 0 failed, 3 excluded' + self.package())

    def test_exclusion_file_and_option(self):
        with open(os.path.join(self.tool, 'exclude.txt'), 'wb') as f:
            f.write(b'\xef\xbb\xbf# build leftovers\r\n\r\n  *.pdb \r\n')
        for name in ('tool.exe', 'tool.pdb', 'B.PDB', 'keep.pdb.txt', 'junk.tmp'):
            self.add_source(name, b'x', SOURCE_TIME)
        before = snapshot(self.tool)
        r = self.run_cli('publish', '--dry-run', '--exclude', '*.TMP')
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        for name in ('B.PDB', 'junk.tmp', 'tool.pdb'):
            self.assertIn('excluded ' + name, lines)
        self.assertIn('new keep.pdb.txt (file 2016-05-04 10:00:00)', lines)
        self.assertEqual(lines[-1], '3 new, 1 changed, 1 unchanged, 3 excluded' + self.unchecked() + ' (dry run)')
        self.assertEqual(snapshot(self.tool), before)

        r = self.run_cli('publish', '--exclude', '*.TMP')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[-1], '4 archives, 1 unchanged, 0 failed, 3 excluded' + self.package())
        with open(os.path.join(self.tool, 'product', 'app.xml'), encoding='utf-8-sig') as f:
            xml = f.read()
        self.assertNotIn('B.zip', xml)
        self.assertNotIn('junk', xml)
        self.assertIn('>keep.pdb.zip<', xml)
        self.assertNotIn('junk.zip', os.listdir(os.path.join(self.tool, 'product')))

        os.remove(os.path.join(self.tool, 'exclude.txt'))
        os.mkdir(os.path.join(self.tool, 'exclude.txt'))  # there, but not a readable file
        before = snapshot(self.tool)
        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn(shown(os.path.join(self.tool, 'exclude.txt')), r.stderr)
        self.assertEqual(snapshot(self.tool), before)

    def test_help_and_version(self):
        h = self.run_cli('--help')
        self.assertEqual(h.returncode, 0)
        self.assertIn('publish', h.stdout)
        v = self.run_cli('--version')
        self.assertEqual(v.returncode, 0)
        self.assertRegex(v.stdout, r'ferrowind-cli \d+\.\d+')
        # Values are named by what they are, not by their C++ types or validators.
        for command, shown_options in (
                ('publish', ['--tool-dir DIR', '--source DIR', '--program-name TEXT', '--min-version TEXT',
                             '--test-url URL', '--codepage NAME', '--exclude PATTERN', '--jobs N']),
                ('verify', ['DIR', '--codepage NAME'])):
            h = self.run_cli(command, '--help')
            self.assertEqual(h.returncode, 0, h.stderr)
            for option in shown_options:
                self.assertRegex(h.stdout, r'(?m)^  %s\b' % re.escape(option), command)
            self.assertNotRegex(h.stdout, r'UINT|INT\b|[A-Z]:[A-Z]|DIR DIR', command)
        # Help in the program's own words, and every usual way of asking.
        for command in ('publish', 'verify', 'promote', 'upload'):
            h = self.run_cli(command, '--help')
            self.assertNotRegex(h.stdout, r'Excludes:|=CP936|REQUIRED|发布', command)
            self.assertIn('--json', h.stdout, command)
        asks = [(['-h'], 'Usage: ferrowind-cli'), (['-V'], 'ferrowind-cli 1.'), (['-v'], 'ferrowind-cli 1.')]
        if EMULATOR is not None:
            asks += [(['/?'], 'Usage: ferrowind-cli'), (['upload', '/?'], 'Usage: ferrowind-cli upload')]
        for args, words in asks:
            r = self.run_cli(*args)
            self.assertEqual(r.returncode, 0, args)
            self.assertIn(words, r.stdout, args)

    def test_counts_are_singular_and_plural(self):
        os.remove(os.path.join(self.tool, 'source', 'fresh.txt'))
        # Without a package: two releases of one version would be refused with one.
        r = self.run_cli('publish', '--exclude', 'same.dll', '--no-full-package')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[-1], '1 archive, 0 unchanged, 0 failed, 1 excluded, 1 removed')
        r = self.run_cli('publish', '--no-full-package')
        self.assertEqual(r.stdout.splitlines()[-1],
                         '1 archive, 1 unchanged, 0 failed, contents not checked (no full-package folder)')

    @posix_only
    def test_posix_terminal_lines_above_the_bar(self):
        # Large enough to be packed in blocks, so the bar moves within it; noise so it takes a while.
        self.add_source('big.bin', os.urandom(5 << 20), SOURCE_TIME)
        main, terminal = pty.openpty()
        fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack('HHHH', 40, 120, 0, 0))
        proc = subprocess.Popen([CLI, 'publish', '--jobs', '1'], cwd=self.tool, stdin=terminal,
                                stdout=terminal, stderr=subprocess.PIPE, env=dict(os.environ, TZ='UTC'))
        os.close(terminal)
        shown_on_terminal = b''
        while True:
            try:
                chunk = os.read(main, 65536)
            except OSError:  # the terminal is gone once the program ended
                break
            if not chunk:
                break
            shown_on_terminal += chunk
        os.close(main)
        self.assertEqual(proc.wait(), 0, proc.stderr.read())
        proc.stderr.close()
        out = shown_on_terminal.decode('utf-8').replace('\r\n', '\n')

        # Each source file counts once: three by their archives, the unchanged one by its package
        # entry, 5 MiB in all.
        bar = r'\r\[[#.]{30}\] (\d+) / 4 files, [\d.]+ (?:bytes|KiB|MiB) / 5\.0 MiB'
        erase = '\r\x1b[K'
        draws = [(m.start(), int(m.group(1))) for m in re.finditer(bar, out)]
        self.assertTrue(draws, repr(out))
        # Largest first: each file's line as it is finished, the bar cleared above it and drawn
        # again below it, with the count that includes it; the bar done only after the last.
        lines = ['new big.bin -> big.zip', 'changed newer.exe -> newer.zip', 'new fresh.txt -> fresh.zip']
        for done, line in enumerate(lines, 1):
            at = out.find(erase + line + '\n')
            self.assertGreaterEqual(at, 0, line + ' not printed over the bar: ' + repr(out))
            after = at + len(erase + line + '\n')
            self.assertIn((after, done), draws, line + ': no bar below it')
            self.assertLess(at, draws[-1][0], line + ' came after the bar finished')
        self.assertTrue(any(0 < done < 3 for _, done in draws), 'the bar ran while files were printed')
        self.assertTrue(any(start < out.find(lines[0]) for start, _ in draws), 'a bar before the first line')
        # Gone before the summary, which stands alone on the last line.
        self.assertTrue(out.endswith(erase + '3 archives, 1 unchanged, 0 failed' + self.package() + '\n'),
                        repr(out[-200:]))

    @posix_only
    def test_posix_fifos_and_sockets_are_skipped_and_said(self):
        os.mkfifo(os.path.join(self.tool, 'source', 'pipe'))
        lines = self.run_cli('publish', '--dry-run').stdout.splitlines()
        self.assertIn('skipped pipe (not a regular file: a fifo, socket or device is never published)', lines)
        self.assertTrue(lines[-1].endswith(' unchanged, 1 other entry skipped' + self.unchecked() + ' (dry run)'), lines[-1])
        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.splitlines()[-1].endswith(' 0 failed, 1 other entry skipped' + self.package()),
                        r.stdout)

    @posix_only
    def test_posix_failures_exit_1(self):
        os.symlink(os.path.join(self.tool, 'gone'), os.path.join(self.tool, 'source', 'dangling.bin'))
        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 1)
        # The reason for the status goes where a script that drops the output still sees it.
        self.assertIn('FAILED dangling.bin: archive not completed', r.stderr)
        self.assertIn('1 failure: the publishing directories are incomplete', r.stderr)
        self.assertNotIn('FAILED', r.stdout)
        lines = r.stdout.splitlines()
        self.assertEqual(sorted(lines[:-1]), ['changed newer.exe -> newer.zip', 'new fresh.txt -> fresh.zip'])
        self.assertEqual(lines[-1], '2 archives, 1 unchanged, 1 failed' + self.unchecked())
        self.assertFalse(os.path.exists(os.path.join(self.tool, 'product', 'dangling.zip')))

    @posix_only
    def test_posix_file_size_limit_fails_cleanly(self):
        self.add_source('big.bin', os.urandom(200000), SOURCE_TIME)
        source_before = snapshot(os.path.join(self.tool, 'source'))

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))

        r = subprocess.run([CLI, 'publish'], cwd=self.tool, capture_output=True, text=True,
                           env=dict(os.environ, TZ='UTC'), preexec_fn=limit)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn('FAILED big.bin: archive not completed', r.stderr)
        self.assertIn('2 archives, 1 unchanged, 1 failed', r.stdout)
        for d in ('test', 'product'):
            self.assertNotIn('big.zip', os.listdir(os.path.join(self.tool, d)))
        # A failed run writes no app.xml, so neither folder passes for a release.
        v = self.run_cli('verify', shown(os.path.join(self.tool, 'product')))
        self.assertEqual(v.returncode, 1, v.stdout)
        self.assertIn('app.xml: missing: the folder is incomplete', v.stderr)
        self.assertEqual(snapshot(os.path.join(self.tool, 'source')), source_before)

    def test_verify_catches_a_flipped_byte_and_an_unlisted_archive(self):
        self.assertEqual(self.run_cli('publish').returncode, 0)
        product = os.path.join(self.tool, 'product')
        path = os.path.join(product, 'newer.zip')
        with open(path, 'r+b') as f:
            f.seek(60)
            b = f.read(1)
            f.seek(60)
            f.write(bytes([b[0] ^ 0x01]))
        shutil.copy(os.path.join(product, 'fresh.zip'), os.path.join(product, 'stray.zip'))
        with open(os.path.join(product, 'tiny.zip'), 'wb') as f:
            f.write(b'P')
        r = self.run_cli('verify', shown(product))
        self.assertEqual(r.returncode, 1)
        self.assertIn('newer.zip:', r.stderr)
        # Not named in app.xml is a note, on stdout; what is wrong with the archive stays a problem.
        self.assertNotIn('not named', r.stderr)
        self.assertIn('stray.zip: holds "fresh.txt"', r.stderr)
        for name in ('stray.zip', 'tiny.zip'):
            self.assertIn('note: %s: not named in app.xml (left from an earlier release)\n'
                          % shown(os.path.join(product, name)), r.stdout)
        self.assertIn('tiny.zip: too short for a one-entry archive (1 byte)', r.stderr)
        self.assertNotIn('fresh.zip:', r.stderr)
        # The count goes with the problems it counts, where a script that drops the output sees it.
        self.assertEqual([l for l in r.stdout.splitlines() if not l.startswith('note: ')], [])
        problems = r.stderr.splitlines()
        self.assertEqual(problems[-1], '%d problems, 2 notes in %s' % (len(problems) - 1, shown(product)))

    def test_contents_removals_and_versions_in_the_next_release(self):
        self.assertEqual(self.run_cli('publish').returncode, 0)
        self.assertEqual(self.run_cli('promote').returncode, 0)
        # Same bytes count, same time, other content; a file gone; the version kept.
        self.add_source('same.dll', b'UNCHANGED', SOURCE_TIME)
        os.remove(os.path.join(self.tool, 'source', 'fresh.txt'))
        r = self.run_cli('publish', '--dry-run')
        self.assertEqual(r.returncode, 2, r.stderr)  # the package's name is taken: below
        lines = r.stdout.splitlines()
        self.assertIn('changed (content differs from the last release) same.dll '
                      '(file 2016-05-04 10:00:00, previous 2016-05-04 10:00:00)', lines)
        self.assertIn('removed fresh.zip (named by the previous app.xml, no longer in the source)', lines)
        self.assertEqual(lines[-1], '0 new, 0 changed, 1 unchanged, 1 changed by content, 1 removed (dry run)')
        self.assertIn('warning: the maximum version "1.9" is not greater than the previous release\'s "1.9"', r.stderr)
        self.assertIn('warning: "same.dll" differs from the last release, but its time "2016-05-04 10:00:00" is not '
                      'later than the one clients have', r.stderr)
        # Its package would take the name of the release clients have.
        before = snapshot(self.tool)
        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn('refused: --max-version (最高版本) names the full package', r.stderr)
        self.assertEqual(snapshot(self.tool), before)
        r = self.run_cli('publish', '--max-version', '1.10')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[-3:-1], [
            'changed (content differs from the last release) same.dll -> same.zip', 'removed fresh.zip'])
        self.assertTrue(r.stdout.splitlines()[-1].startswith(
            '1 archive, 1 unchanged, 0 failed, 1 changed by content, 1 removed, full package '), r.stdout)
        with zipfile.ZipFile(os.path.join(self.tool, 'product', 'same.zip')) as z:
            self.assertEqual(z.read('same.dll'), b'UNCHANGED')
        self.assertNotIn('maximum version', r.stderr)

    def test_full_package_by_default_by_option_and_none(self):
        zip_dir = os.path.join(self.tool, 'zip')
        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 0, r.stderr)
        summary = r.stdout.splitlines()[-1]
        # Nothing in zip/ yet records what clients have: same.dll is judged by its time alone.
        self.assertTrue(summary.startswith('2 archives, 1 unchanged, 0 failed, contents not checked (%s holds no '
                                           'full package of the last release), full package ' % shown(zip_dir)),
                        summary)
        self.assertTrue(summary.endswith('Demo-1.9.zip'), summary)
        package = os.path.join(zip_dir, 'Demo-1.9.zip')
        with zipfile.ZipFile(package) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(sorted(z.namelist()), ['fresh.txt', 'newer.exe', 'same.dll'])
            self.assertEqual(z.read('same.dll'), b'unchanged')
        for reader in (['unzip', '-tqq'], ['7zz', 't']):
            if shutil.which(reader[0]):
                t = subprocess.run(reader + [package], capture_output=True, text=True)
                self.assertEqual(t.returncode, 0, t.stdout + t.stderr)
        v = self.run_cli('verify', shown(package))
        self.assertEqual(v.returncode, 0, v.stdout)

        os.remove(package)
        r = self.run_cli('publish', '--no-full-package')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(zip_dir), [])
        before = snapshot(self.tool)
        r = self.run_cli('publish', '--full-package', 'nowhere')
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn('--full-package', r.stderr)
        self.assertEqual(snapshot(self.tool), before)
        r = self.run_cli('publish', '--full-package', 'zip', '--no-full-package')
        self.assertEqual(r.returncode, 2, r.stdout)

        # A program name Windows cannot hold in a file name names the package with "_" in its
        # place, said once; one that still cannot be a file name leaves the package out. The
        # release is published either way, and app.xml keeps the name as given.
        for name, version, package in (('a|b', '1.9', 'a_b-1.9.zip'), ('My:App', '2.0', 'My_App-2.0.zip'),
                                       ('AC/DC Player', '2.1', 'AC_DC Player-2.1.zip'),
                                       ('Tom & Jerry\'s "<Best>" App', '2.2', 'Tom & Jerry\'s __Best__ App-2.2.zip'),
                                       ('CON.app', '2.3', None)):
            with self.subTest(name=name):
                before = os.listdir(zip_dir)
                r = self.run_cli('publish', '--full-package', 'zip', '--program-name', name, '--max-version', version)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                warnings = [line for line in r.stderr.splitlines()
                            if 'full package is named' in line or 'no full package' in line]
                self.assertEqual(len(warnings), 1, r.stderr)
                manifest = ElementTree.parse(os.path.join(self.tool, 'product', 'app.xml'))
                self.assertEqual(manifest.getroot().find('versioninfo').text, name)
                for folder in ('test', 'product'):
                    v = self.run_cli('verify', folder)
                    self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
                if package:
                    self.assertIn('"%s"' % package, warnings[0])
                    self.assertEqual(sorted(os.listdir(zip_dir)), sorted(before + [package]))
                    self.assertEqual(self.run_cli('verify', os.path.join('zip', package)).returncode, 0)
                else:
                    self.assertIn('"CON.app-2.3.zip"', warnings[0])
                    self.assertIn('--no-full-package', warnings[0])
                    self.assertEqual(os.listdir(zip_dir), before)
                    self.assertNotIn('full package', r.stdout.splitlines()[-1])

    def test_each_compression_reads_back_everywhere(self):
        # Large enough for blocks; text and noise so that blocks end on every kind of bit.
        rng = random.Random(3)
        big = b''.join(b'line %d of %d\n' % (i, rng.randrange(99)) if i % 50 else rng.randbytes(700)
                       for i in range(400000))[:6 * 1024 * 1024 + 17]
        self.add_source('big.bin', big, SOURCE_TIME)
        self.add_source('inner.zip', b'PK\x05\x06' + b'\0' * 18, SOURCE_TIME)
        zip_dir = os.path.join(self.tool, 'zip')
        sizes = {}
        for compression, options, settings in (
                ('fast', ['--compression', 'fast'], ''),
                ('smallest', [], 'compression = smallest\n'),
                ('standard', ['--compression', 'standard'], 'compression = fast\n')):
            with self.subTest(compression=compression):
                self.write_settings('download_address = http://update.example.com:86/\n' + settings)
                for name in os.listdir(zip_dir):
                    os.remove(os.path.join(zip_dir, name))
                r = self.run_cli('publish', *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                summary = r.stdout.splitlines()[-1]
                named = ', compression ' + compression
                if compression == 'standard':
                    self.assertNotIn('compression', summary)
                else:
                    self.assertIn(named + ', full package ', summary)
                package = os.path.join(zip_dir, 'Demo-1.9.zip')
                archives = [os.path.join(self.tool, 'test', n) for n in ('big.zip', 'inner.zip', 'fresh.zip')]
                for archive in archives + [package]:
                    with zipfile.ZipFile(archive) as z:
                        self.assertIsNone(z.testzip(), archive)
                        for info in z.infolist():
                            self.assertEqual(info.flag_bits, 0 if info.filename.endswith('.zip') else 2)
                    for reader in (['unzip', '-tqq'], ['7zz', 't']):
                        if shutil.which(reader[0]):
                            t = subprocess.run(reader + [archive], capture_output=True, text=True)
                            self.assertEqual(t.returncode, 0, archive + t.stdout + t.stderr)
                with zipfile.ZipFile(archives[0]) as z:
                    self.assertEqual(z.read('big.bin'), big)
                    sizes[compression] = z.getinfo('big.bin').compress_size
                for target in (os.path.join(self.tool, 'test'), package):
                    v = self.run_cli('verify', shown(target))
                    self.assertEqual(v.returncode, 0, v.stdout)
        self.assertLess(sizes['smallest'], sizes['standard'])
        self.assertNotEqual(sizes['fast'], sizes['standard'])

    def test_a_compression_of_no_mode_is_refused_with_its_line(self):
        self.write_settings('download_address = http://update.example.com:86/\r\ncompression = 9\r\n')
        before = snapshot(self.tool)
        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn('ferrowind.ini" line 2 sets compression to "9"', r.stderr)
        self.assertEqual(snapshot(self.tool), before)
        # The option does not mend the file: what it holds is still wrong.
        r = self.run_cli('publish', '--compression', 'fast')
        self.assertEqual(r.returncode, 2, r.stdout)

    def test_a_damaged_earlier_package_is_not_copied_from(self):
        zip_dir = os.path.join(self.tool, 'zip')
        self.add_source('same.dll', b''.join(b'row %d of the library\n' % i for i in range(5000)), SOURCE_TIME)
        self.assertEqual(self.run_cli('publish').returncode, 0)
        package = os.path.join(zip_dir, 'Demo-1.9.zip')
        # 20 bytes inverted inside same.dll's data; every record left as it was.
        with zipfile.ZipFile(package) as z:
            info = z.getinfo('same.dll')
        with open(package, 'r+b') as f:
            f.seek(info.header_offset + 26)
            name_size, extra_size = struct.unpack('<HH', f.read(4))
            at = info.header_offset + 30 + name_size + extra_size + info.compress_size // 2
            f.seek(at)
            damaged = bytes(b ^ 0xA5 for b in f.read(20))
            f.seek(at)
            f.write(damaged)

        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('ferrowind-cli: warning: the earlier full package "%s" holds damaged data for "same.dll": '
                      'packed from the source files instead' % shown(package), r.stderr)
        with zipfile.ZipFile(package) as z:
            self.assertIsNone(z.testzip())
        v = self.run_cli('verify', shown(package))
        self.assertEqual(v.returncode, 0, v.stdout + v.stderr)

    def test_verify_complete_wants_every_named_archive(self):
        self.assertEqual(self.run_cli('publish').returncode, 0)
        product = os.path.join(self.tool, 'product')
        os.remove(os.path.join(product, 'fresh.zip'))
        self.assertEqual(self.run_cli('verify', shown(product)).returncode, 0)
        r = self.run_cli('verify', '--complete', shown(product))
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn('fresh.zip: named in app.xml but missing', r.stderr)
        self.assertNotIn('newer.zip', r.stderr)

    def test_verify_complete_wants_the_build_app_xml_names(self):
        # The server's folder with the new app.xml and the previous release's newer.zip, whose
        # new copy failed to upload. run_cli sets TZ.
        self.add_source('same.dll', b'rebuilt too', SOURCE_TIME + 10)  # every file packed: a whole folder
        self.assertEqual(self.run_cli('publish').returncode, 0)
        product = os.path.join(self.tool, 'product')
        with open(os.path.join(product, 'newer.zip'), 'rb') as f:
            earlier = f.read()
        self.add_source('newer.exe', b'rebuilt' * 1000, SOURCE_TIME + 3 * 86400 + 5)
        self.assertEqual(self.run_cli('publish', '--max-version', '2.0').returncode, 0)
        r = self.run_cli('verify', '--complete', shown(product))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(product, 'newer.zip'), 'wb') as f:
            f.write(earlier)
        r = self.run_cli('verify', '--complete', shown(product))
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn('newer.zip: holds an older build than app.xml names (2016-05-04 10:00:01 in the archive, '
                      '2016-05-07 10:00:05 in app.xml)', r.stderr)
        self.assertEqual(self.run_cli('verify', shown(product)).returncode, 0)

    def server_after_two_releases(self):
        """A server folder uploaded to by adding: a whole first release, then a second that drops
        fresh.txt, so fresh.zip is left there from the first."""
        os.remove(os.path.join(self.tool, 'app.xml'))
        server = os.path.join(self.tool, 'server')
        os.mkdir(server)
        product = os.path.join(self.tool, 'product')
        for release, version in (('first', '1.0'), ('second', '2.0')):
            if release == 'second':
                os.remove(os.path.join(self.tool, 'source', 'fresh.txt'))
                self.add_source('newer.exe', b'changed again' * 1000, SOURCE_TIME + 7)
            r = self.run_cli('publish', '--max-version', version)
            self.assertEqual(r.returncode, 0, release + ': ' + r.stderr)
            self.assertEqual(self.run_cli('promote').returncode, 0, release)
            for name in os.listdir(product):
                shutil.copy2(os.path.join(product, name), server)
        return server

    def test_verify_of_a_server_folder(self):
        server = self.server_after_two_releases()
        source = os.path.join(self.tool, 'source')
        leftover = os.path.join(server, 'fresh.zip')
        note = 'note: %s: not named in app.xml (left from an earlier release)' % shown(leftover)
        r = self.run_cli('verify', '--complete', '--source', shown(source), shown(server))
        self.assertEqual((r.returncode, r.stderr), (0, ''))
        self.assertEqual(r.stdout, '%s\n%s: ok, 1 note\n' % (note, shown(server)))

        # Paths are written one way, in the system's separators, whatever the folder was typed with.
        typed = shown(server).replace('\\', '/') + '/'
        r = self.run_cli('verify', typed)
        self.assertEqual(r.stdout, '%s\n%s: ok, 1 note\n' % (note, shown(server)))

        # A folder that does not exist is missing, not incomplete.
        nowhere = os.path.join(self.tool, 'nowhere')
        r = self.run_cli('verify', '--complete', shown(nowhere))
        self.assertEqual((r.returncode, r.stdout), (2, ''))
        self.assertEqual(r.stderr, '%s: missing: there is no such folder\n' % shown(nowhere))

    def test_verify_source_wants_the_tree_clients_end_with(self):
        server = self.server_after_two_releases()
        source = os.path.join(self.tool, 'source')
        os.remove(os.path.join(server, 'fresh.zip'))
        newer_zip = shown(os.path.join(server, 'newer.zip'))
        same_zip = shown(os.path.join(server, 'same.zip'))

        def put(name, data):
            return lambda: self.add_source(name, data, SOURCE_TIME)

        def rename(old, new):
            return lambda: os.rename(os.path.join(source, old), os.path.join(source, new))

        def exclude(text):
            def write():
                with open(os.path.join(self.tool, 'exclude.txt'), 'w') as f:
                    f.write(text)
            return write

        def without_server_archive(name):
            return lambda: os.remove(os.path.join(server, name))

        # What is changed, the options, and the problems verify must print (none: it passes).
        cases = [
            ('a source file changed since', [put('same.dll', b'unchanged?')], [],
             ['%s: holds "same.dll" of 9 bytes, CRC-32 %08x, not the source file %s of 10 bytes, CRC-32 %08x'
              % (same_zip, zlib.crc32(b'unchanged'), shown(os.path.join(source, 'same.dll')),
                 zlib.crc32(b'unchanged?'))]),
            ('a source file the release lacks', [put('extra.txt', b'x')], [],
             ['%s: not in the release: app.xml names no extra.zip, so clients never get it'
              % shown(os.path.join(source, 'extra.txt'))]),
            ('renamed to another extension', [rename('newer.exe', 'newer.bin')], [],
             ['%s: holds "newer.exe", which the source folder %s does not have' % (newer_zip, shown(source))]),
            ('left out by exclude.txt', [put('build.log', b'x'), exclude('*.log\n')], [], []),
            ('left out by --exclude', [put('build.log', b'x')], ['--exclude', '*.LOG'], []),
            ('an archive not uploaded, its file gone too',
             [without_server_archive('same.zip'), lambda: os.remove(os.path.join(source, 'same.dll'))], [],
             ['%s: named in app.xml, but no file of the source folder %s goes into it' % (same_zip, shown(source))]),
        ]
        for label, changes, options, problems in cases:
            saved_source, saved_server = snapshot(source), snapshot(server)
            for change in changes:
                change()
            r = self.run_cli('verify', '--source', shown(source), *options, shown(server))
            # The problems, and their count below them.
            lines = r.stderr.splitlines()
            self.assertEqual(lines[:-1] if problems else lines, problems, label)
            self.assertEqual(r.returncode, 1 if problems else 0, label)
            # Put back as it was for the next case.
            for folder, saved in ((source, saved_source), (server, saved_server)):
                shutil.rmtree(folder)
                os.mkdir(folder)
                for name, data in saved.items():
                    with open(os.path.join(folder, name), 'wb') as f:
                        f.write(data)
            for name in ('exclude.txt',):
                if os.path.exists(os.path.join(self.tool, name)):
                    os.remove(os.path.join(self.tool, name))

        # --source is for a folder: a full package given with it is refused, not passed unchecked.
        r = self.run_cli('verify', '--source', shown(source), shown(os.path.join(server, 'newer.zip')))
        self.assertEqual(r.returncode, 2, r.stdout)
        # A source folder that does not exist is a mistake in the command line, as a missing DIR is.
        nowhere = os.path.join(self.tool, 'nowhere')
        r = self.run_cli('verify', '--source', shown(nowhere), shown(server))
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn('%s: missing: there is no such source folder\n' % shown(nowhere), r.stderr)

        # With --complete, an archive not uploaded is also missing.
        os.remove(os.path.join(server, 'same.zip'))
        r = self.run_cli('verify', '--complete', '--source', shown(source), shown(server))
        self.assertEqual(r.stderr, '%s: named in app.xml but missing\n1 problem in %s\n' % (same_zip, shown(server)))

    def test_verify_rejects_a_manifest_cut_short(self):
        self.assertEqual(self.run_cli('publish').returncode, 0)
        product = os.path.join(self.tool, 'product')
        manifest = os.path.join(product, 'app.xml')
        lint = subprocess.run(['xmllint', '--noout', manifest], capture_output=True)
        self.assertEqual(lint.returncode, 0, lint.stderr)
        with open(manifest, 'rb') as f:
            whole = f.read()
        for broken in (whole[:whole.rindex(b'</startup>')],  # every archive still named
                       whole.replace(b'>newer.zip<', b'>newer\x02.zip<'),
                       whole.replace(b'</Tidewater>', b'</Tidewater><extra/>')):
            with open(manifest, 'wb') as f:
                f.write(broken)
            lint = subprocess.run(['xmllint', '--noout', manifest], capture_output=True)
            self.assertNotEqual(lint.returncode, 0, 'xmllint agrees it is broken')
            r = self.run_cli('verify', shown(product))
            self.assertEqual(r.returncode, 1, r.stdout)
            self.assertIn(shown(manifest) + ': not well-formed XML', r.stderr)

    def test_verify_catches_an_archive_copied_over_another(self):
        self.assertEqual(self.run_cli('publish').returncode, 0)
        product = os.path.join(self.tool, 'product')
        shutil.copy(os.path.join(product, 'fresh.zip'), os.path.join(product, 'newer.zip'))
        r = self.run_cli('verify', shown(product))
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn(shown(os.path.join(product, 'newer.zip')) +
                      ': holds "fresh.txt", not a file named "newer"', r.stderr)
        self.assertNotIn('fresh.zip:', r.stderr)
        self.assertEqual(r.stdout, '')
        self.assertEqual(r.stderr.splitlines()[-1], '1 problem in %s' % shown(product))

    def test_folders_typed_with_closing_separators(self):
        sep = '/' if EMULATOR is None else '\\'
        for d in ('test', 'product'):
            with open(os.path.join(self.tool, d, 'old.zip'), 'wb') as f:
                f.write(b'last release')
        test_dir = shown(os.path.join(self.tool, 'test')) + sep
        product_dir = shown(os.path.join(self.tool, 'product')) + sep + sep
        r = self.run_cli('publish', '--test', test_dir, '--product', product_dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('2 archives, 1 unchanged, 0 failed', r.stdout)
        for d in ('test', 'product'):
            self.assertEqual(sorted(os.listdir(os.path.join(self.tool, d))),
                             ['app.xml', 'fresh.zip', 'newer.zip'])
            self.assertEqual(self.run_cli('verify', shown(os.path.join(self.tool, d)) + sep).returncode, 0)
        if EMULATOR is not None:  # forward slashes are separators on Windows too
            r = self.run_cli('publish', '--test', test_dir.replace('\\', '/'))
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            # and printed as Windows writes them
            self.assertIn('upload "%s' % shown(os.path.join(self.tool, 'test')), r.stderr)

    @posix_only
    def test_posix_a_killed_publish_leaves_no_folder_looking_complete(self):
        # Large enough that packing it takes a while, noise so deflate cannot shortcut it.
        big = os.path.join(self.tool, 'source', 'big.bin')
        with open(big, 'wb') as f:
            for _ in range(64):
                f.write(os.urandom(1 << 20))
        self.assertEqual(self.run_cli('publish').returncode, 0)
        test = os.path.join(self.tool, 'test')
        product = os.path.join(self.tool, 'product')
        self.assertEqual(self.run_cli('verify', product).returncode, 0)

        proc = subprocess.Popen(self.command('publish', '--jobs', '1'), cwd=self.tool,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(os.environ, TZ='UTC'))
        try:
            # Killed once it has written part of an archive.
            for _ in range(2000):
                temporaries = [n for n in os.listdir(test) if n.endswith('.tmp')]
                if temporaries and os.path.getsize(os.path.join(test, temporaries[0])) > 0:
                    break
                if proc.poll() is not None:
                    self.fail('the publish ended before it could be killed')
                subprocess.run(['sleep', '0.005'])
            proc.kill()
        finally:
            proc.wait()

        for d in (test, product):
            self.assertNotIn('app.xml', os.listdir(d))
            for name in os.listdir(d):
                if name.endswith('.zip'):  # whatever has an archive's name is whole
                    with zipfile.ZipFile(os.path.join(d, name)) as z:
                        self.assertIsNone(z.testzip(), name)
            r = self.run_cli('verify', d)
            self.assertEqual(r.returncode, 1, r.stdout)
            self.assertIn('the folder is incomplete', r.stderr)
        self.assertIn('leftover temporary file', self.run_cli('verify', test).stderr)

        # The next publish clears what the killed one left.
        self.assertEqual(self.run_cli('publish').returncode, 0)
        for d in (test, product):
            self.assertEqual(self.run_cli('verify', d).returncode, 0)
            self.assertFalse([n for n in os.listdir(d) if n.endswith('.tmp')])

    def test_download_address_from_option_file_or_build(self):
        mine = 'http://dl.mycorp.test/app/'
        theirs = 'https://files.example.org/r/'
        host = os.environ.get('FERROWIND_RELEASE_HOST', '')
        built_in = (('urls', ['http://%s:86/test/' % host, 'http://%s:86/product/' % host]) if host else
                    ('refused', ['--download-address (下载地址) is not set', 'download_address = URL in ferrowind.ini']))
        # ferrowind.ini's text (None: no file), options, and the URLs written or the refusal's words
        cases = [
            ('option', None, ['--download-address', mine], ('urls', [mine + 'test/', mine + 'product/'])),
            ('option without its closing slash', None, ['--download-address', mine[:-1]],
             ('urls', [mine + 'test/', mine + 'product/'])),
            ('file', '; the release server\r\ndownload_address = %s\r\n' % theirs, [],
             ('urls', [theirs + 'test/', theirs + 'product/'])),
            ('file in its section, one channel elsewhere',
             '[Ferrowind]\ndownload_address=%s\nTEST_URL = http://qa.example.org/t/\n' % theirs[:-1], [],
             ('urls', ['http://qa.example.org/t/', theirs + 'product/'])),
            ('option over file', 'download_address = %s\n' % theirs, ['--download-address', mine],
             ('urls', [mine + 'test/', mine + 'product/'])),
            ('channel option over everything', 'download_address = %s\ntest_url = http://qa/\n' % theirs,
             ['--download-address', mine, '--test-url', 'http://t.example/'],
             ('urls', ['http://t.example/', mine + 'product/'])),
            ('neither', None, [], built_in),
            ('empty in the file', 'download_address =\n', [], built_in),
            ('a scheme of another kind', None, ['--download-address', 'ftp://dl.mycorp.test/'],
             ('refused', ['--download-address (下载地址) "ftp://dl.mycorp.test/", which is not a base URL'])),
            ('no scheme in the file', 'download_address = dl.mycorp.test/app/\n', [],
             ('refused', ['ferrowind.ini" sets download_address to "dl.mycorp.test/app/"'])),
            ('a channel URL without its closing slash', None, ['--download-address', mine, '--test-url', 'http://t'],
             ('refused', ['--test-url (测试地址) "http://t", which is not a base URL'])),
            ('a key misspelt', 'download_adress = %s\n' % mine, [],
             ('refused', ['ferrowind.ini" line 1 "download_adress = %s" is not a setting' % mine])),
            ('a key twice', 'download_address = %s\ndownload_address = %s\n' % (mine, theirs), [],
             ('refused', ['ferrowind.ini" line 2'])),
            ('CR alone ends a line', '; the release server\rdownload_address = %s\r' % theirs, [],
             ('urls', [theirs + 'test/', theirs + 'product/'])),
            ('a tab inside a URL of the file', 'download_address = %s\r\ntest_url = http://qa\t.example/\r\n' % theirs, [],
             ('refused', ['ferrowind.ini" sets test_url to "http://qa\\x09.example/" on line 2'])),
        ]
        settings = os.path.join(self.tool, 'ferrowind.ini')
        for label, text, options, (outcome, expected) in cases:
            with self.subTest(label):
                if os.path.exists(settings):
                    os.remove(settings)
                if text is not None:
                    self.write_settings(text)
                before = snapshot(self.tool)
                r = self.run_cli('publish', *options)
                if outcome == 'urls':
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(self.urls(), expected)
                    continue
                self.assertEqual(r.returncode, 2, r.stdout)
                for words in expected:
                    self.assertIn(words, r.stderr)
                self.assertEqual(snapshot(self.tool), before)

    def test_promote_a_complete_product_folder_only(self):
        before = snapshot(self.tool)
        r = self.run_cli('promote')
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn('app.xml: missing: the folder is incomplete', r.stderr)
        self.assertEqual(snapshot(self.tool), before)

        self.assertEqual(self.run_cli('publish').returncode, 0)
        product = os.path.join(self.tool, 'product')
        with open(os.path.join(product, 'stray.zip'), 'wb') as f:
            f.write(b'not an archive')
        before = snapshot(self.tool)
        r = self.run_cli('promote', '--product', shown(product))
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn('stray.zip', r.stderr)
        self.assertEqual(snapshot(self.tool), before)
        os.remove(os.path.join(product, 'stray.zip'))

        with open(os.path.join(product, 'app.xml'), 'rb') as f:
            promoted = f.read()
        for attempt in ('first', 'again'):
            r = self.run_cli('promote', '--tool-dir', shown(self.tool))
            self.assertEqual(r.returncode, 0, attempt + ': ' + r.stderr)
            with open(os.path.join(self.tool, 'app.xml'), 'rb') as f:
                self.assertEqual(f.read(), promoted, attempt)
            # A second promote of the same release keeps the release before it.
            with open(os.path.join(self.tool, 'app.xml.previous'), 'rb') as f:
                self.assertEqual(f.read(), PREVIOUS.encode('utf-8'), attempt)
        self.assertIn('already', r.stdout)
        # The next release pairs its files with the promoted manifest.
        r = self.run_cli('publish')
        self.assertEqual(r.stdout.splitlines()[-1], '0 archives, 3 unchanged, 0 failed' + self.package(checked=True))

    @posix_only  # Windows names hold no control characters
    def test_posix_paths_are_shown_escaped(self):
        tool = os.path.join(self.tool, 'rel\x1b[2J\nforged: ok')
        os.mkdir(tool)
        shutil.copytree(os.path.join(self.tool, 'source'), os.path.join(tool, 'source'))
        shutil.copy(os.path.join(self.tool, 'ferrowind.ini'), tool)
        with open(os.path.join(tool, 'app.xml'), 'w', encoding='utf-8') as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Tidewater><versioninfo minver="1.0" maxver="1.9">Demo'
                    '</versioninfo></Tidewater>\n')
        server = os.path.join(tool, 'server\x07\x1b]0;title')
        os.mkdir(server)
        escaped = self.tool + '/rel\\x1B[2J\\x0Aforged: ok'
        runs = [(['publish'], 0, 'made %s/test' % escaped),
                (['verify', 'test'], 0, 'test: ok'),
                (['upload', 'test', server], 0, escaped + '/server\\x07\\x1B]0;title: ok'),
                (['promote'], 0, 'promoted %s/product/app.xml' % escaped),
                (['verify', '--complete', server], 1, 'stray\\x1B[1m.zip: not named in app.xml')]
        for args, status, expected in runs:
            with self.subTest(args=args[0]):
                if args[:2] == ['verify', '--complete']:
                    with open(os.path.join(server, 'stray\x1b[1m.zip'), 'wb') as f:
                        f.write(b'left over')
                r = subprocess.run(self.command(*args), cwd=tool, capture_output=True, text=True, encoding='utf-8',
                                   env=dict(os.environ, TZ='UTC'))
                output = r.stdout + r.stderr
                self.assertEqual(r.returncode, status, output)
                self.assertIn(expected, output)
                for control in ('\x1b', '\x07'):
                    self.assertNotIn(control, output)
                self.assertFalse([line for line in output.splitlines() if line.startswith('forged')], output)

    def test_a_code_page_mismatch_is_named_as_the_likely_cause(self):
        self.add_source('中文.dll', b'named beyond ASCII', SOURCE_TIME)
        cases = [('UTF-8', None, 'UTF-8'), ('CP65001', 'CP936', 'UTF-8'), ('CP936', 'UTF-8', 'CP936'),
                 ('GB18030', 'CP65001', 'CP936'),  # the same bytes as CP936 for these characters
                 ('UTF-8', 'UTF-8', None)]
        for published, verified, likely in cases:
            with self.subTest(published=published, verified=verified):
                r = self.run_cli('publish', '--codepage', published, '--no-full-package')
                self.assertEqual(r.returncode, 0, r.stderr)
                r = self.run_cli('verify', 'test', *(['--codepage', verified] if verified else []))
                if likely is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    continue
                self.assertEqual(r.returncode, 1, r.stderr)
                line, = [line for line in r.stderr.splitlines() if '中文.zip' in line]
                self.assertIn('not a file named "中文"', line)
                self.assertIn('(written in %s? verify with --codepage %s)' % (likely, likely), line)

    def test_every_refusal_in_one_message(self):
        for name in ('aux.txt', 'tool.exe', 'tool.pdb'):
            self.add_source(name, b'x', SOURCE_TIME)
        for d in ('test', 'product'):
            os.rmdir(os.path.join(self.tool, d))
        before = snapshot(self.tool)
        # Folders typed, so missing ones are refused rather than made as the defaults are.
        r = self.run_cli('publish', '--test-url', 'http://t', '--test', 'test', '--product', 'product')
        self.assertEqual(r.returncode, 2, r.stdout)
        for words in ('--test (测试目录)', '--product (产品目录)', '"aux.txt"',
                      '"tool.exe" and "tool.pdb" would both be packed into tool.zip', '--test-url (测试地址)'):
            self.assertIn(words, r.stderr)
        self.assertEqual(r.stderr.count('nothing was changed'), 1)
        self.assertEqual(snapshot(self.tool), before)

    def test_nothing_is_left_unsaid(self):
        os.remove(os.path.join(self.tool, 'app.xml'))
        for d in ('docs', 'obj'):
            os.mkdir(os.path.join(self.tool, 'source', d))
        warning = 'warning: no previous release: "%s" does not exist' % shown(os.path.join(self.tool, 'app.xml'))
        r = self.run_cli('publish', '--dry-run')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(warning, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[:3], ['program name: ', 'min version: ', 'max version: '])
        self.assertIn('skipped docs/ (a folder: only files directly in the source are published)', lines)
        self.assertIn('skipped obj/ (a folder: only files directly in the source are published)', lines)
        self.assertEqual(lines[-1], '3 new, 0 changed, 0 unchanged, 2 folders skipped (dry run)')

        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(warning, r.stderr)
        self.assertEqual(r.stdout.splitlines()[-1], '3 archives, 0 unchanged, 0 failed, 2 folders skipped' + self.package(checked=True, name='package.zip'))

        r = self.run_cli('publish', '--tool-dir', shown(os.path.join(self.tool, 'tol')))
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn('--tool-dir (工具目录) "%s" is not an existing directory' % shown(os.path.join(self.tool, 'tol')),
                      r.stderr)
        self.assertNotIn('--source', r.stderr)


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
