"""Runs unittest cases as one ctest test, so that a skip shows as a skip.

    run_unittest.py NAME... [--except NAME...]

Each NAME is a module, a module.Class or a module.Class.test_method of the
working directory, as unittest names them. The cases of the names after
--except are left out, as a ctest test of their own runs them; each of these
names must name a case. The cases run as `python -m unittest -v` runs them;
then each skip gets a line `skipped: <case>: <reason>`, which scripts/test
shows, since ctest does not. Exits 1 when a case failed or none ran, 77
(ctest's SKIP_RETURN_CODE for these tests) when every case that ran passed
but one was skipped, else 0.
"""

import os
import sys
import unittest

SKIPPED = 77


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


def within(case, name):
    return case.id() == name or case.id().startswith(name + ".")


def main():
    args = sys.argv[1:]
    cut = args.index("--except") if "--except" in args else len(args)
    names, left_out = args[:cut], args[cut + 1:]
    sys.path.insert(0, os.getcwd())
    loaded = list(cases(unittest.defaultTestLoader.loadTestsFromNames(names)))
    unknown = [name for name in left_out if not any(within(case, name) for case in loaded)]
    if unknown:
        sys.exit(f"run_unittest: no case is named {', '.join(unknown)}")
    suite = unittest.TestSuite(c for c in loaded if not any(within(c, name) for name in left_out))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful() or result.testsRun == 0:
        sys.exit(1)
    for case, reason in result.skipped:
        print(f"skipped: {case.id()}: {reason}", file=sys.stderr)
    if result.skipped:
        sys.exit(SKIPPED)


if __name__ == "__main__":
    main()
