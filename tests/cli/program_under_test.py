"""The command line every end-to-end test of ferrowind-cli takes: [--emulator RUNNER] CLI."""
import hashlib
import os
import stat


def take_program(argv):
    """Removes the emulator (the wine runner, or None) and the program from argv and returns
    them as absolute paths, leaving unittest's own options."""
    emulator = None
    if len(argv) > 2 and argv[1] == '--emulator':
        emulator = os.path.abspath(argv.pop(2))
        argv.pop(1)
    return emulator, os.path.abspath(argv.pop(1))


def snapshot(root):
    """Every file's bytes and every folder under root, by relative path: what a run that must
    touch nothing is compared against."""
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


# The previous release of a tool directory made by make_tool_directory: no archive yet.
PREVIOUS_APP_XML = (
    '<?xml version="1.0" encoding="UTF-8"?>\r\n'
    '<Tidewater>\r\n<versioninfo minver="1.0" maxver="1.0">MyApp</versioninfo>\r\n'
    '<download_server>\r\n<url>http://old/</url>\r\n</download_server>\r\n'
    '<download_files>\r\n</download_files>\r\n<startup>\r\n</startup>\r\n</Tidewater>\r\n'
)


def make_tool_directory(root):
    """root/tool with its app.xml, ferrowind.ini and empty source, test, product and zip, and
    root/outside holding one file that no run may touch; returns both paths."""
    tool = os.path.join(root, 'tool')
    outside = os.path.join(root, 'outside')
    for d in ('source', 'test', 'product', 'zip'):
        os.makedirs(os.path.join(tool, d))
    os.makedirs(outside)
    with open(os.path.join(outside, 'precious.txt'), 'wb') as f:
        f.write(b'precious')
    with open(os.path.join(tool, 'app.xml'), 'w', encoding='utf-8', newline='') as f:
        f.write(PREVIOUS_APP_XML)
    with open(os.path.join(tool, 'ferrowind.ini'), 'w', encoding='utf-8') as f:
        f.write('download_address = http://update.example.com:86/\n')
    return tool, outside


def tree_hash(root):
    """Every entry below root, links not followed: kind, mode, and content or link target."""
    h = hashlib.sha256()
    for dirpath, dirnames, filenames in sorted(os.walk(root)):
        dirnames.sort()
        for name in sorted(dirnames + filenames):
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            h.update(('%s %o\n' % (os.path.relpath(path, root), st.st_mode)).encode())
            if stat.S_ISREG(st.st_mode):
                with open(path, 'rb') as f:
                    h.update(f.read())
            elif stat.S_ISLNK(st.st_mode):
                h.update(os.readlink(path).encode())
    return h.hexdigest()
