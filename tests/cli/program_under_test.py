"""The command line every end-to-end test of ferrowind-cli takes: [--emulator RUNNER] CLI."""
import os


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
