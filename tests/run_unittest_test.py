"""run_unittest.py's exit status and skip lines, for a small module of cases
that pass, skip, skip in a subtest and fail, run from a directory of its own."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_unittest.py")
MODULE = textwrap.dedent("""\
    import unittest

    class Passing(unittest.TestCase):
        def test_passes(self):
            pass

    class Skipping(unittest.TestCase):
        def test_skips(self):
            self.skipTest("no device here")

        def test_skips_one_subtest(self):
            for name in ("runs", "skips"):
                with self.subTest(name):
                    if name == "skips":
                        self.skipTest("not as root")

    class Failing(unittest.TestCase):
        def test_fails(self):
            self.fail("wrong")
    """)


class RunnerTest(unittest.TestCase):
    def test_exit_status_and_skip_lines(self):
        skip = "skipped: m.Skipping.test_skips: no device here"
        subtest_skip = "skipped: m.Skipping.test_skips_one_subtest [skips]: not as root"
        cases = [
            (["m.Passing"], 0, []),
            (["m.Passing", "m.Skipping.test_skips"], 77, [skip]),
            (["m.Skipping.test_skips_one_subtest"], 77, [subtest_skip]),
            (["m", "--except", "m.Failing"], 77, [skip, subtest_skip]),
            (["m", "--except", "m.Failing", "m.Skipping"], 0, []),
            (["m.Skipping", "m.Failing"], 1, []),
            (["m.Passing", "--except", "m.Passing"], 1, []),
            (["m", "--except", "m.Missing"], 1, ["run_unittest: no case is named m.Missing"]),
        ]
        with tempfile.TemporaryDirectory(prefix="zk-runner-") as folder:
            with open(os.path.join(folder, "m.py"), "w") as f:
                f.write(MODULE)
            for args, status, lines in cases:
                with self.subTest(" ".join(args)):
                    done = subprocess.run([sys.executable, RUNNER, *args], cwd=folder, capture_output=True,
                                          text=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
                    self.assertEqual(done.returncode, status, done.stderr)
                    said = [line for line in done.stderr.splitlines() if line.startswith(("skipped: ", "run_"))]
                    self.assertEqual(said, lines)


if __name__ == "__main__":
    unittest.main()
