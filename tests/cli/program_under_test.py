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
