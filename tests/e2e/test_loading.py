"""End-to-end cases of loading config.json and api-key.json, and of the
report meeting a standard output that cannot take it.

Every loading failure ends the run before any request, at a position of its
own for each of the five loading steps; the key of api-key.json replaces
whatever config.json gave.
"""

import os
import unittest

from cases import (ECHO_LINES, EMAIL, KEY, TYPICAL_CONFIG, TYPICAL_LINES, TYPICAL_REPORT, WorldCase,
                   config)

NOT_FOUND = "could not read the file:\n  kind: NotFound\n  message: No such file or directory\n  os error: 2"
MISSING = "a required value is missing"
GOOD_CONFIG = config()
GOOD_KEY = {"api_key": KEY}
UNREADABLE = "config.json without read permission"


def in_place_of_config(make):
    return lambda cwd: make(os.path.join(cwd, "config.json"))


def unreadable(path):
    with open(path, "w") as f:
        f.write("{}")
    os.chmod(path, 0)


class LoadingFailureTest(WorldCase):
    def test_each_failure_stops_before_any_request(self):
        # (name, step, config.json, api-key.json, prepare, message); None: no file.
        cases = [
            ("neither file", "config read", None, None, None, NOT_FOUND),
            ("config.json undecodable, api-key.json missing", "config decode", b'{\n  "zones": 5\n}', None, None,
             'Error("invalid type: integer `5`, expected a sequence", line: 2, column: 12)'),
            ("config.json a directory", "config read", None, GOOD_KEY, in_place_of_config(os.mkdir),
             "could not read the file:\n  kind: IsADirectory\n  message: Is a directory\n  os error: 21"),
            (UNREADABLE, "config read", None, GOOD_KEY, in_place_of_config(unreadable),
             "could not read the file:\n  kind: PermissionDenied\n  message: Permission denied\n  os error: 13"),
            ("config.json begins with a BOM", "config decode", b"\xef\xbb\xbf{}", GOOD_KEY, None,
             'Error("expected value", line: 1, column: 1)'),
            ("api-key.json missing", "key read", GOOD_CONFIG, None, None, NOT_FOUND),
            ("api-key.json not UTF-8", "key read", GOOD_CONFIG, b'{"api_key": "\xff"}', None,
             "could not read the file:\n  kind: InvalidData\n  message: stream did not contain valid UTF-8"),
            ("api-key.json 128 levels deep", "key decode", GOOD_CONFIG, b"[" * 128 + b"]" * 128, None,
             'Error("recursion limit exceeded", line: 1, column: 128)'),
            ("api-key.json a number", "key member", GOOD_CONFIG, b"5", None, MISSING),
            ("api-key.json an array", "key member", GOOD_CONFIG, [KEY], None, MISSING),
            ("api-key.json 127 levels deep", "key member", GOOD_CONFIG, b"[" * 127 + b"]" * 127, None, MISSING),
            ("no api_key", "key member", GOOD_CONFIG, {"key": KEY}, None, MISSING),
            ("api_key a number", "key member", GOOD_CONFIG, {"api_key": 5}, None, MISSING),
            ("api_key null", "key member", GOOD_CONFIG, {"api_key": None}, None, MISSING),
        ]
        positions = {}
        for name, step, config_file, key_file, prepare, message in cases:
            with self.subTest(name):
                if name == UNREADABLE and os.geteuid() == 0:
                    self.skipTest("root reads a file without read permission")
                result = self.world.run(config=config_file, api_key=key_file, prepare=prepare)
                self.assert_stopped(result, "zonekeeper: <at>: " + message + "\n", [])
                positions.setdefault(step, []).append(result.position())
        self.assertEqual(len(positions), 5)
        self.assert_positions(positions)


class KeyTest(WorldCase):
    def test_only_the_key_of_api_key_json_reaches_the_provider(self):
        cases = [
            ("extra members", {"api_key": KEY, "api_token_x": "t", "more": [{"deep": [None, 1.5]}]}, KEY),
            ("empty key", {"api_key": ""}, ""),
            ("api_key twice: the last counts", '{"api_key": "first", "api_key": "%s"}' % KEY, KEY),
        ]
        self.cf = self.fresh_provider(keys=[("", EMAIL)])
        for name, key_file, sent in cases:
            with self.subTest(name):
                self.add_typical_zone()
                result = self.zonekeeper(dict(TYPICAL_CONFIG, api_key="from-config"), api_key=key_file)
                self.assert_completed(result, TYPICAL_REPORT, TYPICAL_LINES)
                for request in result.requests[2:]:
                    self.assertEqual((request.header("x-auth-key"), request.header("x-auth-email")), (sent, EMAIL))
                    self.assertNotIn(b"from-config", request.head + request.body)


class StandardOutputTest(WorldCase):
    def test_report_meets_a_standard_output_that_cannot_take_it(self):
        def closed_pipe():
            read_end, write_end = os.pipe()
            os.close(read_end)
            return os.fdopen(write_end, "wb")

        # (name, standard output, status, diagnostic)
        cases = [
            ("not open at all", lambda: "closed", 0, ""),
            ("a pipe nobody reads", closed_pipe, 101, "zonekeeper: <at>: failed printing to stdout: Broken pipe\n"),
            ("a full device", lambda: open("/dev/full", "wb"), 101,
             "zonekeeper: <at>: failed printing to stdout: No space left on device\n"),
        ]
        positions = set()
        for name, make_stdout, status, diagnostic in cases:
            with self.subTest(name):
                stdout = make_stdout()
                try:
                    result = self.zonekeeper(GOOD_CONFIG, stdout=stdout)
                finally:
                    if stdout != "closed":
                        stdout.close()
                self.assertEqual((result.status, result.stdout, result.diagnostic()), (status, b"", diagnostic))
                self.assertEqual([r.line for r in result.requests], ECHO_LINES)
                positions.add(result.position())
        self.assertEqual(len(positions - {None}), 1)


if __name__ == "__main__":
    unittest.main()
