"""packaging/copyright, which the package installs as its copyright file, is
in Debian's machine-readable format (DEP-5) and grants every file of the
project the terms of LICENSE, under the holder that LICENSE names.

Usage: check_copyright.py SOURCE_DIR"""

import os
import re
import sys

from packaging_util import Failures

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def paragraphs(text):
    """The paragraphs of a deb822 text, each {field: value}; a continued
    value keeps its continuation lines."""
    found = []
    for block in text.strip("\n").split("\n\n"):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith(" ") and name:
                fields[name] += "\n" + line
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        found.append(fields)
    return found


def unfolded(value):
    """A License field's text below its first line, as plain paragraphs."""
    lines = [line[1:] for line in value.split("\n")[1:]]
    return "\n".join("" if line == "." else line for line in lines)


def main():
    source_dir = sys.argv[1]
    failures = Failures()
    with open(os.path.join(source_dir, "packaging/copyright"), encoding="utf-8") as f:
        header, *rest = paragraphs(f.read())
    with open(os.path.join(source_dir, "LICENSE"), encoding="utf-8") as f:
        title, notice, terms = f.read().split("\n\n", 2)
    failures.equal((header.get("Format"), header.get("Upstream-Name")), (FORMAT, "zonekeeper"),
                   "the header paragraph")
    files = [p for p in rest if "Files" in p]
    failures.equal([(p["Files"], p.get("Copyright"), p.get("License")) for p in files],
                   [("*", re.sub(r"^Copyright \(c\) ", "", notice), "Expat")],
                   "the Files paragraphs against LICENSE's notice")
    licenses = [p["License"] for p in rest if "Files" not in p]
    failures.equal([(value.split("\n")[0], unfolded(value)) for value in licenses],
                   [("Expat", terms.rstrip("\n"))], "the License paragraphs against LICENSE's terms")
    failures.equal(title, "MIT License", "LICENSE's title")
    failures.finish()


if __name__ == "__main__":
    main()
