"""hardening-check (devscripts) finds the package's /usr/bin/zonekeeper built
as Debian builds: position independent, its stack protected, its relocations
read-only and bound at start. Fortified calls may be absent only because
none was needed ("only unprotected functions found"), which lintian's
override explains. Exits 77 (skipped) where hardening-check is missing.

Usage: check_hardening.py CPACK BUILD_DIR"""

import os
import shutil
import sys
import tempfile

from packaging_util import Failures, make_deb, run

SKIPPED = 77
# The verdicts wanted of each property.
WANTED = {
    "Position Independent Executable": {"yes"},
    "Stack protected": {"yes"},
    "Fortify Source functions": {"yes (some protected functions found)", "no, only unprotected functions found!"},
    "Read-only relocations": {"yes"},
    "Immediate binding": {"yes"},
}


def verdicts(report):
    """hardening-check's answer for each property it names."""
    found = {}
    for line in report.splitlines():
        name, colon, verdict = line.strip().partition(": ")
        if colon:
            found[name] = verdict
    return found


def main():
    cpack, build_dir = sys.argv[1:3]
    tool = shutil.which("hardening-check")
    if tool is None:
        print("skipped: hardening-check is not installed (devscripts)")
        sys.exit(SKIPPED)
    failures = Failures()
    with tempfile.TemporaryDirectory(prefix="zk-hardening-") as tmp:
        deb = make_deb(cpack, build_dir, tmp)
        root = os.path.join(tmp, "root")
        status, out, err = run(["dpkg-deb", "-x", deb, root])
        failures.equal((status, err), (0, ""), "dpkg-deb -x")
        status, out, err = run([tool, os.path.join(root, "usr/bin/zonekeeper")])
        found = verdicts(out)
        wrong = {name: found.get(name) for name, wanted in WANTED.items() if found.get(name) not in wanted}
        failures.equal(wrong, {}, f"the verdicts not wanted of\n{out}{err}")
    failures.finish()


if __name__ == "__main__":
    main()
