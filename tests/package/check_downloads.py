#!/usr/bin/env python3
"""Checks the downloads script/package writes, read back with independent tools.

  check_downloads.py zip FERROWIND-VERSION-windows-x64.zip --version VERSION
      one top folder holding exactly both programs, the guide and the two examples; the
      texts UTF-8 with a byte-order mark and CR LF only; each program's file properties,
      icon and manifest read back from the executable.
  check_downloads.py deb FERROWIND_VERSION_amd64.deb
      dpkg-deb's account of the package: name, architecture, the libraries the programs
      link declared as dependencies, both programs and the README installed.
  check_downloads.py cpack BUILD_DIR
      makes the .deb of a configured Linux build with CPack into a scratch folder and
      checks it as above (CTest runs this one).
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, 'tests', 'win32'))
import version_info  # noqa: E402

TEXTS = ('README.txt', 'exclude.txt', 'ferrowind.ini')
PROGRAMS = ('ferrowind-cli.exe', 'ferrowind.exe')


def project_setting(name):
    with open(os.path.join(SOURCE, 'CMakeLists.txt'), encoding='utf-8') as f:
        return re.search(r'set\(%s "([^"]*)"\)' % name, f.read()).group(1)


def check_zip(path, version):
    faults = []
    top = 'ferrowind-%s-windows-x64/' % version
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        expected = sorted([top] + [top + n for n in TEXTS + PROGRAMS])
        if sorted(names) != expected:
            faults.append('entries %r, expected %r' % (names, expected))
        if z.testzip() is not None:
            faults.append('a damaged entry: %s' % z.testzip())
        if len({info.date_time for info in z.infolist()}) != 1:
            faults.append('entries of different times: not the one fixed time')
        for name in TEXTS:
            if top + name not in names:
                continue
            data = z.read(top + name)
            if not data.startswith(b'\xef\xbb\xbf'):
                faults.append('%s: no UTF-8 byte-order mark, Notepad may guess another code' % name)
            if data.count(b'\n') != data.count(b'\r\n') or data.count(b'\r') != data.count(b'\r\n'):
                faults.append('%s: line ends other than CR LF' % name)
            try:
                data.decode('utf-8')
            except UnicodeDecodeError as e:
                faults.append('%s: not UTF-8: %s' % (name, e))
        if top + 'README.txt' in names:
            guide = z.read(top + 'README.txt').decode('utf-8', 'replace').lstrip('\ufeff')
            if not re.search('[\u4e00-\u9fff]', guide.splitlines()[0]):
                faults.append('README.txt does not begin in Chinese')
            if 'Ferrowind user guide' not in guide:
                faults.append('README.txt has no English guide')
            if 'script/' in guide or 'cmake' in guide.lower():
                faults.append("README.txt speaks of the developers' tools")
        company, copyright_text = project_setting('FERROWIND_COMPANY'), project_setting('FERROWIND_COPYRIGHT')
        for name in PROGRAMS:
            if top + name in names:
                faults += version_info.check_program(z.read(top + name), name, version, company, copyright_text)
    return faults


def field(deb, name):
    return subprocess.run(['dpkg-deb', '--field', deb, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def check_deb(path):
    faults = []
    info = subprocess.run(['dpkg', '-I', path], capture_output=True, text=True)
    if info.returncode != 0:
        return ['dpkg -I: %s' % info.stderr.strip()]
    version = re.search(r'_([0-9.]+)_amd64\.deb$', path)
    for name, wanted in (('Package', 'ferrowind'), ('Architecture', 'amd64'),
                         ('Version', version.group(1) if version else None)):
        if field(path, name) != wanted:
            faults.append('%s is %r, expected %r' % (name, field(path, name), wanted))
    depends = [d.strip().split(' ')[0] for d in field(path, 'Depends').split(',')]
    # What the programs link: the dialog Qt 6, both pugixml and zlib, all the C++ runtime.
    for library in ('libqt6widgets6', 'libqt6gui6', 'libqt6core6', 'libpugixml1v5', 'zlib1g',
                    'libstdc++6', 'libc6'):
        if library not in depends:
            faults.append('Depends names no %s: %r' % (library, depends))
    contents = subprocess.run(['dpkg-deb', '--contents', path], check=True, capture_output=True,
                              text=True).stdout
    files = {line.split()[-1]: line.split()[0] for line in contents.splitlines()}
    for name in ('./usr/bin/ferrowind', './usr/bin/ferrowind-cli'):
        if not files.get(name, '').startswith('-rwxr-xr-x'):
            faults.append('%s not installed as a program: %r' % (name, files.get(name)))
    if './usr/share/doc/ferrowind/README.md' not in files:
        faults.append('no README in /usr/share/doc/ferrowind')
    owners = {line.split()[1] for line in contents.splitlines()}
    if owners != {'root/root'}:
        faults.append('files owned by %r, not root' % owners)
    return faults


def check_cpack(build):
    with tempfile.TemporaryDirectory() as scratch:
        made = subprocess.run(['cpack', '-G', 'DEB', '--config', os.path.join(build, 'CPackConfig.cmake'),
                               '-B', scratch], capture_output=True, text=True)
        if made.returncode != 0:
            return ['cpack failed: ' + made.stdout + made.stderr]
        debs = glob.glob(os.path.join(scratch, '*.deb'))
        if len(debs) != 1:
            return ['cpack made %r' % debs]
        return check_deb(debs[0])


def main(argv):
    kind, path = argv[1], argv[2]
    if kind == 'zip':
        faults = check_zip(path, argv[argv.index('--version') + 1])
    elif kind == 'deb':
        faults = check_deb(path)
    else:
        faults = check_cpack(path)
    for fault in faults:
        print('FAULT: %s: %s' % (os.path.basename(path), fault))
    print('%s: %d faults' % (os.path.basename(path), len(faults)))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
