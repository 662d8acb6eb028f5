#!/usr/bin/env python3
"""Runs script/package as a user would and checks that it made both downloads on its own.

  package_script_test.py SOURCE_DIR

The Windows programs are built by the script itself where build-win holds none yet (as in a
fresh clone); no test suite may run on the way. Each download is read back by the script
(check_downloads.py); this checks that both are there and that nothing was tested.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile


def main(argv):
    source = os.path.abspath(argv[1])
    with open(os.path.join(source, 'CMakeLists.txt'), encoding='utf-8') as f:
        version = re.search(r'project\(Ferrowind VERSION ([0-9.]+)', f.read()).group(1)
    faults = []
    with tempfile.TemporaryDirectory() as dist:
        run = subprocess.run([os.path.join(source, 'script', 'package')], cwd=source,
                             env=dict(os.environ, FERROWIND_DIST_DIR=dist), stdin=subprocess.DEVNULL,
                             capture_output=True, text=True)
        said = run.stdout + run.stderr
        if run.returncode != 0:
            faults.append('script/package failed (%d):\n%s' % (run.returncode, said[-4000:]))
        made = sorted(os.path.basename(p) for p in glob.glob(os.path.join(dist, '*')))
        wanted = ['ferrowind-%s-windows-x64.zip' % version, 'ferrowind_%s_amd64.deb' % version]
        if made != wanted:
            faults.append('downloads %r, expected %r' % (made, wanted))
        for line in said.splitlines():
            if re.search(r'tests? passed|Test project |\[==========\]', line):
                faults.append('a test suite ran: %s' % line)
                break
    for fault in faults:
        print('FAULT: %s' % fault)
    print('script/package: %d faults' % len(faults))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
