"""The man page formats without a warning and, rendered at 80 columns, fits
them and shows the program's outputs exactly: the ten-line report and the
lines of an unreachable echo service. Every member named in the schemas is
documented.

Usage: check_man.py SOURCE_DIR"""

import json
import os
import re
import sys

from packaging_util import Failures, run

REPORT = """\
++++A Records+++
1 created
0 updated
3 unchanged
0 errors
++AAAA Records++
0 created
2 updated
1 unchanged
1 errors"""

ECHO_LINES = ("Could not fetch IP4, quitting", "Could not fetch IP6, quitting")


def member_names(schema):
    names = set(schema.get("properties", {}))
    for sub in schema.get("$defs", {}).values():
        names |= member_names(sub)
    return names


def main():
    source_dir = sys.argv[1]
    page = os.path.join(source_dir, "docs/zonekeeper.1")
    failures = Failures()

    status, out, err = run(["groff", "-man", "-ww", "-z", page])
    failures.equal((status, out + err), (0, ""), "groff -man -ww -z")

    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    status, out, err = run(["man", "--warnings", "-l", page], env=env)
    failures.equal((status, err), (0, ""), "man -l: status and warnings")
    text = re.sub(".\b", "", out)  # overstrikes that make bold and underline
    lines = [line.expandtabs().rstrip() for line in text.splitlines()]
    wide = [line for line in lines if len(line) > 80]
    failures.equal(wide, [], "rendered lines wider than 80 columns")

    plain = "\n".join(line.strip() for line in lines)
    failures.check(REPORT in plain, "the rendered page lacks the ten-line report")
    for line in ECHO_LINES:
        failures.check(line in plain, f"the rendered page lacks {line!r}")
    words = set(re.findall(r"[a-z_0-9]+", plain))
    for name in ("config", "api-key"):
        with open(os.path.join(source_dir, f"schema/{name}.schema.json"), encoding="utf-8") as f:
            missing = sorted(member_names(json.load(f)) - words)
        failures.equal(missing, [], f"members of {name}.json not in the man page")
    failures.finish()


if __name__ == "__main__":
    main()
