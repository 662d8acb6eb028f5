#!/usr/bin/env python3
"""Writes a program's manual page from its own --help, so the page says what the program says.

  man_page.py PROGRAM CHANGELOG OUTPUT.1.gz [--see-also PAGE]... [--guide PATH] [--section FILE]...

The help is read in the layout both programs print: description lines, "Usage: ...", then
sections ("Options:", "Subcommands:", "Exit status:", ...) of entries "  NAME   TEXT", a
TEXT too long for its line going on below, indented. Each subcommand's own --help gives its
part of COMMANDS. Each --section FILE is roff written by hand (EXAMPLES, FILES, an EXIT
STATUS the help has not), placed in order before SEE ALSO. The page's date is the changelog's latest entry's, so the same sources give
the same bytes; the output is gzip'd without a name or a time.
"""
import argparse
import email.utils
import gzip
import re
import subprocess
import sys


def run_help(program, *args):
    done = subprocess.run([program, *args, '--help'], capture_output=True, text=True, encoding='utf-8',
                          env={'LC_ALL': 'C.UTF-8', 'PATH': '/usr/bin:/bin'})
    if done.returncode != 0:
        sys.exit('man_page: %s %s --help failed: %s' % (program, ' '.join(args), done.stderr))
    return done.stdout


def parse_help(text):
    """(description lines, usage, [(title, [(name, text)])], [footer lines])."""
    description, usage, sections, footer = [], None, [], []
    entries = None
    for line in text.splitlines():
        if usage is None:
            if line.startswith('Usage: '):
                usage = line[len('Usage: '):].strip()
            elif line.strip():
                description.append(line.strip())
            continue
        if not line.strip():
            entries = None
        elif re.match(r'^\S.*:$', line):
            entries = []
            sections.append((line[:-1], entries))
        elif entries is not None and re.match(r'^ {4,}\S', line) and entries:
            name, said = entries[-1]
            entries[-1] = (name, ' '.join((said + ' ' + line).split()))
        elif entries is not None and re.match(r'^ {1,3}\S', line):
            name, _, said = re.split(r'( {2,}|$)', line.strip(), maxsplit=1)
            entries.append((name, said.strip()))
        else:
            footer.append(line.strip())
    if usage is None:
        sys.exit('man_page: the help has no "Usage:" line')
    return description, usage, sections, footer


def roff_text(text):
    text = text.replace('\\', '\\e').replace('-', '\\-')
    return '\\&' + text if text[:1] in ('.', "'") else text


def roff_name(name):
    """"-h,--help" and exit codes bold, the value of "--tool-dir DIR" italic, notes as text."""
    notes = []
    found = re.search(r' (Excludes|Needs): (.*)$', name)
    if found:
        notes.append('not with %s' % found.group(2) if found.group(1) == 'Excludes'
                     else 'needs %s' % found.group(2))
        name = name[:found.start()]
    if name.endswith(' REQUIRED'):
        name = name[:-len(' REQUIRED')]
    default = re.search(r'=(\S+)$', name)
    if default:
        notes.append('default: %s' % default.group(1))
        name = name[:default.start()]
    words = []
    for word in name.split(' '):
        if word.startswith('-') or word.isdigit():
            words.append(', '.join('\\fB%s\\fR' % roff_text(flag) for flag in word.split(',')))
        else:
            words.append('\\fI%s\\fR' % roff_text(word))
    return ' '.join(words), notes


def roff_entries(entries):
    lines = []
    for name, said in entries:
        shown, notes = roff_name(name)
        lines += ['.TP', shown, roff_text('; '.join(text for text in [said] + notes if text))]
    return lines


def roff_usage(usage):
    program, _, rest = usage.partition(' ')
    return ['.B %s' % roff_text(program), roff_text(rest), '.br']


def page(program_path, changelog, see_also, guide, extra_sections=()):
    description, usage, sections, footer = parse_help(run_help(program_path))
    program = usage.split(' ')[0]
    commands = []
    for title, entries in sections:
        if title == 'Subcommands':
            for name, _ in entries:
                commands.append((name, parse_help(run_help(program_path, name))))
    summary = re.split(r'[:.]', description[0])[0] if description else program
    summary = summary[:1].lower() + summary[1:]

    lines = ['.TH %s 1 "%s" "%s" "User Commands"' % (program.upper(), changelog_date(changelog),
                                                       version_of(program_path)),
             '.SH NAME', '%s \\- %s' % (roff_text(program), roff_text(summary)),
             '.SH SYNOPSIS']
    lines += roff_usage(usage)
    for _, (_, sub_usage, _, _) in commands:
        lines += roff_usage(sub_usage)
    lines += ['.SH DESCRIPTION', roff_text(' '.join(description))]
    for title, entries in sections:
        if title == 'Subcommands':
            continue
        lines += ['.SH %s' % roff_text(title.upper())] + roff_entries(entries)
    if commands:
        lines.append('.SH COMMANDS')
        for name, (sub_description, sub_usage, sub_sections, _) in commands:
            lines += ['.SS %s' % roff_text(name), '.B %s' % roff_text(sub_usage), '.PP',
                      roff_text(' '.join(sub_description))]
            for section in sub_sections:
                # What every command repeats of the program's own help (--help, the exit
                # status) the page says once, above.
                if section in sections:
                    continue
                lines += roff_entries([e for e in section[1] if e[0] != '-h,--help'])
            lines.append('.PP')
    if footer:
        lines += ['.PP', roff_text(' '.join(footer))]
    for path in extra_sections:
        with open(path, encoding='utf-8') as f:
            lines += f.read().rstrip('\n').split('\n')
    if see_also or guide:
        lines.append('.SH SEE ALSO')
        lines.append(', '.join('\\fB%s\\fR(1)' % roff_text(p) for p in see_also) + (',' if guide else ''))
        if guide:
            lines.append('the user guide in \\fI%s\\fR' % roff_text(guide))
    return '\n'.join(lines) + '\n'


def version_of(program_path):
    done = subprocess.run([program_path, '--version'], capture_output=True, text=True, encoding='utf-8')
    return done.stdout.strip()


def changelog_date(changelog):
    with open(changelog, encoding='utf-8') as f:
        for line in f:
            if line.startswith(' -- '):
                when = email.utils.parsedate_to_datetime(line.split('  ')[-1].strip())
                return when.strftime('%Y-%m-%d')
    sys.exit('man_page: no dated entry in %s' % changelog)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('program')
    parser.add_argument('changelog')
    parser.add_argument('output')
    parser.add_argument('--see-also', action='append', default=[])
    parser.add_argument('--guide')
    parser.add_argument('--section', action='append', default=[])
    args = parser.parse_args()
    text = page(args.program, args.changelog, args.see_also, args.guide, args.section)
    with open(args.output, 'wb') as raw, gzip.GzipFile(filename='', mode='wb', compresslevel=9,
                                                       fileobj=raw, mtime=0) as out:
        out.write(text.encode('utf-8'))


if __name__ == '__main__':
    main()
