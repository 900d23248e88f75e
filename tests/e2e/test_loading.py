"""End-to-end cases of loading config.json and api-key.json, of the warning
for a key that every user may read, and of the report meeting a standard
output that cannot take it, or not at once.

Every loading failure ends the run before any request, at a position of its
own for each of the six loading steps; only regular files of up to 16 MiB
are read; the credentials of api-key.json replace whatever config.json gave.
"""

import os
import threading
import time
import unittest
from typing import NamedTuple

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


class Stop(NamedTuple):
    """A loading failure: what the files are, and the step that stops the run."""
    name: str
    step: str                  # each of the six loading steps stops at a position of its own
    message: str               # what the stop says after "zonekeeper: "
    config_file: object = None  # config.json as World.run takes it; None: no file
    key_file: object = None    # api-key.json, likewise
    prepare: object = None     # makes what stands in the run's folder in place of a file
    not_as_root: bool = False  # root would read what the case makes unreadable


class LoadingFailureTest(WorldCase):
    def test_each_failure_stops_before_any_request(self):
        cases = [
            Stop("neither file", step="config read", message=NOT_FOUND),
            Stop("config.json undecodable, api-key.json missing", step="config decode",
                 config_file=b'{\n  "zones": 5\n}',
                 message='Error("invalid type: integer `5`, expected a sequence", line: 2, column: 12)'),
            Stop("config.json a directory", step="config read", key_file=GOOD_KEY, prepare=in_place_of_config(os.mkdir),
                 message="could not read the file:\n  kind: IsADirectory\n  message: Is a directory\n  os error: 21"),
            Stop("config.json without read permission", step="config read", key_file=GOOD_KEY,
                 prepare=in_place_of_config(unreadable), not_as_root=True,
                 message="could not read the file:\n  kind: PermissionDenied\n  message: Permission denied\n"
                         "  os error: 13"),
            Stop("config.json begins with a BOM", step="config decode", config_file=b"\xef\xbb\xbf{}",
                 key_file=GOOD_KEY, message='Error("expected value", line: 1, column: 1)'),
            # Opening a FIFO that no one writes to would wait for a writer.
            Stop("config.json a FIFO without a writer", step="config read", key_file=GOOD_KEY,
                 prepare=in_place_of_config(os.mkfifo), message=NOT_REGULAR),
            Stop("config.json a link to /dev/zero", step="config read", key_file=GOOD_KEY,
                 prepare=in_place_of_config(link_to("/dev/zero")), message=NOT_REGULAR),
            Stop("config.json of 16 MiB and a byte", step="config read", key_file=GOOD_KEY,
                 prepare=in_place_of_config(sparse(MAX_FILE + 1)), message=TOO_LARGE),
            Stop("config.json of 16 MiB is read whole", step="config decode", config_file=b" " * MAX_FILE,
                 key_file=GOOD_KEY, message=f'Error("EOF while parsing a value", line: 1, column: {MAX_FILE})'),
            Stop("ipv6_interface empty, a host wants AAAA", step="config check",
                 config_file=config(*WANTS_AAAA, ipv6_interface=""), key_file=GOOD_KEY, message=NO_INTERFACE),
            Stop("ipv6_interface white space only", step="config check",
                 config_file=config(*WANTS_AAAA, ipv6_interface=" \t\n\u3000"), key_file=GOOD_KEY,
                 message=NO_INTERFACE),
            Stop("api-key.json missing", step="key read", config_file=GOOD_CONFIG, message=NOT_FOUND),
            Stop("api-key.json not UTF-8", step="key read", config_file=GOOD_CONFIG,
                 key_file=b'{"api_key": "\xff"}', message="could not read the file:\n  kind: InvalidData\n"
                                                        "  message: stream did not contain valid UTF-8"),
            Stop("api-key.json a FIFO without a writer", step="key read", config_file=GOOD_CONFIG,
                 prepare=in_place_of("api-key.json", os.mkfifo), message=NOT_REGULAR),
            Stop("api-key.json a link to /dev/null", step="key read", config_file=GOOD_CONFIG,
                 prepare=in_place_of("api-key.json", link_to("/dev/null")), message=NOT_REGULAR),
            Stop("api-key.json of 16 MiB and a byte", step="key read", config_file=GOOD_CONFIG,
                 prepare=in_place_of("api-key.json", sparse(MAX_FILE + 1)), message=TOO_LARGE),
            Stop("api-key.json of 16 MiB is read whole", step="key decode", config_file=GOOD_CONFIG,
                 key_file=('{"api_key": "%s"' % KEY).ljust(MAX_FILE),
                 message=f'Error("EOF while parsing an object", line: 1, column: {MAX_FILE})'),
            Stop("api-key.json 128 levels deep", step="key decode", config_file=GOOD_CONFIG,
                 key_file=b"[" * 128 + b"]" * 128, message='Error("recursion limit exceeded", line: 1, column: 128)'),
            Stop("api-key.json a number", step="key member", config_file=GOOD_CONFIG, key_file=b"5", message=MISSING),
            Stop("api-key.json an array", step="key member", config_file=GOOD_CONFIG, key_file=[KEY], message=MISSING),
            Stop("api-key.json 127 levels deep", step="key member", config_file=GOOD_CONFIG,
                 key_file=b"[" * 127 + b"]" * 127, message=MISSING),
            Stop("no api_key", step="key member", config_file=GOOD_CONFIG, key_file={"key": KEY}, message=MISSING),
            Stop("api_key a number", step="key member", config_file=GOOD_CONFIG, key_file={"api_key": 5},
                 message=MISSING),
            Stop("api_key null", step="key member", config_file=GOOD_CONFIG, key_file={"api_key": None},
                 message=MISSING),
            # Falling back to the key would use what the token was meant to replace.
            Stop("api_token null", step="key member", config_file=GOOD_CONFIG,
                 key_file={"api_key": KEY, "api_token": None}, message=TOKEN_TYPE),
            Stop("api_token a number", step="key member", config_file=GOOD_CONFIG, key_file={"api_token": 5},
                 message=TOKEN_TYPE),
            Stop("api_token an array", step="key member", config_file=GOOD_CONFIG,
                 key_file={"api_key": KEY, "api_token": [TOKEN]}, message=TOKEN_TYPE),
            Stop("api_token twice, the last no string", step="key member", config_file=GOOD_CONFIG,
                 key_file='{"api_token": "%s", "api_token": 5}' % TOKEN, message=TOKEN_TYPE),
        ]
        positions = {}
        for case in cases:
            with self.subTest(case.name):
                if case.not_as_root and os.geteuid() == 0:
                    self.skipTest("root reads a file without read permission")
                # Loading never waits, not even for a FIFO's writer.
                result = self.world.run(config=case.config_file, api_key=case.key_file, prepare=case.prepare,
                                        timeout=20)
                self.assert_stopped(result, "zonekeeper: " + case.message + "\n", [])
                positions.setdefault(case.step, []).append(result.position())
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


def key_warning(may, mode):
    return (f"zonekeeper: api-key.json can be {may} by every user of this machine (mode {mode}): "
            "chmod o-rw api-key.json\n")


class KeyModeTest(WorldCase):
    def test_a_key_open_to_every_user_draws_a_warning_and_the_run_goes_on(self):
        # (mode of api-key.json, the whole of standard error)
        cases = [
            (0o644, key_warning("read", "0644")),
            (0o666, key_warning("read and written", "0666")),
            (0o604, key_warning("read", "0604")),
            (0o640, ""),
            (0o600, ""),
        ]
        for mode, warning in cases:
            with self.subTest(oct(mode)):
                self.add_typical_zone()
                result = self.zonekeeper(TYPICAL_CONFIG, prepare=in_place_of("api-key.json", mode_of(mode)))
                self.assert_completed(result, TYPICAL_REPORT, TYPICAL_LINES, warning)

    def test_check_warns_as_a_run_does(self):
        result = self.zonekeeper(GOOD_CONFIG, args=["--check"], prepare=in_place_of("api-key.json", mode_of(0o666)))
        self.assertEqual((result.status, result.stdout, result.stderr),
                         (0, b"zone example.com 1 host\n", key_warning("read and written", "0666").encode()))
        self.assertEqual(result.requests, [])


def mode_of(mode):
    return lambda path: os.chmod(path, mode)


class StandardOutputTest(WorldCase):
    def test_report_meets_a_standard_output_that_cannot_take_it(self):
        def closed_pipe():
            read_end, write_end = os.pipe()
            os.close(read_end)
            return os.fdopen(write_end, "wb")

        # (name, standard output, status, diagnostic)
        cases = [
            ("not open at all", lambda: "closed", 0, ""),
            ("a pipe nobody reads", closed_pipe, 101, "zonekeeper: failed printing to stdout: Broken pipe\n"),
            ("a full device", lambda: open("/dev/full", "wb"), 101,
             "zonekeeper: failed printing to stdout: No space left on device\n"),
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

    def test_a_full_standard_output_is_waited_for(self):
        self.add_typical_zone()
        pipe = FullPipe()
        pipe.read_when(self.after_requests(len(TYPICAL_LINES)))
        result = self.zonekeeper(TYPICAL_CONFIG, stdout=pipe.write_end)
        self.assertEqual(pipe.close(), pipe.filler + TYPICAL_REPORT)
        self.assert_completed(result, b"", TYPICAL_LINES)

    def test_a_standard_output_full_for_ten_seconds_stops_the_run(self):
        pipe = FullPipe()
        result = self.zonekeeper(TYPICAL_CONFIG, stdout=pipe.write_end, args=["--check"])
        pipe.read_when(lambda: None)
        self.assertEqual(pipe.close(), pipe.filler)
        self.assert_stopped(result, "zonekeeper: failed printing to stdout: still full after 10 seconds\n", [])
        self.assertGreaterEqual(result.seconds, 10)

    def after_requests(self, count):
        """Returns a wait until the world has seen `count` more requests and a
        second has passed since, by when the run has printed, or tried to."""
        last = len(self.world.requests) + count

        def wait():
            deadline = time.monotonic() + 60
            while len(self.world.requests) < last and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(1)
        return wait


class FullPipe:
    """A pipe whose writing end is non-blocking and already full, so that a
    run's first write to it finds no room; `filler` is what it holds."""

    def __init__(self):
        self.read_end, self.write_end = os.pipe()
        os.set_blocking(self.write_end, False)
        self.filler = b""
        block = b"f" * 4096
        try:
            while True:
                self.filler += block[:os.write(self.write_end, block)]
        except BlockingIOError:
            pass
        self._read = []
        self._reader = None

    def read_when(self, ready):
        """Reads all the pipe will give, on a thread, once `ready()` returns."""
        def read():
            ready()
            while chunk := os.read(self.read_end, 65536):
                self._read.append(chunk)
        self._reader = threading.Thread(target=read, daemon=True)
        self._reader.start()

    def close(self):
        """Closes the writing end and returns all that was read."""
        os.close(self.write_end)
        self._reader.join()
        os.close(self.read_end)
        return b"".join(self._read)


if __name__ == "__main__":
    unittest.main()
