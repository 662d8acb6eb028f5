#!/usr/bin/env python3
"""The Linux and the Windows ferrowind-cli publish one source folder to the same bytes.

Usage: same_bytes_test.py LINUX_CLI WINDOWS_CLI EMULATOR. Both publish the same fixture
(Chinese names, a read-only and a hidden file, stored suffixes, an empty file, a file large
enough to be deflated in blocks) in the same time zone, with each compression; app.xml and
every archive must be equal byte for byte, apart from the access and creation times of the extended-timestamp
field, which record what each system's file calls report about the moment of reading.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

LINUX_CLI = WINDOWS_CLI = EMULATOR = None
ZONE = 'Asia/Shanghai'  # an offset of its own, so local times are really shifted
SOURCE_TIME = 1462356000  # 2016-05-04 10:00:00 UTC


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


def masked(archive):
    """The archive with the access and creation times of its local header blanked."""
    data = bytearray(archive)
    assert data[:4] == b'PK\x03\x04', 'a local header first'
    name_length, extra_length = struct.unpack_from('<HH', data, 26)
    extra = 30 + name_length
    assert extra_length == 17 and data[extra:extra + 2] == b'UT', 'the extended timestamp'
    data[extra + 9:extra + 17] = b'\0' * 8  # after id, size, flags and the write time
    return bytes(data)


class SameBytesTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='ferrowind-same-bytes-')
        self.source = os.path.join(self.root, 'source')
        os.mkdir(self.source)
        rng = random.Random(7)
        words = [b'alpha', b'beta', b'gamma', b'delta', b'\xe6\x95\xb0\xe6\x8d\xae', b'\n']
        big = b' '.join(rng.choice(words) for _ in range(1200000))[:5 * 1024 * 1024]
        files = {
            '读我.txt': '说明文件\r\n'.encode() * 50,
            '数据 目录.dat': bytes(rng.randrange(256) for _ in range(3000)),
            'readonly.ini': b'[settings]\nkey=value\n',
            '.hidden.cfg': b'hidden=1\n',
            'bundle.zip': b'PK\x05\x06' + b'\0' * 18,
            'log.gz': b'\x1f\x8b' + bytes(range(200)),
            'empty.dat': b'',
            'big.bin': big,
        }
        for i, (name, data) in enumerate(sorted(files.items())):
            path = os.path.join(self.source, name)
            with open(path, 'wb') as f:
                f.write(data)
            os.utime(path, (SOURCE_TIME, SOURCE_TIME + 3600 * 24 * 40 * i))  # winter and summer
        os.chmod(os.path.join(self.source, 'readonly.ini'), 0o444)

    def tearDown(self):
        os.chmod(os.path.join(self.source, 'readonly.ini'), 0o644)
        shutil.rmtree(self.root, ignore_errors=True)

    def publish(self, system, command, path, compression=None):
        tool = os.path.join(self.root, system + ('-' + compression if compression else ''))
        for d in ('test', 'product'):
            os.makedirs(os.path.join(tool, d))
        args = ['publish', '--source', path(self.source), '--test', path(os.path.join(tool, 'test')),
                '--product', path(os.path.join(tool, 'product')), '--program-name', '演示程序',
                '--min-version', '1.0', '--max-version', '2.0', '--download-address', 'http://update.example.com:86/']
        if compression:
            args += ['--compression', compression]
        r = subprocess.run(command + args, cwd=tool, capture_output=True, text=True, encoding='utf-8',
                           env=dict(os.environ, TZ=ZONE))
        self.assertEqual(r.returncode, 0, system + ': ' + r.stdout + r.stderr)
        return tool

    def test_linux_and_windows_write_the_same_bytes(self):
        self.check_same_bytes(None)

    def test_each_compression_writes_the_same_bytes_on_both(self):
        default = self.publish('linux', [LINUX_CLI], lambda p: p)
        for compression in ('fast', 'smallest'):
            with self.subTest(compression=compression):
                linux = self.check_same_bytes(compression)
                with open(os.path.join(default, 'test', 'big.zip'), 'rb') as a, \
                        open(os.path.join(linux, 'test', 'big.zip'), 'rb') as b:
                    self.assertNotEqual(a.read(), b.read(), 'the mode made no difference')

    def check_same_bytes(self, compression):
        """Publishes with `compression` (None: the option left out) on both; the Linux folder."""
        linux = self.publish('linux', [LINUX_CLI], lambda p: p, compression)
        windows = self.publish('windows', [EMULATOR, WINDOWS_CLI], windows_path, compression)
        for d in ('test', 'product'):
            names = sorted(os.listdir(os.path.join(linux, d)))
            self.assertEqual(names, sorted(os.listdir(os.path.join(windows, d))), d)
            self.assertEqual(len(names), 9, names)  # app.xml and one archive per file
            for name in names:
                with open(os.path.join(linux, d, name), 'rb') as f:
                    expected = f.read()
                with open(os.path.join(windows, d, name), 'rb') as f:
                    actual = f.read()
                if name != 'app.xml':
                    expected, actual = masked(expected), masked(actual)
                self.assertTrue(expected == actual, f'{d}/{name} differs')
        with zipfile.ZipFile(os.path.join(windows, 'product', 'big.zip')) as z:
            self.assertIsNone(z.testzip())
            info = z.getinfo('big.bin')
            self.assertEqual(info.file_size, 5 * 1024 * 1024)
        with zipfile.ZipFile(os.path.join(windows, 'product', 'readonly.zip')) as z:
            self.assertEqual(z.getinfo('readonly.ini').external_attr & 0x01, 0x01, 'read-only kept')
        with zipfile.ZipFile(os.path.join(windows, 'product', '.hidden.zip')) as z:
            self.assertEqual(z.getinfo('.hidden.cfg').external_attr & 0x02, 0x02, 'hidden kept')
        return linux


if __name__ == '__main__':
    LINUX_CLI, WINDOWS_CLI, EMULATOR = (os.path.abspath(a) for a in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main()
