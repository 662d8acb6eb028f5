#!/usr/bin/env python3
"""Source names, sizes and exclusion files through the real ferrowind-cli: each listing the
release cannot carry is refused with exit status 2 and nothing touched, each other one publishes.

Usage: names_test.py [--emulator RUNNER] CLI [unittest options]. With an emulator (the wine
runner) the Windows program is tested on the same table.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from program_under_test import take_program

CLI = None
EMULATOR = None

PREVIOUS = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<Tidewater>\r\n'
            '<versioninfo minver="1.0" maxver="1.9">Demo</versioninfo>\r\n</Tidewater>\r\n')


def sparse(size):
    """A file of `size` bytes that takes no room: the refusal must come from the listing."""
    return lambda path: os.truncate(path, size)


# Each case: source files (name: bytes, or a function that makes the file), exclude.txt's bytes,
# extra options, and either the archives published or what the refusal must name.
CASES = [
    ('names equal letter case aside', {'tool.exe': b'x', 'Tool.dll': b'y'}, None, [],
     None, ['"Tool.dll" and "tool.exe" would both be packed', 'letter case']),
    ('ASCII letters', {'A.txt': b'x', 'a.txt': b'y', 'b.txt': b'z'}, None, [],
     None, ['"A.txt" and "a.txt" would both be packed']),
    ('letters beyond ASCII', {'ÄPFEL.ini': b'x', 'äpfel.cfg': b'y'}, None, ['--codepage', 'windows-1252'],
     None, ['"ÄPFEL.ini" and "äpfel.cfg" would both be packed']),
    ('archive names of 251, 252 and 255 characters',
     {'n' * 247 + '.dll': b'x', 'o' * 248 + '.dll': b'y', 'p' * 251 + '.exe': b'z'}, None, [],
     ['n' * 247 + '.zip', 'o' * 248 + '.zip', 'p' * 251 + '.zip'], None),
    ('an archive name of 256 characters', {'q' * 252 + '.a': b'x', 'short.txt': b'y'}, None, [],
     None, ['holds 1 file whose archive name', '"' + 'q' * 252 + '.a"']),
    ('a character CP936 lacks', {'ä.dll': b'x', '中文.dll': b'y'}, None, [],
     None, ['"CP936" cannot carry', '"ä.dll"']),
    ('device names in any form',
     {'CON .zip': b'a', 'com¹.txt': b'b', 'conin$.log': b'c', 'nul.tar.gz': b'd', 'LPT³': b'e', 'Aux .ini': b'f',
      'CONSOLE.txt': b'g', 'COM10': b'h', 'COM0.txt': b'i'}, None, ['--codepage', 'windows-1252'],
     None, ['holds 6 files whose name Windows cannot hold', '"CON .zip"', '"com¹.txt"', '"conin$.log"',
            '"nul.tar.gz"', '"LPT³"', '"Aux .ini"']),
    ('names merely beginning with a device name', {'CONSOLE.txt': b'g', 'COM10': b'h', 'COM0.txt': b'i'}, None, [],
     ['CONSOLE.zip', 'COM10.zip', 'COM0.zip'], None),
    ('a Chinese name', {'中文.dll': b'x'}, None, [], ['中文.zip'], None),
    ('0xFFFFFFFF bytes', {'big.bin': sparse(0xFFFFFFFF), 'small.bin': b'x'}, None, [],
     None, ['4 GiB - 1 bytes or more', '"big.bin"']),
    ('exclude.txt in UTF-16 LE with a mark', {'tool.exe': b'x', 'tool.pdb': b'y'},
     b'\xff\xfe' + '# 构建残留\r\n*.PDB\r\n'.encode('utf-16-le'), [], ['tool.zip'], None),
    # Code pages by the names both builds accept, each writing its own bytes.
    ('GB18030 names, beyond the BMP too', {'中文é.dll': b'x', 'a😀.txt': b'y', 'plain.txt': b'z'}, None,
     ['--codepage', 'GB18030'], ['中文é.zip', 'a😀.zip', 'plain.zip'], None),
    ('UTF-8 as CP65001', {'中文é.dll': b'x'}, None, ['--codepage', 'CP65001'], ['中文é.zip'], None),
    ('Shift_JIS', {'あ漢.txt': b'x'}, None, ['--codepage', 'Shift_JIS'], ['あ漢.zip'], None),
    ('exclude.txt in GBK', {'tool.exe': b'x', 'tool.pdb': b'y'},
     '*.lib\r\n# 构建残留\r\n*.pdb\r\n'.encode('gbk'), [],
     None, ['exclude.txt" line 2 is neither UTF-8 nor UTF-16']),
]


def state(root):
    """Names, sizes and (for small files) bytes of everything under `root`."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            if os.path.isfile(path):
                size = os.path.getsize(path)
                with open(path, 'rb') as f:
                    tree[path] = (size, f.read() if size < 1 << 20 else None)
            else:
                tree[path] = None
    return tree


class NamesTest(unittest.TestCase):
    def test_listings_refused_untouched_or_published(self):
        for label, files, exclude, options, archives, refusal in CASES:
            with self.subTest(label):
                self.check(files, exclude, options, archives, refusal)

    def test_code_pages_whose_bytes_below_0x80_are_not_ascii_are_refused_by_every_command(self):
        tool = self.tool({'tool.exe': b'x'}, None)
        before = state(tool)
        for command in (['publish'], ['verify', 'test'], ['promote'], ['upload', 'test', 'product']):
            for codepage in ('UTF-16', 'UTF-16LE', 'UTF-32', 'UTF-7', 'IBM037', ''):
                with self.subTest(command=command[0], codepage=codepage):
                    r = self.run_cli(tool, *command, '--codepage', codepage)
                    self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                    self.assertIn('"%s" is not a code page entry names can be written in' % codepage, r.stderr)
                    self.assertEqual(state(tool), before, 'nothing touched')

    def run_cli(self, tool, *args):
        return subprocess.run(([EMULATOR] if EMULATOR else []) + [CLI, *args], cwd=tool,
                              capture_output=True, text=True, encoding='utf-8', env=dict(os.environ, TZ='UTC'))

    def tool(self, files, exclude):
        tool = tempfile.mkdtemp(prefix='ferrowind-names-')
        self.addCleanup(shutil.rmtree, tool, True)
        for d in ('source', 'test', 'product'):
            os.mkdir(os.path.join(tool, d))
        with open(os.path.join(tool, 'app.xml'), 'w', encoding='utf-8', newline='') as f:
            f.write(PREVIOUS)
        with open(os.path.join(tool, 'ferrowind.ini'), 'w', encoding='utf-8') as f:
            f.write('download_address = http://update.example.com:86/\n')
        for d in ('test', 'product'):
            with open(os.path.join(tool, d, 'marker.txt'), 'wb') as f:
                f.write(b'from the last release')
        for name, content in files.items():
            path = os.path.join(tool, 'source', name)
            with open(path, 'wb') as f:
                if isinstance(content, bytes):
                    f.write(content)
            if callable(content):
                content(path)
        if exclude is not None:
            with open(os.path.join(tool, 'exclude.txt'), 'wb') as f:
                f.write(exclude)
        return tool

    def check(self, files, exclude, options, archives, refusal):
        tool = self.tool(files, exclude)
        codepage = options[options.index('--codepage') + 1] if '--codepage' in options else 'cp936'

        before = state(tool)
        r = self.run_cli(tool, 'publish', *options)
        if refusal is not None:
            self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
            for text in refusal:
                self.assertIn(text, r.stderr)
            self.assertIn('nothing was changed', r.stderr)
            self.assertEqual(state(tool), before, 'nothing touched')
            return
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for d in ('test', 'product'):
            folder = os.path.join(tool, d)
            self.assertEqual(sorted(os.listdir(folder)), sorted(['app.xml'] + archives), d)
            for archive in archives:
                with zipfile.ZipFile(os.path.join(folder, archive), metadata_encoding=codepage) as z:
                    self.assertIsNone(z.testzip())
                    name, = z.namelist()
                    self.assertEqual(name.rsplit('.', 1)[0], archive.rsplit('.', 1)[0])
                    self.assertEqual(z.read(name), files[name])


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    unittest.main()
