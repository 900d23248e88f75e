"""The bash completion offers exactly the options that --help lists, and
after each command line only those that zonekeeper takes with it, and the
directories after -C and --directory: every command line it leads to is one
that the binary does not refuse as a usage error (tried in an empty
directory, where a run stops before any request).

Usage: check_completion.py SOURCE_DIR BINARY"""

import os
import re
import sys
import tempfile

from packaging_util import Failures, run

ALL = ["--check", "--directory", "--dry-run", "--help", "--quiet", "--verbose", "--version"]
DIRECTORIES = ["conf", "config.d"]  # what the folder the words are completed in holds, besides a file
USAGE_ERROR = 64

# (the words after "zonekeeper", the last one being completed; the offers).
# Where "=" breaks words, bash gives --directory=x as "--directory", "=", "x".
CASES = [
    ([""], ALL),
    (["--"], ALL),
    (["--d"], ["--directory", "--dry-run"]),
    (["--ver"], ["--verbose", "--version"]),
    (["-"], ALL),
    (["--dry-run", ""], ["--directory", "--quiet", "--verbose"]),
    (["-v", ""], ["--directory", "--dry-run"]),
    (["--quiet", ""], ["--directory", "--dry-run"]),
    (["--verbose", "--d"], ["--directory", "--dry-run"]),
    (["--verbose", "--dry-run", ""], ["--directory"]),
    (["-q", "--dry-run", "-C", "conf", ""], []),
    (["--check", ""], ["--directory"]),
    (["--check", "--directory", "conf", ""], []),
    (["-C", "conf", ""], ["--check", "--dry-run", "--quiet", "--verbose"]),
    (["-Cconf", "--q"], ["--quiet"]),
    (["--directory", "=", "conf", "--check", ""], []),
    (["--directory=conf", "-v", ""], ["--dry-run"]),
    (["-C", ""], DIRECTORIES),
    (["--check", "--directory", "co"], DIRECTORIES),
    (["--directory", "="], DIRECTORIES),
    (["--directory", "=", "config"], ["config.d"]),
    (["-C", "conf", "-C", ""], []),
    (["-Cconf", "--directory", ""], []),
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


def command_line(words):
    """The arguments that `words` stand for: an option that takes a value
    has one, and the words that "=" broke are one again."""
    args = []
    for word in words:
        if args and args[-1].endswith("=") or word == "=" and args[-1:] == ["--directory"]:
            args[-1] += word
        else:
            args.append(word)
    if args and args[-1] in ("-C", "--directory"):
        args.append("conf")
    return args


def main():
    source_dir, binary = sys.argv[1:3]
    completion = os.path.abspath(os.path.join(source_dir, "packaging/zonekeeper.bash"))
    failures = Failures()
    _, usage, _ = run([binary, "--help"])
    failures.equal(ALL, sorted(set(re.findall(r"--[a-z-]+", usage))), "the long options of --help")
    with tempfile.TemporaryDirectory(prefix="zk-completion-") as empty, \
            tempfile.TemporaryDirectory(prefix="zk-completion-") as folder:
        for name in DIRECTORIES:
            os.mkdir(os.path.join(folder, name))
        open(os.path.join(folder, "config.json"), "w").close()
        for words, want in CASES:
            status, out, err = run(["bash", "--norc", "-c", BASH, "bash", completion, *words], cwd=folder)
            *offers, registration = out.splitlines() or [""]
            failures.equal((status, err, sorted(o for o in offers if o), registration),
                           (0, "", want, "complete -F _zonekeeper zonekeeper"), f"completing {words}")
            for offer in want:
                args = command_line([*words[:-1], offer])
                status, _, err = run([binary, *args], cwd=empty)
                failures.check(status != USAGE_ERROR, f"{args} is refused: {err}")
    failures.finish()


if __name__ == "__main__":
    main()
