"""lintian finds nothing wrong with the package that cpack makes: no error,
no warning and no note of missing hardening or of a section that stripping
should have dropped, but those that packaging/lintian-overrides overrides,
each after a one-line comment giving its reason, and no override that
matches nothing any more. Exits 77 (skipped) where lintian is missing.

Usage: check_lintian.py CPACK BUILD_DIR SOURCE_DIR"""

import os
import re
import shutil
import sys
import tempfile

from packaging_util import Failures, make_deb, run

SKIPPED = 77
# Informational tags that still fail the package: the overrides are wrong,
# the binary lacks a hardening Debian builds with, or it keeps a section
# that Debian strips.
FAILING_NOTES = re.compile(r"(unused|mismatched|malformed)-override|hardening-.*|binary-has-unneeded-section")


def unexplained_overrides(source_dir):
    """Override lines of packaging/lintian-overrides not right after a comment line."""
    with open(os.path.join(source_dir, "packaging/lintian-overrides"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    return [line for before, line in zip([""] + lines, lines)
            if not line.startswith("#") and not before.startswith("#")]


def findings(output):
    """The lines of lintian's output that fail the package."""
    found = []
    for line in output.splitlines():
        tag = re.match(r"([EWI]): zonekeeper: (\S+)", line)
        if tag and (tag.group(1) in "EW" or FAILING_NOTES.fullmatch(tag.group(2))):
            found.append(line)
    return found


def main():
    cpack, build_dir, source_dir = sys.argv[1:4]
    lintian = shutil.which("lintian")
    if lintian is None:
        print("skipped: lintian is not installed")
        sys.exit(SKIPPED)
    failures = Failures()
    failures.equal(unexplained_overrides(source_dir), [], "overrides without a reason")
    with tempfile.TemporaryDirectory(prefix="zk-lintian-") as out_dir:
        deb = make_deb(cpack, build_dir, out_dir)
        status, out, err = run([lintian, "--fail-on", "error,warning", "--display-info",
                                "--tag-display-limit", "0", deb])
        failures.equal(findings(out), [], "lintian's errors, warnings and override problems")
        failures.check(status == 0, f"lintian exited {status}:\n{out}{err}")
    failures.finish()


if __name__ == "__main__":
    main()
