#!/usr/bin/env python3
"""--json of every command: one JSON document on standard output, agreeing with the lines the
same run prints without it, for successes, refusals and failures; and --quiet, which keeps only
the summary lines and every error.

Usage: json_test.py [--emulator RUNNER] CLI [unittest options].
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

from program_under_test import take_program

CLI = None
EMULATOR = None

PREVIOUS = ('<?xml version="1.0" encoding="UTF-8"?>\n<Tidewater><versioninfo minver="1.0" maxver="1.9">Demo'
            '</versioninfo><download_files>'
            '<zipfile createtime="2016-05-04 10:00:00" lastupdatetime="2016-05-04 10:00:00">same.zip</zipfile>'
            '<zipfile createtime="2016-05-04 10:00:00" lastupdatetime="2016-05-04 10:00:00">newer.zip</zipfile>'
            '<zipfile createtime="2016-05-04 10:00:00" lastupdatetime="2016-05-04 10:00:00">gone.zip</zipfile>'
            '</download_files><startup/></Tidewater>\n')
TIME = 1462356000


def shown(path):
    return path if EMULATOR is None else 'Z:' + path.replace('/', '\\')


class JsonTest(unittest.TestCase):
    def setUp(self):
        self.roots = []

    def tearDown(self):
        for root in self.roots:
            shutil.rmtree(root, ignore_errors=True)

    def workspace(self):
        tool = tempfile.mkdtemp(prefix='ferrowind-json-')
        self.roots.append(tool)
        for d in ('source', 'test', 'product', 'server'):
            os.mkdir(os.path.join(tool, d))
        with open(os.path.join(tool, 'app.xml'), 'w', encoding='utf-8') as f:
            f.write(PREVIOUS)
        with open(os.path.join(tool, 'ferrowind.ini'), 'w', encoding='utf-8') as f:
            f.write('download_address = http://dl.example.com/app/\n')
        for name, data, mtime in (('same.dll', b'same', TIME), ('newer.exe', b'newer' * 100, TIME + 1),
                                  ('fresh.txt', b'fresh', TIME), ('skip.pdb', b'pdb', TIME)):
            path = os.path.join(tool, 'source', name)
            with open(path, 'wb') as f:
                f.write(data)
            os.utime(path, (mtime, mtime))
        return tool

    def run_cli(self, tool, *args):
        args = [a.replace('TOOL', shown(tool)) for a in args]
        return subprocess.run(([EMULATOR] if EMULATOR else []) + [CLI, *args], cwd=tool, capture_output=True,
                              text=True, encoding='utf-8', env=dict(os.environ, TZ='UTC'))

    def twice(self, prepare, flag, *args):
        """The same run from the same workspace, without and with flag."""
        tool = self.workspace()
        prepare(tool)
        kept = tool + '.kept'
        self.roots.append(kept)
        shutil.copytree(tool, kept, symlinks=True)
        human = self.run_cli(tool, *args)
        shutil.rmtree(tool)
        shutil.copytree(kept, tool, symlinks=True)
        other = self.run_cli(tool, *args, flag)
        self.assertEqual(human.returncode, other.returncode, human.stderr + other.stderr)
        return human, other

    def both(self, prepare, *args):
        """The same run from the same workspace, without and with --json."""
        human, machine = self.twice(prepare, '--json', *args)
        doc = json.loads(machine.stdout)  # the whole of standard output
        self.assertEqual(doc['exit_status'], machine.returncode)
        return human, doc

    def test_publish(self):
        nothing = lambda tool: None

        def dangling(tool):
            if EMULATOR is None:
                os.symlink(os.path.join(tool, 'nowhere'), os.path.join(tool, 'source', 'dangling.bin'))

        cases = [
            ('published', nothing, ['--exclude', '*.pdb'], 0),
            ('refused', nothing, ['--test', 'missing', '--test-url', 'ftp://x/'], 2),
            ('dry run', nothing, ['--dry-run'], 0),
        ]
        if EMULATOR is None:
            cases.append(('failed', dangling, [], 1))
        for outcome, prepare, args, status in cases:
            with self.subTest(outcome):
                human, doc = self.both(prepare, 'publish', *args)
                self.assertEqual(human.returncode, status, human.stderr)
                self.assertEqual(doc['command'], 'publish')
                self.assertEqual(doc['outcome'], outcome.replace(' ', '-'))
                for r in doc['refusals']:
                    self.assertIn('%s (' % r['option'], human.stderr)
                    self.assertIn(r['message'], human.stderr)
                for w in doc['warnings']:
                    self.assertIn(w['message'], human.stderr)
                if outcome == 'refused':
                    self.assertEqual(sorted(r['kind'] for r in doc['refusals']), ['bad-base-url', 'not-a-directory'])
                    continue
                statuses = {f['file'] or f['archive']: f['status'] for f in doc['files']}
                self.assertEqual(statuses['same.dll'], 'unchanged')
                self.assertEqual(statuses['gone.zip'], 'removed')
                lines = human.stdout.splitlines()
                if outcome == 'dry run':
                    for f in doc['files']:
                        if f['decision'] in ('new', 'changed', 'unchanged'):
                            self.assertIn('%s %s (file %s' % (f['decision'], f['file'], f['file_time']), human.stdout)
                    self.assertEqual(doc['counts']['new'], 2)
                    continue
                self.assertEqual(doc['summary'], lines[-1])
                packed = {(f['status'], f['file'], f['archive']) for f in doc['files']
                          if f['status'] in ('new', 'changed', 'content')}
                self.assertEqual({tuple(l.replace(' -> ', ' ').split(' ')) for l in lines if ' -> ' in l}, packed)
                self.assertEqual(doc['counts']['archives'], len(packed))
                if outcome == 'published':
                    self.assertEqual(statuses['skip.pdb'], 'excluded')
                    self.assertEqual(doc['failures'], [])
                else:
                    self.assertEqual(statuses['dangling.bin'], 'failed')
                    for f in doc['failures']:
                        self.assertIn('FAILED ' + f['message'], human.stderr)

    def test_verify_promote_and_upload(self):
        def published(tool):
            os.remove(os.path.join(tool, 'app.xml'))  # a first release: the folders hold every archive
            r = self.run_cli(tool, 'publish')
            self.assertEqual(r.returncode, 0, r.stderr)

        def damaged(tool):
            published(tool)
            for d in ('test', 'product'):
                with open(os.path.join(tool, d, 'stray.zip'), 'wb') as f:
                    f.write(b'not an archive')

        def blocked(tool):
            published(tool)
            os.mkdir(os.path.join(tool, 'server', 'fresh.zip'))

        def product_there(tool):
            published(tool)
            r = self.run_cli(tool, 'upload', 'TOOL/product', 'TOOL/server')
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        # command and arguments (TOOL stands for the tool directory), preparation, outcome, exit status
        cases = [
            (['verify', 'TOOL/product'], published, 'ok', 0),
            (['verify', 'TOOL/product'], damaged, 'problems', 1),
            (['promote'], published, 'promoted', 0),
            (['promote'], damaged, 'refused', 2),
            (['upload', 'TOOL/test', 'TOOL/server'], published, 'uploaded', 0),
            (['upload', 'TOOL/test', 'TOOL/server'], damaged, 'refused', 2),
            (['upload', 'TOOL/test', 'TOOL/server'], blocked, 'failed', 1),
            (['upload', 'TOOL/test', 'TOOL/server'], product_there, 'refused', 2),
        ]
        for args, prepare, outcome, status in cases:
            with self.subTest(' '.join(args) + ': ' + outcome):
                human, doc = self.both(prepare, *args)
                self.assertEqual(human.returncode, status, human.stdout + human.stderr)
                self.assertEqual((doc['command'], doc['outcome']), (args[0], outcome))
                messages = [p['message'] for p in doc.get('problems', [])]
                for m in messages:
                    self.assertIn(m, human.stderr)
                if args[0] == 'verify':
                    self.assertEqual(doc['counts']['problems'], len(messages))
                    self.assertEqual(human.stderr.splitlines()[:-1] if messages else [], messages)
                if args[0] == 'upload':
                    for r in doc['refusals']:
                        self.assertIn(r['message'], human.stderr)
                    if prepare is product_there:
                        self.assertEqual([r['kind'] for r in doc['refusals']], ['other-address'])
                        self.assertEqual(doc['refusals'][0]['names'], ['http://dl.example.com/app/product/',
                                                                       'http://dl.example.com/app/test/'])
                    if doc['refusals']:
                        continue
                    self.assertEqual(doc['summary'] in human.stdout.splitlines(), True)
                    for f in doc['files']:
                        words = {'copied': 'copied ', 'replaced': 'replaced ', 'skipped': 'skipped ',
                                 'failed': 'FAILED '}[f['action']]
                        self.assertIn(words + f['name'], human.stdout + human.stderr)
                        if 'failure' in f:
                            self.assertIn(f['failure']['message'], human.stderr)

    def test_sizes_and_crcs_are_those_of_the_files_shipped(self):
        # Read independently: the files on disk with zlib, each archive's entry with zipfile.
        tool = self.workspace()
        with open(os.path.join(tool, 'source', '说明.txt'), 'wb') as f:
            f.write('中文说明'.encode('utf-8') * 50)
        hex8 = re.compile(r'^[0-9a-f]{8}$')

        def whole(path):
            with open(path, 'rb') as f:
                data = f.read()
            return len(data), '%08x' % zlib.crc32(data)

        r = self.run_cli(tool, 'publish', '--json', '--exclude', '*.pdb')
        self.assertEqual(r.returncode, 0, r.stderr)
        files = {f['file'] or f['archive']: f for f in json.loads(r.stdout)['files']}
        for name in ('newer.exe', 'fresh.txt', '说明.txt'):
            with self.subTest(name):
                f = files[name]
                for key in ('crc32', 'archive_crc32'):
                    self.assertRegex(f[key], hex8)
                self.assertEqual((f['size'], f['crc32']), whole(os.path.join(tool, 'source', name)))
                for d in ('test', 'product'):
                    self.assertEqual((f['archive_size'], f['archive_crc32']), whole(os.path.join(tool, d, f['archive'])))
                with zipfile.ZipFile(os.path.join(tool, 'test', f['archive'])) as z:
                    [entry] = z.infolist()
                    self.assertEqual((entry.file_size, '%08x' % entry.CRC), (f['size'], f['crc32']))
                    # No UTF-8 flag: the bytes are the entry code page's, which zipfile read as CP437.
                    self.assertEqual(entry.filename.encode('cp437').decode('cp936'), f['file'])
        # Unchanged: its own size, and no archive in this release; excluded and removed: nothing.
        same = files['same.dll']
        self.assertEqual(same['size'], 4)
        self.assertIn(same['crc32'], (None, whole(os.path.join(tool, 'source', 'same.dll'))[1]))
        self.assertEqual((same['archive_size'], same['archive_crc32']), (None, None))
        for name in ('skip.pdb', 'gone.zip'):
            self.assertEqual([files[name][k] for k in ('size', 'crc32', 'archive_size', 'archive_crc32')],
                             [None] * 4, name)

        dry = self.run_cli(tool, 'publish', '--json', '--dry-run', '--exclude', '*.pdb')
        self.assertEqual(dry.returncode, 0, dry.stderr)
        for f in json.loads(dry.stdout)['files']:
            if f['status'] in ('excluded', 'removed'):
                continue
            self.assertEqual(f['size'], os.path.getsize(os.path.join(tool, 'source', f['file'])), f['file'])

        # verify records what the folder holds, and a full package what it is.
        v = self.run_cli(tool, 'verify', '--json', 'TOOL/product')
        self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
        held = json.loads(v.stdout)['files']
        self.assertEqual(sorted(f['name'] for f in held),
                         sorted(n for n in os.listdir(os.path.join(tool, 'product')) if n == 'app.xml' or n.endswith('.zip')))
        for f in held:
            self.assertEqual((f['size'], f['crc32']), whole(os.path.join(tool, 'product', f['name'])), f['name'])
        [package] = [n for n in os.listdir(os.path.join(tool, 'zip')) if n.endswith('.zip')]
        p = self.run_cli(tool, 'verify', '--json', 'TOOL/zip/' + package)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual([(f['name'], f['size'], f['crc32']) for f in json.loads(p.stdout)['files']],
                         [(package, *whole(os.path.join(tool, 'zip', package)))])

        # promote records the tool directory's app.xml it made, and the copy it kept.
        m = self.run_cli(tool, 'promote', '--json')
        self.assertEqual(m.returncode, 0, m.stdout + m.stderr)
        self.assertEqual([(f['name'], f['size'], f['crc32']) for f in json.loads(m.stdout)['files']],
                         [(name, *whole(os.path.join(tool, name))) for name in ('app.xml', 'app.xml.previous')])

        # A first release uploads whole: every archive and app.xml, as they are on the server.
        tool = self.workspace()
        os.remove(os.path.join(tool, 'app.xml'))
        self.assertEqual(self.run_cli(tool, 'publish').returncode, 0)
        up = self.run_cli(tool, 'upload', '--json', 'TOOL/test', 'TOOL/server')
        self.assertEqual(up.returncode, 0, up.stdout + up.stderr)
        shipped = json.loads(up.stdout)['files']
        self.assertTrue(shipped)
        for f in shipped:
            with self.subTest('upload ' + f['name']):
                self.assertRegex(f['crc32'], hex8)
                self.assertEqual((f['size'], f['crc32']), whole(os.path.join(tool, 'server', f['name'])))

    def test_quiet_keeps_the_summary_and_every_error(self):
        def published(tool):
            os.remove(os.path.join(tool, 'app.xml'))
            r = self.run_cli(tool, 'publish')
            self.assertEqual(r.returncode, 0, r.stderr)

        def leftover(tool):
            # old.zip of a release before, left beside the next one.
            with open(os.path.join(tool, 'source', 'old.txt'), 'wb') as f:
                f.write(b'old')
            published(tool)
            with open(os.path.join(tool, 'product', 'old.zip'), 'rb') as f:
                old = f.read()
            os.remove(os.path.join(tool, 'source', 'old.txt'))
            r = self.run_cli(tool, 'publish', '--no-full-package')
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(tool, 'product', 'old.zip'), 'wb') as f:
                f.write(old)

        def damaged(tool):
            published(tool)
            with open(os.path.join(tool, 'product', 'stray.zip'), 'wb') as f:
                f.write(b'not an archive')

        detail = ('new ', 'changed ', 'unchanged ', 'removed ', 'excluded ', 'note: ', 'copied ', 'replaced ',
                  'skipped ', 'made ', 'program name: ', 'min version: ', 'max version: ', 'test URL: ',
                  'product URL: ')
        # command and arguments, preparation, exit status
        cases = [
            (['publish'], lambda tool: None, 0),
            (['publish', '--dry-run'], lambda tool: None, 0),
            (['publish', '--test', 'missing'], lambda tool: None, 2),
            (['verify', 'TOOL/product'], leftover, 0),
            (['verify', 'TOOL/product'], damaged, 1),
            (['promote'], leftover, 0),
            (['upload', 'TOOL/product', 'TOOL/server'], leftover, 0),
        ]
        for args, prepare, status in cases:
            with self.subTest(' '.join(args)):
                human, quiet = self.twice(prepare, '--quiet', *args)
                self.assertEqual(quiet.returncode, status, quiet.stderr)
                shown = [l for l in human.stdout.splitlines() if not l.startswith(detail)]
                self.assertEqual(quiet.stdout.splitlines(), shown)
                self.assertLessEqual(len(shown), 2, human.stdout)
                # Errors are never quieter; only the next steps after a publish are left out.
                if args == ['publish']:
                    self.assertTrue(human.stderr.startswith(quiet.stderr), human.stderr)
                    self.assertIn('upload', human.stderr)
                else:
                    self.assertEqual(quiet.stderr, human.stderr)

    def test_help_and_version_are_one_document_too(self):
        tool = self.workspace()
        cases = [(['--help', '--json'], '', 'help'), (['--json', '--version'], '', 'version'),
                 (['--version', '--json'], '', 'version'), (['publish', '--json', '--help'], 'publish', 'help'),
                 (['verify', '--help', '--json'], 'verify', 'help'), (['promote', '--json', '--help'], 'promote', 'help'),
                 (['upload', '--help', '--json'], 'upload', 'help')]
        if EMULATOR:
            cases.append((['/?', '--json'], '', 'help'))  # Windows' own way of asking
        for args, command, outcome in cases:
            with self.subTest(args=args):
                human = self.run_cli(tool, *[a for a in args if a != '--json'])
                r = self.run_cli(tool, *args)
                self.assertEqual((r.returncode, human.returncode), (0, 0), r.stderr)
                doc = json.loads(r.stdout)  # the whole of standard output
                self.assertEqual((doc['command'], doc['outcome'], doc['exit_status']), (command, outcome, 0))
                self.assertEqual(doc[outcome], human.stdout.rstrip('\n') if outcome == 'version' else human.stdout)
                self.assertTrue(human.stdout.startswith('ferrowind-cli ') if outcome == 'version'
                                else 'Usage: ' in human.stdout, human.stdout)

    def test_a_command_line_that_cannot_be_read(self):
        tool = self.workspace()
        r = self.run_cli(tool, 'publish', '--json', '--bogus')
        self.assertEqual(r.returncode, 2)
        doc = json.loads(r.stdout)
        self.assertEqual((doc['outcome'], doc['exit_status']), ('usage-error', 2))
        self.assertIn(doc['message'], r.stderr)


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
