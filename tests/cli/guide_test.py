#!/usr/bin/env python3
"""The user guide and example files of the Windows download, held against the real program.

Usage: guide_test.py [--emulator RUNNER] CLI GUIDE_DIR [--linux README] [unittest options].
GUIDE_DIR holds README.txt (Chinese, then the same in English), ferrowind.ini and exclude.txt.
With --linux, README is the Linux package's guide instead, held to the same program and the
same example files, its folders written with "/" and no Windows program named.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from program_under_test import take_program

CLI = None
EMULATOR = None
GUIDE = None
README = None  # the guide's own text; GUIDE/README.txt unless --linux names another
LINUX = False

SEPARATOR = '=' * 70
RESOURCE_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'win32', 'ferrowind.rc')
# 校验 and 转正 join the form with the dialog's verify and promote buttons; the guide names them
# whether or not the template has them yet.
COMING_TO_THE_FORM = {'校验', '转正'}


def read(name):
    path = README if name == 'README.txt' and README else os.path.join(GUIDE, name)
    with open(path, encoding='utf-8') as f:
        return f.read()


def form_texts():
    """The labels and buttons of the publisher form (dialog 102), as the resource script has them;
    tests/dialog_texts holds the script to the dialog-text table."""
    with open(RESOURCE_SCRIPT, encoding='utf-8') as f:
        script = f.read()
    body = re.search(r'(?ms)^IDD_FERROWIND_DIALOG DIALOGEX.*?^BEGIN$(.*?)^END$', script).group(1)
    return set(re.findall(r'(?m)^\s*(?:DEFPUSHBUTTON|PUSHBUTTON|LTEXT)\s+"([^"]+)"', body))


def sections(half):
    """{title: text} of the numbered sections."""
    parts = re.split(r'(?m)^\d\. (.*)\n-+$', half)
    return dict(zip(parts[1::2], parts[2::2]))


def halves():
    chinese, english = read('README.txt').split(SEPARATOR)
    return chinese, english


class GuideTest(unittest.TestCase):
    def setUp(self):
        self.tool = tempfile.mkdtemp(prefix='ferrowind-guide-')
        for d in ('source', 'test', 'product'):
            os.mkdir(os.path.join(self.tool, d))
        for name in ('myapp.exe', 'engine.dll', 'symbols.pdb'):
            with open(os.path.join(self.tool, 'source', name), 'wb') as f:
                f.write(name.encode() * 100)

    def tearDown(self):
        shutil.rmtree(self.tool, ignore_errors=True)

    def run_cli(self, *args):
        return subprocess.run(([EMULATOR] if EMULATOR else []) + [CLI, *args], cwd=self.tool,
                              capture_output=True, text=True, encoding='utf-8', env=dict(os.environ, TZ='UTC'))

    def publish(self, *extra):
        # Addresses given, so the example ferrowind.ini decides nothing that matters here.
        return self.run_cli('publish', '--test-url', 'https://dl.example.com/t/',
                            '--product-url', 'https://dl.example.com/p/', *extra)

    def test_chinese_first_then_the_same_sections_in_english(self):
        chinese, english = halves()
        self.assertRegex(chinese.splitlines()[0], '[\u4e00-\u9fff]')
        self.assertNotRegex(english, '[\u4e00-\u9fff]{5}', 'no Chinese sentence in the English half')
        numbers = [re.findall(r'(?m)^(\d)\. .*\n-+$', half) for half in (chinese, english)]
        self.assertEqual(numbers[0], numbers[1])
        self.assertEqual(numbers[0], [str(n) for n in range(1, len(numbers[0]) + 1)])
        slash = '/' if LINUX else '\\'
        for half in (chinese, english):
            for word in ('app.xml', 'ferrowind.ini', 'exclude.txt', 'source' + slash, 'test' + slash,
                         'product' + slash, 'zip' + slash, 'download_address', 'test_url', 'product_url',
                         'promote', 'verify --complete', 'http://', 'https://'):
                self.assertIn(word, half)
            if LINUX:
                # The application published is a Windows program (myapp.exe); ours are not.
                for word in ('ferrowind.exe', 'ferrowind-cli.exe', 'source\\', '工具目录\\', 'TOOLDIR\\'):
                    self.assertNotIn(word, half)
                for word in ('ferrowind-cli', '/usr/share/doc/ferrowind/examples', 'apt install', 'man ferrowind'):
                    self.assertIn(word, half)

    def test_the_form_section_names_every_label_and_button_of_the_form(self):
        expected = form_texts() | COMING_TO_THE_FORM
        self.assertIn('程序目录', expected, 'the resource script was read')
        for half, word in zip(halves(), ('窗口', 'window')):
            form = [text for title, text in sections(half).items() if word in title]
            self.assertEqual(len(form), 1, 'one section of the window in each half')
            # Each field is an entry of its own: two spaces, then the label as the form shows it.
            labels = set(re.findall(r'(?m)^  ([\u4e00-\u9fff]+)(?= |$)', form[0]))
            self.assertEqual(labels, expected)

    def test_every_option_of_the_program_is_in_both_halves(self):
        for command in ('publish', 'verify', 'promote', 'upload'):
            h = self.run_cli(command, '--help')
            self.assertEqual(h.returncode, 0, h.stderr)
            options = set(re.findall(r'(?m)^  (--[a-z-]+)', h.stdout)) - {'--help'}
            self.assertTrue(options, command)
            for half in halves():
                for option in options:
                    self.assertIn(option, half, command)

    def test_the_first_release_template_is_read_as_the_guide_says(self):
        for half in halves():
            template = re.search(r'(?ms)^  (<\?xml.*?</Tidewater>)$', half).group(1)
            template = '\n'.join(line[2:] if line.startswith('  ') else line for line in template.splitlines())
            name = re.search(r'<versioninfo[^>]*>([^<]*)<', template).group(1)
            with open(os.path.join(self.tool, 'app.xml'), 'w', encoding='utf-8') as f:
                f.write(template)
            r = self.publish()
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn('3 archives, 0 unchanged', r.stdout, 'every file is new in a first release')
            self.assertNotIn('warning', r.stderr, 'a first release has no version to raise')
            with open(os.path.join(self.tool, 'product', 'app.xml'), encoding='utf-8-sig') as f:
                written = f.read()
            self.assertIn('<versioninfo minver="1.0.0" maxver="1.0.0">%s</versioninfo>' % name, written)
            self.assertIn('<app wait="0">myapp.exe</app>', written)

    def test_the_project_readme_gives_the_guides_first_app_xml(self):
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'README.md')
        if not os.path.exists(readme):
            self.skipTest('the guide is read outside the source tree')
        with open(readme, encoding='utf-8') as f:
            first = re.search(r'(?ms)^```xml\n(<\?xml.*?</Tidewater>)\n```', f.read()).group(1)
        for half in halves():
            template = re.search(r'(?ms)^  (<\?xml.*?</Tidewater>)$', half).group(1)
            template = '\n'.join(line[2:] if line.startswith('  ') else line for line in template.splitlines())
            # The same elements; only the program's name is in the reader's language.
            self.assertEqual(re.sub(r'>[^<>]*</versioninfo>', '></versioninfo>', template),
                             re.sub(r'>[^<>]*</versioninfo>', '></versioninfo>', first))

    def test_the_example_files_change_nothing_until_edited(self):
        for name in ('ferrowind.ini', 'exclude.txt'):
            shutil.copy(os.path.join(GUIDE, name), self.tool)
        r = self.publish()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertTrue(r.stdout.splitlines()[-1].startswith('3 archives, 0 unchanged, 0 failed'), r.stdout)
        self.assertNotIn('excluded', r.stdout)
        with open(os.path.join(self.tool, 'product', 'app.xml'), encoding='utf-8-sig') as f:
            self.assertIn('<url>https://dl.example.com/p/</url>', f.read())
        # With its patterns taken in, the example leaves the build leftover out.
        with open(os.path.join(self.tool, 'exclude.txt'), encoding='utf-8') as f:
            text = f.read()
        with open(os.path.join(self.tool, 'exclude.txt'), 'w', encoding='utf-8') as f:
            f.write(text.replace('#*.pdb', '*.pdb'))
        r = self.publish('--max-version', '1.1')  # another release: its own full package
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('2 archives, 0 unchanged, 0 failed, 1 excluded', r.stdout.splitlines()[-1])


if __name__ == '__main__':
    EMULATOR, CLI = take_program(sys.argv)
    GUIDE = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 2 and sys.argv[1] == '--linux':
        README = os.path.abspath(sys.argv[2])
        LINUX = True
        del sys.argv[1:3]
    unittest.main()
