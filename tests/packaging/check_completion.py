"""The bash completion offers exactly the options that --help lists, and
after each command line only those that zonekeeper takes with it: every
command line it leads to is one that the binary does not refuse as a usage
error (tried in an empty directory, where a run stops before any request).

Usage: check_completion.py SOURCE_DIR BINARY"""

import os
import re
import sys
import tempfile

from packaging_util import Failures, run

ALL = ["--check", "--dry-run", "--help", "--verbose", "--version"]
USAGE_ERROR = 64

# (the words after "zonekeeper", the last one being completed; the offers)
CASES = [
    ([""], ALL),
    (["--"], ALL),
    (["--d"], ["--dry-run"]),
    (["--ver"], ["--verbose", "--version"]),
    (["-"], ALL),
    (["--dry-run", ""], ["--verbose"]),
    (["-v", ""], ["--dry-run"]),
    (["--verbose", "--d"], ["--dry-run"]),
    (["--verbose", "--dry-run", ""], []),
    (["--check", ""], []),
    (["--help", ""], []),
    (["--version", "--"], []),
    (["config.json", ""], []),
]

# Sources the completion, completes the words given as arguments, and
# prints the offers one a line, then what `complete -p` says of zonekeeper.
BASH = """
source "$1"; shift
COMP_WORDS=(zonekeeper "$@"); COMP_CWORD=$#
_zonekeeper
printf '%s\\n' "${COMPREPLY[@]}"
complete -p zonekeeper
"""


def main():
    source_dir, binary = sys.argv[1:3]
    completion = os.path.join(source_dir, "packaging/zonekeeper.bash")
    failures = Failures()
    _, usage, _ = run([binary, "--help"])
    failures.equal(ALL, sorted(set(re.findall(r"--[a-z-]+", usage))), "the long options of --help")
    with tempfile.TemporaryDirectory(prefix="zk-completion-") as empty:
        for words, want in CASES:
            status, out, err = run(["bash", "--norc", "-c", BASH, "bash", completion, *words])
            *offers, registration = out.splitlines() or [""]
            failures.equal((status, err, sorted(o for o in offers if o), registration),
                           (0, "", want, "complete -F _zonekeeper zonekeeper"), f"completing {words}")
            for offer in want:
                status, _, err = run([binary, *words[:-1], offer], cwd=empty)
                failures.check(status != USAGE_ERROR, f"{words[:-1] + [offer]} is refused: {err}")
    failures.finish()


if __name__ == "__main__":
    main()
