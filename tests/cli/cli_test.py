#!/usr/bin/env python3
"""End-to-end checks of ferrowind-cli through the real executable.

Usage: cli_test.py [--emulator RUNNER] CLI [unittest options]. With an emulator (the wine
runner) the Windows program is tested: paths are handed over as Windows sees them, and the
cases named test_posix_... (which need Linux's own means) are skipped.
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import zipfile

from program_under_test import take_program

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


def snapshot(root):
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if os.path.isfile(path):
                with open(path, 'rb') as f:
                    tree[rel] = f.read()
            else:
                tree[rel] = None
    return tree


class CliTest(unittest.TestCase):
    def setUp(self):
        self.tool = tempfile.mkdtemp(prefix='ferrowind-cli-')
        for d in ('source', 'test', 'product'):
            os.mkdir(os.path.join(self.tool, d))
        with open(os.path.join(self.tool, 'app.xml'), 'w', encoding='utf-8', newline='') as f:
            f.write(PREVIOUS)
        self.add_source('same.dll', b'unchanged', SOURCE_TIME)
        self.add_source('newer.exe', b'changed' * 1000, SOURCE_TIME + 1)
        self.add_source('fresh.txt', b'new file', SOURCE_TIME)

    def tearDown(self):
        shutil.rmtree(self.tool, ignore_errors=True)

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
        self.assertEqual(r.stdout.splitlines(), [
            'new fresh.txt -> fresh.zip',
            'changed newer.exe -> newer.zip',
            '2 archives, 1 unchanged, 0 failed',
        ])
        self.assertNotIn('\r', r.stdout, 'no progress bar when not on a terminal')
        for d in ('test', 'product'):
            self.assertEqual(sorted(os.listdir(os.path.join(self.tool, d))),
                             ['app.xml', 'fresh.zip', 'newer.zip'])
            with zipfile.ZipFile(os.path.join(self.tool, d, 'newer.zip')) as z:
                self.assertIsNone(z.testzip())
                self.assertEqual(z.read('newer.exe'), b'changed' * 1000)
        v = self.run_cli('verify', shown(os.path.join(self.tool, 'product')))
        self.assertEqual(v.returncode, 0, v.stdout)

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

    def test_dry_run_touches_nothing(self):
        before = snapshot(self.tool)
        r = self.run_cli('publish', '--dry-run')
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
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
                     ['publish', '--exclude', '*.pdb', 'extra']):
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
        self.assertEqual(r.stdout.splitlines()[-1], '3 archives, 1 unchanged, 0 failed, 3 excluded')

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
        self.assertEqual(lines[-1], '3 new, 1 changed, 1 unchanged, 3 excluded (dry run)')
        self.assertEqual(snapshot(self.tool), before)

        r = self.run_cli('publish', '--exclude', '*.TMP')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[-1], '4 archives, 1 unchanged, 0 failed, 3 excluded')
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

    @posix_only
    def test_posix_failures_exit_1(self):
        os.symlink(os.path.join(self.tool, 'gone'), os.path.join(self.tool, 'source', 'dangling.bin'))
        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 1)
        self.assertIn('FAILED dangling.bin: archive not completed', r.stdout)
        self.assertIn('2 archives, 1 unchanged, 1 failed', r.stdout)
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
        self.assertIn('FAILED big.bin: archive not completed', r.stdout)
        self.assertIn('2 archives, 1 unchanged, 1 failed', r.stdout)
        for d in ('test', 'product'):
            self.assertNotIn('big.zip', os.listdir(os.path.join(self.tool, d)))
        # A failed run writes no app.xml, so neither folder passes for a release.
        v = self.run_cli('verify', shown(os.path.join(self.tool, 'product')))
        self.assertEqual(v.returncode, 1, v.stdout)
        self.assertIn('app.xml: missing: the folder is incomplete', v.stdout)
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
        r = self.run_cli('verify', shown(product))
        self.assertEqual(r.returncode, 1)
        self.assertIn('newer.zip:', r.stdout)
        self.assertIn('stray.zip: not named in app.xml', r.stdout)
        self.assertNotIn('fresh.zip:', r.stdout)

    def test_full_package_by_default_by_option_and_none(self):
        zip_dir = os.path.join(self.tool, 'zip')
        os.mkdir(zip_dir)
        r = self.run_cli('publish')
        self.assertEqual(r.returncode, 0, r.stderr)
        summary = r.stdout.splitlines()[-1]
        self.assertTrue(summary.startswith('2 archives, 1 unchanged, 0 failed, full package '), summary)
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

        r = self.run_cli('publish', '--full-package', 'zip', '--program-name', 'a|b')
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn('--program-name', r.stderr)
        self.assertEqual(os.listdir(zip_dir), [])

    def test_verify_complete_wants_every_named_archive(self):
        self.assertEqual(self.run_cli('publish').returncode, 0)
        product = os.path.join(self.tool, 'product')
        os.remove(os.path.join(product, 'fresh.zip'))
        self.assertEqual(self.run_cli('verify', shown(product)).returncode, 0)
        r = self.run_cli('verify', '--complete', shown(product))
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn('fresh.zip: named in app.xml but missing', r.stdout)
        self.assertNotIn('newer.zip', r.stdout)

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
            self.assertIn(shown(manifest) + ': not well-formed XML', r.stdout)

    def test_verify_catches_an_archive_copied_over_another(self):
        self.assertEqual(self.run_cli('publish').returncode, 0)
        product = os.path.join(self.tool, 'product')
        shutil.copy(os.path.join(product, 'fresh.zip'), os.path.join(product, 'newer.zip'))
        r = self.run_cli('verify', shown(product))
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn(shown(os.path.join(product, 'newer.zip')) +
                      ': holds "fresh.txt", not a file named "newer"', r.stdout)
        self.assertNotIn('fresh.zip:', r.stdout)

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
            self.assertIn('the folder is incomplete', r.stdout)
        self.assertIn('leftover temporary file', self.run_cli('verify', test).stdout)

        # The next publish clears what the killed one left.
        self.assertEqual(self.run_cli('publish').returncode, 0)
        for d in (test, product):
            self.assertEqual(self.run_cli('verify', d).returncode, 0)
            self.assertFalse([n for n in os.listdir(d) if n.endswith('.tmp')])


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
