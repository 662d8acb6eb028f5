#!/usr/bin/env python3
"""A history of releases through the real ferrowind-cli, proven with a model of the updater.

Usage: release_history_test.py [--emulator RUNNER] CLI [unittest options].

Each release changes the source folder, publishes, uploads product/ to a server folder by
adding (`upload`: archives first, app.xml last, nothing deleted) and promotes. The history holds
additions, changes, deletions, a file restored from a backup and one set back, a rebuild within
the same second, a rename to another extension, a rename of letter case only, Chinese names and an
excluded file. After each release, clients that installed any earlier release update from the
server folder with the model (updater_model.py), under every kind of updater it knows, and must
end with the source's bytes wherever their updater fetches the archive; where it cannot (the
same time for other bytes), the publish must have warned about that file, and a new install,
from the full package or from every archive, must get every byte. The server folder must pass
`verify --complete --source` and hold each archive under the exact name app.xml gives.

The same history is published a second time with --retime: each file the first one warns about
gets the current time, only those files are touched (a dry run before touches nothing), no
such warning is left, and every client of every kind ends with the new bytes.
"""
import fnmatch
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

from program_under_test import take_program
import updater_model

CLI = None
EMULATOR = None

PROGRAM = '演示程序'
EXCLUDED = '*.pdb'
FIRST = ('\ufeff<?xml version="1.0" encoding="UTF-8"?>\r\n<Tidewater>\r\n'
         '<versioninfo minver="1.0" maxver="1.0.0">%s</versioninfo>\r\n'
         '<download_files/>\r\n<startup>\r\n<app wait="1">updater.exe</app>\r\n</startup>\r\n</Tidewater>\r\n'
         % PROGRAM)

SECOND = 10 ** 9  # times are given in nanoseconds
DAY = 86400 * SECOND
T0 = 1767603600 * SECOND  # 2026-01-05 09:00:00 UTC
REBUILT = T0 + 2 * DAY + 7 * SECOND  # a whole second, rebuilt within it below

# Each release: what it shows, and its changes to the source folder:
# ('write', NAME, BUILD, TIME) writes build BUILD of NAME (None: empty) last written at TIME,
# ('delete', NAME), ('rename', OLD, NEW) keeps the time, ('touch', NAME, TIME).
RELEASES = [
    ('every file new', [
        ('write', 'tool.exe', 1, T0), ('write', 'lib.dll', 1, T0), ('write', '读我.txt', 1, T0),
        ('write', '数据.dat', 1, T0), ('write', 'config.ini', 1, T0), ('write', 'old.txt', 1, T0),
        ('write', 'empty.log', None, T0), ('write', 'payload.bin', 1, T0), ('write', 'app.pdb', 1, T0)]),
    ('a change, an addition, a deletion', [
        ('write', 'lib.dll', 2, T0 + DAY), ('write', '新功能.dll', 1, T0 + DAY), ('delete', 'old.txt'),
        ('write', 'app.pdb', 2, T0 + DAY)]),
    ('a file restored from a backup, bytes and time', [
        ('write', 'lib.dll', 1, T0), ('write', '数据.dat', 2, REBUILT + SECOND // 5),
        ('write', 'payload.bin', 2, T0 + 2 * DAY)]),
    ('a rebuild within the same second', [
        ('write', '数据.dat', 3, REBUILT + SECOND * 4 // 5), ('write', '读我.txt', 2, T0 + 3 * DAY)]),
    ('a rename to another extension', [('rename', 'tool.exe', 'tool.bin')]),
    ('the unseen files given a new time; a time set back', [
        ('touch', '数据.dat', T0 + 5 * DAY), ('touch', 'tool.bin', T0 + 5 * DAY),
        ('write', 'config.ini', 2, T0 - DAY)]),
    ('a Chinese name removed, a removed name back', [
        ('delete', '新功能.dll'), ('write', 'old.txt', 2, T0 + 6 * DAY), ('write', '读我.txt', 3, T0 + 6 * DAY)]),
    ('a rename of letter case only', [('rename', 'lib.dll', 'Lib.dll')]),
]

# Every kind of updater the model knows: how it decides to fetch, whether it deletes the files
# of archives that left app.xml, whether its install folder ignores letter case (Windows).
UPDATERS = [(fetch, delete, ignore_case) for fetch in updater_model.FETCH_KINDS
            for delete in (False, True) for ignore_case in (False, True)]


def build(name, number):
    """Build NUMBER of a file: bytes of its own, a larger file for payload.bin."""
    if number is None:
        return b''
    rng = random.Random('%s %d' % (name, number))
    words = [b'alpha', b'beta', b'\xe6\x95\xb0\xe6\x8d\xae', b'\r\n', b'%d' % number]
    count = 40000 if name == 'payload.bin' else 60
    return b' '.join(rng.choice(words) for _ in range(count))


def archive_of(name):
    """The archive a file is packed into: its name before the last '.', and '.zip'."""
    return (name.rsplit('.', 1)[0] if '.' in name else name) + '.zip'


def shown(path):
    """A path as the program under test takes it."""
    return path if EMULATOR is None else 'Z:' + path.replace('/', '\\')


def tree_state(root, names=None):
    """Every file directly in root (or those named) as its bytes and last-write time."""
    state = {}
    for name in sorted(os.listdir(root)) if names is None else names:
        path = os.path.join(root, name)
        if os.path.isfile(path):
            with open(path, 'rb') as f:
                state[name] = (f.read(), os.stat(path).st_mtime_ns)
    return state


def listed(lines, prefix):
    """The names of the lines `PREFIX NAME (...)` of an output, quotes aside."""
    found = []
    for line in lines.splitlines():
        if line.startswith(prefix + ' '):
            found.append(line[len(prefix) + 1:].split(' (', 1)[0].strip('"'))
    return found


def read_folder(folder):
    found = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), 'rb') as f:
            found[name] = f.read()
    return found


class Release:
    """What one release left: its number and label, the source it published (excluded files
    left out), the runs' outcomes, and copies of the server's folder and the full package as
    they stood after it."""

    def __init__(self, number, label):
        self.number = number
        self.label = label
        self.source = {}
        self.runs = {}
        self.server = None
        self.package = None
        self.manifest = None
        self.follower = None  # the client that has updated at every release, or why it failed
        # With --retime: the source and the tool directory's files before the dry run, after it,
        # and after the publish.
        self.before = self.after_dry_run = self.after = None

    def __str__(self):
        return 'release %d (%s)' % (self.number, self.label)


class ReleaseHistoryTest(unittest.TestCase):
    maxDiff = None
    RETIME = False  # publish with --retime

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix='ferrowind-history-')
        cls.tool = os.path.join(cls.root, 'tool')
        cls.server = os.path.join(cls.root, 'server')
        for d in ('source', 'test', 'product', 'zip'):
            os.makedirs(os.path.join(cls.tool, d))
        os.mkdir(cls.server)
        with open(os.path.join(cls.tool, 'app.xml'), 'w', encoding='utf-8', newline='') as f:
            f.write(FIRST)
        with open(os.path.join(cls.tool, 'ferrowind.ini'), 'w', encoding='utf-8', newline='') as f:
            f.write('download_address = http://update.example.com:86/\r\n')
        with open(os.path.join(cls.tool, 'exclude.txt'), 'w', encoding='utf-8', newline='') as f:
            f.write('# symbols stay at home\r\n%s\r\n' % EXCLUDED)
        cls.releases = []
        follower = None
        for number, (label, changes) in enumerate(RELEASES, 1):
            release = cls.make_release(number, label, changes)
            try:
                if follower is None:
                    follower = updater_model.Client()
                follower.update(release.server)
                release.follower = follower.copy()
            except updater_model.UpdateFailed as e:
                release.follower = str(e)
                follower = None
            cls.releases.append(release)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def run_cli(cls, *args):
        command = ([EMULATOR] if EMULATOR else []) + [CLI, *args]
        return subprocess.run(command, cwd=cls.tool, capture_output=True, text=True, encoding='utf-8',
                              env=dict(os.environ, TZ='UTC'))

    @classmethod
    def change_source(cls, changes):
        source = os.path.join(cls.tool, 'source')
        for change in changes:
            kind, name = change[0], os.path.join(source, change[1])
            if kind == 'write':
                with open(name, 'wb') as f:
                    f.write(build(change[1], change[2]))
                os.utime(name, ns=(change[3], change[3]))
            elif kind == 'delete':
                os.remove(name)
            elif kind == 'rename':
                os.rename(name, os.path.join(source, change[2]))
            else:
                os.utime(name, ns=(change[2], change[2]))
        return {name: data for name, data in read_folder(source).items()
                if not fnmatch.fnmatch(name.lower(), EXCLUDED)}

    @classmethod
    def source_state(cls):
        """The source folder and the tool directory's own files, bytes and times."""
        state = {'source/' + n: v for n, v in tree_state(os.path.join(cls.tool, 'source')).items()}
        state.update(tree_state(cls.tool, ['app.xml', 'ferrowind.ini', 'exclude.txt']))
        return state

    @classmethod
    def make_release(cls, number, label, changes):
        release = Release(number, label)
        release.source = cls.change_source(changes)
        version = '1.0.%d' % number
        publish = ['publish', '--tool-dir', shown(cls.tool), '--max-version', version]
        if cls.RETIME:
            publish.append('--retime')
            release.before = cls.source_state()
            release.runs['dry run'] = cls.run_cli(*publish, '--dry-run')
            release.after_dry_run = cls.source_state()
        release.runs['publish'] = cls.run_cli(*publish)
        if cls.RETIME:
            release.after = cls.source_state()
        release.runs['upload'] = cls.run_cli('upload', shown(os.path.join(cls.tool, 'product')), shown(cls.server))
        release.runs['promote'] = cls.run_cli('promote', '--tool-dir', shown(cls.tool))
        release.runs['verify'] = cls.run_cli('verify', '--complete', '--source',
                                             shown(os.path.join(cls.tool, 'source')), shown(cls.server))
        kept = os.path.join(cls.root, 'release-%d' % number)
        release.server = os.path.join(kept, 'server')
        shutil.copytree(cls.server, release.server)
        package = os.path.join(cls.tool, 'zip', '%s-%s.zip' % (PROGRAM, version))
        if os.path.exists(package):
            release.package = os.path.join(kept, 'package.zip')
            shutil.copyfile(package, release.package)
        with open(os.path.join(release.server, 'app.xml'), 'rb') as f:
            release.manifest = f.read()
        return release

    def unseen(self, release):
        """The files whose bytes or name differ from what the previous release delivered for
        their archive while the new app.xml gives it no later time: a client that compares times
        may keep what it has, so the publish must warn about each."""
        if release.number == 1:
            return set()
        previous = self.releases[release.number - 2]
        before = updater_model.read_manifest(previous.manifest)
        now = updater_model.read_manifest(release.manifest)
        delivered = {archive_of(name): (name, data) for name, data in previous.source.items()}
        found = set()
        for name, data in release.source.items():
            held, new = before.archive(archive_of(name)), now.archive(archive_of(name))
            if held and new and new.createtime <= held.createtime and delivered.get(archive_of(name)) != (name, data):
                found.add(name)
        return found

    def whose(self, name, data):
        """Which release's source held these bytes under this name, for a message."""
        builds = [str(r.number) for r in self.releases if r.source.get(name) == data]
        return 'the bytes of release ' + ', '.join(builds) if builds else 'bytes of no release'

    def wrong_files(self, client, release, may_keep=()):
        """Where the client's install folder fails the release's source: each file with the
        source's bytes (those in may_keep aside), and nothing else but files of earlier releases."""
        wrong = []
        for name, data in sorted(release.source.items()):
            held = client.get(name)
            if held == data or name in may_keep:
                continue
            if held is None:
                wrong.append('%s: missing' % name)
            else:
                wrong.append('%s: holds %s' % (name, self.whose(name, held)))
        earlier = set().union(*(r.source for r in self.releases[:release.number]))
        wrong += ['%s: a file no release holds' % n for n in sorted(set(client.files) - earlier)]
        return wrong

    def warned(self, release, kind_words):
        """The publish's warning lines that hold all of kind_words."""
        return [line for line in release.runs['publish'].stderr.splitlines()
                if 'warning' in line and all(w in line for w in kind_words)]

    def may_lose(self, client, start, release):
        """The files a deleting updater on a Windows client may delete after writing them: those
        of a rename of letter case only after the client's start, which the publish warned of."""
        if not (client.delete and client.ignore_case):
            return set()
        lost = set()
        for r in self.releases[start:release.number]:
            for name in r.source:
                if self.warned(r, ['"%s"' % name, 'letter case']):
                    lost.add(name)
        return lost

    def not_fetched(self, client, start, release):
        """The files warned as unseen after the client's start that its updater will not fetch,
        asked before the update: their time is not one it takes for a new build."""
        now = updater_model.read_manifest(release.manifest)
        warned = set().union(*(self.unseen(r) for r in self.releases[start:release.number]))
        keep = set()
        for name in warned & set(release.source):
            new = now.archive(archive_of(name))
            if client.record and new and not client.needs(new):
                keep.add(name)
        return keep

    def kept_unseen(self, client, start, release):
        """The files this client may keep as they are: those it holds in the very form the new
        app.xml gives, changed unseen by a release after the client's start."""
        now = updater_model.read_manifest(release.manifest)
        warned = set().union(*(self.unseen(r) for r in self.releases[start:release.number]))
        keep = set()
        for name in warned & set(release.source):
            held = client.record.archive(archive_of(name)) if client.record else None
            if held and now.archive(archive_of(name)) and held.form() == now.archive(archive_of(name)).form():
                keep.add(name)
        return keep

    def update(self, client, server):
        """The archives the client fetched; a failed update fails the case with the model's reason."""
        try:
            return client.update(server)
        except updater_model.UpdateFailed as e:
            self.fail('the update failed: %s' % e)

    def test_every_release_is_published_uploaded_and_promoted(self):
        for release in self.releases:
            for step in ('publish', 'upload', 'promote'):
                with self.subTest(release=str(release), step=step):
                    r = release.runs[step]
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_clients_of_every_kind_of_updater_end_with_the_source(self):
        for release in self.releases[1:]:
            for start in self.releases[:release.number - 1]:
                for fetch, delete, ignore_case in UPDATERS:
                    client = updater_model.Client(start.source, updater_model.read_manifest(start.manifest),
                                                  fetch=fetch, delete=delete, ignore_case=ignore_case)
                    with self.subTest(release=str(release), client='installed %s' % start, updater=client.kind()):
                        may_keep = self.not_fetched(client, start.number, release)
                        if self.RETIME:
                            self.assertEqual(may_keep, set(), 'a file with a new time must be fetched')
                        lost = self.may_lose(client, start.number, release)
                        fetched = self.update(client, release.server)
                        wrong = [w for w in self.wrong_files(client, release, may_keep)
                                 if w.split(':')[0] not in lost or not w.endswith('missing')]
                        self.assertEqual(wrong, [], 'fetched %s' % fetched)

    def test_clients_of_every_earlier_release_end_with_the_source(self):
        for release in self.releases[1:]:
            for start in self.releases[:release.number - 1]:
                with self.subTest(release=str(release), client='installed %s' % start):
                    client = updater_model.Client(start.source, updater_model.read_manifest(start.manifest))
                    may_keep = self.kept_unseen(client, start.number, release)
                    fetched = self.update(client, release.server)
                    self.assertEqual(self.wrong_files(client, release, may_keep), [], 'fetched %s' % fetched)
            with self.subTest(release=str(release), client='updated at every release'):
                self.assertIsInstance(release.follower, updater_model.Client, release.follower)
                before = self.releases[release.number - 2].follower
                may_keep = self.kept_unseen(before, 1, release) if isinstance(before, updater_model.Client) else ()
                self.assertEqual(self.wrong_files(release.follower, release, may_keep), [])

    def test_changes_clients_cannot_see_are_warned(self):
        expected = [False] * len(RELEASES) if self.RETIME else [False, False, True, True, True, True, False, False]
        self.assertEqual([len(self.unseen(r)) > 0 for r in self.releases], expected, 'the history shows each kind')
        for release in self.releases:
            warnings = [line for line in release.runs['publish'].stderr.splitlines() if 'warning' in line]
            for name in sorted(self.unseen(release)):
                with self.subTest(release=str(release), file=name):
                    self.assertTrue([line for line in warnings if name in line], warnings)

    def test_a_new_install_gets_every_byte(self):
        for release in self.releases:
            with self.subTest(release=str(release), install='from the full package'):
                self.assertIsNotNone(release.package, 'no full package')
                client = updater_model.Client.from_full_package(release.package, release.manifest)
                self.assertEqual(self.wrong_files(client, release), [])
                self.assertEqual(sorted(client.files), sorted(release.source))
            with self.subTest(release=str(release), install='from every archive'):
                client = updater_model.Client()
                self.update(client, release.server)
                self.assertEqual(self.wrong_files(client, release), [])
                self.assertEqual(sorted(client.files), sorted(release.source))

    def test_renames_clients_cannot_follow_are_warned(self):
        renamed = self.releases[4]
        self.assertTrue(self.warned(renamed, ['"tool.bin"', 'clients keep the old file "tool.exe"']),
                        renamed.runs['publish'].stderr)
        cased = self.releases[7]
        self.assertTrue(self.warned(cased, ['"Lib.dll"', '"Lib.zip"', '"lib.zip"', 'letter case']),
                        cased.runs['publish'].stderr)
        for release in self.releases[:4] + self.releases[5:7]:
            with self.subTest(release=str(release)):
                self.assertEqual(self.warned(release, ['letter case']) + self.warned(release, ['clients keep']), [])

    def test_the_server_folder_holds_each_archive_under_its_exact_name(self):
        for release in self.releases:
            with self.subTest(release=str(release)):
                names = set(os.listdir(release.server))
                manifest = updater_model.read_manifest(release.manifest)
                self.assertEqual([a.name for a in manifest.archives if a.name not in names], [], sorted(names))

    def test_the_server_folder_verifies_complete_against_the_source(self):
        for release in self.releases:
            with self.subTest(release=str(release)):
                r = release.runs['verify']
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


class RetimedReleaseHistoryTest(ReleaseHistoryTest):
    """The history published with --retime."""
    RETIME = True

    def test_a_dry_run_touches_nothing_and_lists_what_the_publish_retimes(self):
        touched_any = False
        for release in self.releases:
            with self.subTest(release=str(release)):
                self.assertEqual(release.runs['dry run'].returncode, 0, release.runs['dry run'].stderr)
                self.assertEqual(release.after_dry_run, release.before)
                would = listed(release.runs['dry run'].stdout, 'would retime')
                retimed = listed(release.runs['publish'].stdout, 'retimed')
                self.assertEqual(would, retimed)
                # Only the retimed files changed, and only their times.
                changed = sorted(n for n in release.before if release.after.get(n) != release.before[n])
                self.assertEqual(changed, sorted('source/' + n for n in retimed))
                for name in changed:
                    self.assertEqual(release.after[name][0], release.before[name][0])
                    self.assertGreater(release.after[name][1], release.before[name][1])
                self.assertEqual(sorted(release.after), sorted(release.before))
                touched_any = touched_any or bool(retimed)
        self.assertTrue(touched_any, 'the history holds files to retime')

    def test_the_dry_run_warns_of_the_renames_too(self):
        for release, words in ((self.releases[4], ['clients keep the old file "tool.exe"']),
                               (self.releases[7], ['"Lib.dll"', 'letter case'])):
            with self.subTest(release=str(release)):
                lines = [l for l in release.runs['dry run'].stderr.splitlines()
                         if 'warning' in l and all(w in l for w in words)]
                self.assertTrue(lines, release.runs['dry run'].stderr)

    def test_no_warning_of_an_unseen_change_is_left(self):
        for release in self.releases:
            with self.subTest(release=str(release)):
                self.assertEqual(self.warned(release, ['is not later than']), [])


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
