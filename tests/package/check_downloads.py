#!/usr/bin/env python3
"""Checks the downloads script/package writes, read back with independent tools.

  check_downloads.py zip FERROWIND-VERSION-windows-x64.zip --version VERSION
      one top folder holding exactly both programs, the guide, the two examples and an empty
      source/; the texts those of docs/guide, UTF-8 with a byte-order mark and CR LF only; each
      program's file properties, icon and manifest read back from the executable.
  check_downloads.py deb FERROWIND_VERSION_amd64.deb
      dpkg-deb's account of the package: name, architecture, the libraries the programs
      link declared as dependencies, the files a Debian package holds; lintian prints no tag
      (but the explained one of an unoptimised build), desktop-file-validate passes the desktop entry,
      each manual page names everything its program's --help does and has the sections a
      manual page needs, the guide is the Linux one of linux/README.txt.
  check_downloads.py cpack BUILD_DIR
      makes the .deb of a configured Linux build with CPack into a scratch folder, twice with
      the same SOURCE_DATE_EPOCH (the same bytes), and checks it as above (CTest runs this one).
"""
import glob
import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, 'tests', 'win32'))
import version_info  # noqa: E402

TEXTS = ('README.txt', 'exclude.txt', 'ferrowind.ini')
GUIDE = os.path.join(SOURCE, 'docs', 'guide')
LINUX_GUIDE = os.path.join(SOURCE, 'linux', 'README.txt')
# Every manual page has these, written by hand where the program's --help has none.
MAN_SECTIONS = ('NAME', 'SYNOPSIS', 'DESCRIPTION', 'EXIT STATUS', 'FILES', 'EXAMPLES', 'SEE ALSO')
# What FILES names on both pages: the tool directory's files and the lock.
MAN_FILES = ('app.xml', 'ferrowind.ini', 'exclude.txt', 'ferrowind.lock')
PROGRAMS = ('ferrowind-cli.exe', 'ferrowind.exe')


def project_setting(name):
    with open(os.path.join(SOURCE, 'CMakeLists.txt'), encoding='utf-8') as f:
        return re.search(r'set\(%s "([^"]*)"\)' % name, f.read()).group(1)


def check_zip(path, version):
    faults = []
    top = 'ferrowind-%s-windows-x64/' % version
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        # source\ ready for the built files; the dialog makes the other folders on first use.
        expected = sorted([top, top + 'source/'] + [top + n for n in TEXTS + PROGRAMS])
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
                if data.decode('utf-8-sig').replace('\r\n', '\n') != guide_text(name):
                    faults.append('%s: not the text of docs/guide/%s' % (name, name))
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


def guide_text(name):
    with open(os.path.join(GUIDE, name), encoding='utf-8') as f:
        return f.read()


def field(deb, name):
    return subprocess.run(['dpkg-deb', '--field', deb, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def check_deb(path, optimised=True):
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
    # What the programs link: the dialog Qt 6, both pugixml, zlib and libdeflate, all the C++ runtime.
    for library in ('libqt6widgets6', 'libqt6gui6', 'libqt6core6', 'libpugixml1v5', 'zlib1g', 'libdeflate0',
                    'libstdc++6', 'libc6'):
        if library not in depends:
            faults.append('Depends names no %s: %r' % (library, depends))
    # Qt's own buttons are Chinese only with Qt's translations; the labels need a CJK font.
    recommends = [d.strip().split(' ')[0] for d in re.split(r'[,|]', field(path, 'Recommends'))]
    for package in ('qt6-translations-l10n', 'fonts-wqy-microhei'):
        if package not in recommends:
            faults.append('Recommends names no %s: %r' % (package, recommends))
    contents = subprocess.run(['dpkg-deb', '--contents', path], check=True, capture_output=True,
                              text=True).stdout
    files = {line.split()[-1]: line.split()[0] for line in contents.splitlines()}
    for name in ('./usr/bin/ferrowind', './usr/bin/ferrowind-cli'):
        if not files.get(name, '').startswith('-rwxr-xr-x'):
            faults.append('%s not installed as a program: %r' % (name, files.get(name)))
    doc = './usr/share/doc/ferrowind/'
    for name in [doc + n for n in ('copyright', 'changelog.gz', 'README.txt.gz', 'examples/ferrowind.ini',
                                    'examples/exclude.txt')] + \
            ['./usr/share/man/man1/%s.1.gz' % p for p in ('ferrowind', 'ferrowind-cli')] + \
            ['./usr/share/applications/ferrowind.desktop'] + \
            ['./usr/share/icons/hicolor/%dx%d/apps/ferrowind.png' % (n, n) for n in (16, 32, 48)]:
        if not files.get(name, '').startswith('-rw-r--r--'):
            faults.append('%s not installed as a file: %r' % (name, files.get(name)))
    owners = {line.split()[1] for line in contents.splitlines()}
    if owners != {'root/root'}:
        faults.append('files owned by %r, not root' % owners)
    faults += check_lintian(path, optimised)
    with tempfile.TemporaryDirectory() as root:
        subprocess.run(['dpkg-deb', '-x', path, root], check=True)
        faults += check_installed_files(root, field(path, 'Version'), field(path, 'Maintainer'))
    return faults


def check_lintian(path, optimised=True):
    # Informational tags shown too: the README promises none for the package as built for
    # release. _FORTIFY_SOURCE needs the optimiser, so a build without it (the sanitizer build)
    # has no checked calls for lintian to find, and says so.
    allowed = set() if optimised else {'hardening-no-fortify-functions'}
    run = subprocess.run(['lintian', '--display-info', '--tag-display-limit', '0', path],
                         capture_output=True, text=True)
    faults = []
    for line in run.stdout.splitlines():
        tag = re.match(r'^([EWIPX]): \S+: (\S+)', line)
        if tag and not (tag.group(1) == 'I' and tag.group(2) in allowed):
            faults.append('lintian: ' + line)
    if run.returncode not in (0, 1) or (run.returncode == 1 and not faults):
        faults.append('lintian failed: %s' % run.stderr.strip())
    return faults


def help_entries(program, *command):
    """Every option, value and entry name the program's --help shows, its commands' too."""
    text = subprocess.run([program, *command, '--help'], capture_output=True, text=True, check=True).stdout
    names = set(re.findall(r'(?m)^  (\S+)', text)) - {'-h,--help'}
    commands = re.search(r'(?ms)^Subcommands:\n(.*?)(?:\n\n|\Z)', text)
    for sub in re.findall(r'(?m)^  (\S+)', commands.group(1)) if commands else []:
        names |= help_entries(program, sub)
    return names


def png_size(path):
    with open(path, 'rb') as f:
        head = f.read(24)
    return struct.unpack('>II', head[16:24]) if head[:8] == b'\x89PNG\r\n\x1a\n' else None


def check_installed_files(root, version, maintainer):
    faults = []
    usr = os.path.join(root, 'usr')
    doc = os.path.join(usr, 'share', 'doc', 'ferrowind')
    for program in ('ferrowind', 'ferrowind-cli'):
        binary = os.path.join(usr, 'bin', program)
        page = os.path.join(usr, 'share', 'man', 'man1', program + '.1.gz')
        if not os.path.exists(binary) or not os.path.exists(page):
            continue
        shown = subprocess.run(['man', '-l', page], capture_output=True, text=True,
                               env=dict(os.environ, MANWIDTH='200', MAN_KEEP_FORMATTING='', LC_ALL='C.UTF-8'))
        text = re.sub('.\b', '', shown.stdout)
        if shown.returncode != 0 or shown.stderr.strip():
            faults.append('man -l %s: %s' % (os.path.basename(page), shown.stderr.strip()))
        headings = re.findall(r'(?m)^([A-Z][A-Z ]+)$', text)
        for section in MAN_SECTIONS:
            if section not in headings:
                faults.append('%s(1) has no %s section: %r' % (program, section, headings))
        files = re.search(r'(?ms)^FILES$(.*?)^[A-Z]', text)
        for name in MAN_FILES:
            if not files or name not in files.group(1):
                faults.append('%s(1) FILES does not name %s' % (program, name))
        for name in sorted(help_entries(binary)):
            for part in name.split(','):  # "-V,--version" is shown as "-V, --version"
                if part not in text:
                    faults.append('%s(1) does not name %s, which its --help shows' % (program, part))
        # The stack protector is the one hardening feature lintian does not look for.
        symbols = subprocess.run(['nm', '-D', binary], capture_output=True, text=True).stdout
        if '__stack_chk_fail' not in symbols:
            faults.append('%s: built without the stack protector' % program)
    desktop = os.path.join(usr, 'share', 'applications', 'ferrowind.desktop')
    if os.path.exists(desktop):
        valid = subprocess.run(['desktop-file-validate', desktop], capture_output=True, text=True)
        if valid.returncode != 0 or valid.stdout.strip():
            faults.append('desktop-file-validate: %s' % (valid.stdout + valid.stderr).strip())
    for n in (16, 32, 48):
        icon = os.path.join(usr, 'share', 'icons', 'hicolor', '%dx%d' % (n, n), 'apps', 'ferrowind.png')
        if os.path.exists(icon) and png_size(icon) != (n, n):
            faults.append('the %dx%d icon is %r' % (n, n, png_size(icon)))
    guide = os.path.join(doc, 'README.txt.gz')
    if os.path.exists(guide):
        with gzip.open(guide, 'rt', encoding='utf-8') as f:
            text = f.read()
        with open(LINUX_GUIDE, encoding='utf-8') as f:
            if text != f.read():
                faults.append('README.txt.gz is not the Linux guide of linux/README.txt')
        for word in ('ferrowind.exe', 'ferrowind-cli.exe', 'source\\'):
            if word in text:
                faults.append('the Linux guide names %s' % word)
    changelog = os.path.join(doc, 'changelog.gz')
    if os.path.exists(changelog):
        with gzip.open(changelog, 'rt', encoding='utf-8') as f:
            text = f.read()
        top = re.match(r'ferrowind \(([^)]*)\)', text)
        if not top or top.group(1) != version:
            faults.append('the changelog begins %r, not version %s' % (text[:40], version))
        signed = re.search(r'(?m)^ -- (.*?)  ', text)
        if not signed or signed.group(1) != maintainer:
            faults.append('the changelog is signed %r, not by the Maintainer %r' %
                          (signed and signed.group(1), maintainer))
    return faults


def optimised(build):
    """False for a build the compiler does not optimise (CMAKE_BUILD_TYPE Debug or none)."""
    with open(os.path.join(build, 'CMakeCache.txt'), encoding='utf-8') as f:
        kind = re.search(r'^CMAKE_BUILD_TYPE:\w+=(.*)$', f.read(), re.M)
    return bool(kind) and kind.group(1).strip() not in ('', 'Debug')


def check_cpack(build):
    # A fixed time, as script/package gives: the two packs must then be the same bytes.
    env = dict(os.environ, SOURCE_DATE_EPOCH='1765000000')
    made = []
    with tempfile.TemporaryDirectory() as scratch:
        for n in (1, 2):
            if n == 2:
                time.sleep(1.1)  # a second later: a time taken from the clock would show
            out = os.path.join(scratch, str(n))
            run = subprocess.run(['cpack', '-G', 'DEB', '--config', os.path.join(build, 'CPackConfig.cmake'),
                                  '-B', out], capture_output=True, text=True, env=env)
            if run.returncode != 0:
                return ['cpack failed: ' + run.stdout + run.stderr]
            debs = glob.glob(os.path.join(out, '*.deb'))
            if len(debs) != 1:
                return ['cpack made %r' % debs]
            with open(debs[0], 'rb') as f:
                made.append(f.read())
        faults = [] if made[0] == made[1] else ['two packs of the same build differ: not reproducible']
        return faults + check_deb(debs[0], optimised(build))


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
