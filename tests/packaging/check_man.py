"""The man page formats without a warning and, rendered at 80 columns, fits
them and shows the program's outputs exactly: the ten-line report, the
lines of an unreachable echo service, and the usage error of an unknown
option. Every member named in the schemas is documented, OPTIONS
documents exactly the options that --help lists, and EXIT STATUS, --help and
the README's table give the same exit statuses in the same order.

Usage: check_man.py SOURCE_DIR BINARY"""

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
UNKNOWN_OPTION = ["--dry-rn"]  # and the diagnostic the page must show for it


def member_names(schema):
    names = set(schema.get("properties", {}))
    for sub in schema.get("$defs", {}).values():
        names |= member_names(sub)
    return names


def section(lines, title):
    """The rendered lines of section `title`, up to the next section."""
    start = lines.index(title) + 1
    ends = [i for i, line in enumerate(lines[start:], start) if re.fullmatch(r"[A-Z][A-Z ]*", line)]
    return lines[start:ends[0] if ends else len(lines)]


def tagged_options(lines):
    """The options that begin the paragraph tags of rendered lines."""
    found = set()
    for line in lines:
        if re.match(r" {7}-", line):
            for word in line.split():
                if not word.startswith("-"):
                    break
                found.add(word.rstrip(","))
    return found


def help_options(binary):
    _, usage, _ = run([binary, "--help"])
    return set(re.findall(r"(?<![\w-])--?[a-zA-Z][a-z-]*", usage))


def help_statuses(binary):
    _, usage, _ = run([binary, "--help"])
    block = usage.split("Exit statuses:\n", 1)[1].split("\n\n", 1)[0]
    return re.findall(r"^  (\d+) ", block, re.M)


def readme_statuses(source_dir):
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        table = f.read().split("## Exit statuses", 1)[1].split("\n\n", 2)[1]
    return re.findall(r"^\| (\d+) \|", table, re.M)


def man_statuses(lines):
    return re.findall(r"^ {7}(\d+) ", "\n".join(section(lines, "EXIT STATUS")), re.M)


def main():
    source_dir, binary = sys.argv[1:3]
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

    failures.equal(tagged_options(section(lines, "OPTIONS")), help_options(binary),
                   "options in OPTIONS against those of --help")
    statuses = man_statuses(lines)
    failures.equal(help_statuses(binary), statuses, "exit statuses of --help against EXIT STATUS")
    failures.equal(readme_statuses(source_dir), statuses, "exit statuses of the README against EXIT STATUS")
    failures.check(statuses == ["0", "1", "64", "75", "101"], f"EXIT STATUS lists {statuses}")
    _, _, unknown = run([binary, *UNKNOWN_OPTION])

    plain = "\n".join(line.strip() for line in lines)
    failures.check(unknown.strip() in plain, f"the rendered page lacks {unknown.strip()!r}")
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
