"""End-to-end cases of loading config.json and api-key.json, and of the
report meeting a standard output that cannot take it.

Every loading failure ends the run before any request, at a position of its
own for each of the six loading steps; only regular files of up to 16 MiB
are read; the credentials of api-key.json replace whatever config.json gave.
"""

import os
import unittest

from cases import (EMAIL, KEY, TOKEN, TYPICAL_CONFIG, TYPICAL_LINES, TYPICAL_REPORT, WorldCase, config, host,
                   zone)

NOT_FOUND = "could not read the file:\n  kind: NotFound\n  message: No such file or directory\n  os error: 2"
NOT_REGULAR = "could not read the file:\n  kind: InvalidInput\n  message: not a regular file"
TOO_LARGE = "could not read the file:\n  kind: FileTooLarge\n  message: the file holds more than 16 MiB"
MISSING = "a required value is missing"
TOKEN_TYPE = "the api_token of api-key.json is not a string"
MAX_FILE = 16 << 20
# A run that got past loading would ask the IPv4 echo endpoint at once.
GOOD_CONFIG = config(zone("z1", host("h.example.com")))
GOOD_KEY = {"api_key": KEY}
UNREADABLE = "config.json without read permission"
# The first host that wants AAAA, in file order, is named.
WANTS_AAAA = [zone("z1", host("a.example.com")),
              zone("z2", host("b.example.com", type4=False), host('say"hi.example.com', type6=True, interface="1::"),
                   host("c.example.com", type6=True))]
NO_INTERFACE = 'ipv6_interface is empty, but the host "say\\"hi.example.com" wants an AAAA record'


def in_place_of(name, make):
    return lambda cwd: make(os.path.join(cwd, name))


def in_place_of_config(make):
    return in_place_of("config.json", make)


def sparse(size):
    def make(path):
        with open(path, "wb") as f:
            f.truncate(size)
    return make


def link_to(target):
    return lambda path: os.symlink(target, path)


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
            # Opening a FIFO that no one writes to would wait for a writer.
            ("config.json a FIFO without a writer", "config read", None, GOOD_KEY, in_place_of_config(os.mkfifo),
             NOT_REGULAR),
            ("config.json a link to /dev/zero", "config read", None, GOOD_KEY,
             in_place_of_config(link_to("/dev/zero")), NOT_REGULAR),
            ("config.json of 16 MiB and a byte", "config read", None, GOOD_KEY,
             in_place_of_config(sparse(MAX_FILE + 1)), TOO_LARGE),
            ("config.json of 16 MiB is read whole", "config decode", b" " * MAX_FILE, GOOD_KEY, None,
             f'Error("EOF while parsing a value", line: 1, column: {MAX_FILE})'),
            ("ipv6_interface empty, a host wants AAAA", "config check", config(*WANTS_AAAA, ipv6_interface=""),
             GOOD_KEY, None, NO_INTERFACE),
            ("ipv6_interface white space only", "config check",
             config(*WANTS_AAAA, ipv6_interface=" \t\n\u3000"), GOOD_KEY, None, NO_INTERFACE),
            ("api-key.json missing", "key read", GOOD_CONFIG, None, None, NOT_FOUND),
            ("api-key.json not UTF-8", "key read", GOOD_CONFIG, b'{"api_key": "\xff"}', None,
             "could not read the file:\n  kind: InvalidData\n  message: stream did not contain valid UTF-8"),
            ("api-key.json a FIFO without a writer", "key read", GOOD_CONFIG, None,
             in_place_of("api-key.json", os.mkfifo), NOT_REGULAR),
            ("api-key.json a link to /dev/null", "key read", GOOD_CONFIG, None,
             in_place_of("api-key.json", link_to("/dev/null")), NOT_REGULAR),
            ("api-key.json of 16 MiB and a byte", "key read", GOOD_CONFIG, None,
             in_place_of("api-key.json", sparse(MAX_FILE + 1)), TOO_LARGE),
            ("api-key.json of 16 MiB is read whole", "key decode", GOOD_CONFIG,
             ('{"api_key": "%s"' % KEY).ljust(MAX_FILE), None,
             f'Error("EOF while parsing an object", line: 1, column: {MAX_FILE})'),
            ("api-key.json 128 levels deep", "key decode", GOOD_CONFIG, b"[" * 128 + b"]" * 128, None,
             'Error("recursion limit exceeded", line: 1, column: 128)'),
            ("api-key.json a number", "key member", GOOD_CONFIG, b"5", None, MISSING),
            ("api-key.json an array", "key member", GOOD_CONFIG, [KEY], None, MISSING),
            ("api-key.json 127 levels deep", "key member", GOOD_CONFIG, b"[" * 127 + b"]" * 127, None, MISSING),
            ("no api_key", "key member", GOOD_CONFIG, {"key": KEY}, None, MISSING),
            ("api_key a number", "key member", GOOD_CONFIG, {"api_key": 5}, None, MISSING),
            ("api_key null", "key member", GOOD_CONFIG, {"api_key": None}, None, MISSING),
            # Falling back to the key would use what the token was meant to replace.
            ("api_token null", "key member", GOOD_CONFIG, {"api_key": KEY, "api_token": None}, None, TOKEN_TYPE),
            ("api_token a number", "key member", GOOD_CONFIG, {"api_token": 5}, None, TOKEN_TYPE),
            ("api_token an array", "key member", GOOD_CONFIG, {"api_key": KEY, "api_token": [TOKEN]}, None,
             TOKEN_TYPE),
            ("api_token twice, the last no string", "key member", GOOD_CONFIG,
             '{"api_token": "%s", "api_token": 5}' % TOKEN, None, TOKEN_TYPE),
        ]
        positions = {}
        for name, step, config_file, key_file, prepare, message in cases:
            with self.subTest(name):
                if name == UNREADABLE and os.geteuid() == 0:
                    self.skipTest("root reads a file without read permission")
                # Loading never waits, not even for a FIFO's writer.
                result = self.world.run(config=config_file, api_key=key_file, prepare=prepare, timeout=20)
                self.assert_stopped(result, "zonekeeper: <at>: " + message + "\n", [])
                positions.setdefault(step, []).append(result.position())
        self.assertEqual(len(positions), 6)
        self.assert_positions(positions)


def credentials(request):
    return [(n.lower(), v) for n, v in request.headers if n.lower() in ("authorization", "x-auth-key", "x-auth-email")]


class KeyTest(WorldCase):
    def test_only_the_credentials_of_api_key_json_reach_the_provider(self):
        def key(sent):
            return [("x-auth-key", sent), ("x-auth-email", EMAIL)]
        cases = [
            ("extra members", {"api_key": KEY, "api_token_x": "t", "more": [{"deep": [None, 1.5]}]}, key(KEY)),
            ("empty key", {"api_key": ""}, key("")),
            ("api_key twice: the last counts", '{"api_key": "first", "api_key": "%s"}' % KEY, key(KEY)),
            ("api_token twice: the last counts", '{"api_token": null, "api_token": "%s"}' % TOKEN,
             [("authorization", "Bearer " + TOKEN)]),
        ]
        self.cf = self.fresh_provider(keys=[("", EMAIL)])
        for name, key_file, sent in cases:
            with self.subTest(name):
                self.add_typical_zone()
                result = self.zonekeeper(dict(TYPICAL_CONFIG, api_key="from-config"), api_key=key_file)
                self.assert_completed(result, TYPICAL_REPORT, TYPICAL_LINES)
                for request in result.requests[2:]:
                    self.assertEqual(credentials(request), sent)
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
                    result = self.zonekeeper(config(), stdout=stdout)
                finally:
                    if stdout != "closed":
                        stdout.close()
                self.assertEqual((result.status, result.stdout, result.diagnostic()), (status, b"", diagnostic))
                self.assertEqual(result.requests, [])
                positions.add(result.position())
        self.assertEqual(len(positions - {None}), 1)


if __name__ == "__main__":
    unittest.main()
