"""End-to-end cases of loading config.json and api-key.json, from the
working directory or from -C DIR, of the warning for a key that every user
may reach, and of the report meeting a standard output that cannot take
it, or not at once.

Every loading failure ends the run before any request, at a position of its
own for each of the six loading steps, and names the file by its full path;
only regular files of up to 16 MiB are read; the credentials of
api-key.json replace whatever config.json gave.
"""

import json
import os
import shlex
import shutil
import tempfile
import threading
import time
import unittest
from typing import NamedTuple

from cases import (EMAIL, KEY, TOKEN, TYPICAL_CONFIG, TYPICAL_LINES, TYPICAL_REPORT, ZONE_ID, Folder, WorldCase,
                   config, host, zone)

# In the messages below, <dir> stands for the run's folder, as the binary names it.
WHERE = " (the files are read from the working directory or from -C DIR; the service reads /etc/zonekeeper)"


def cannot_read(name, why):
    return f"cannot read <dir>/{name}: {why}"


CONFIG_NOT_FOUND = cannot_read("config.json", "No such file or directory" + WHERE)
KEY_NOT_FOUND = cannot_read("api-key.json", "No such file or directory" + WHERE)
MISSING = "<dir>/api-key.json: a required value is missing: a string api_token or api_key"
TOKEN_TYPE = "<dir>/api-key.json: api_token is not a string"
NOT_REGULAR = "not a regular file"
TOO_LARGE = "the file holds more than 16 MiB"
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


NOBODY = 65534


def other_user_binary(test):
    """What runs the binary as a user that permissions hold back: the binary
    itself, or, when the tests run as root, a script in a folder of its own
    that runs it as nobody. Skips the test where that cannot be done."""
    binary = os.path.abspath(os.environ["ZONEKEEPER_BIN"])
    if os.geteuid() != 0:
        return binary
    if not shutil.which("setpriv"):
        test.skipTest("needs setpriv (util-linux) to run the binary as nobody")
    if closed_above(binary):
        test.skipTest(f"nobody may not search {closed_above(binary)}, above the binary")
    folder = tempfile.mkdtemp(prefix="zk-nobody-")
    test.addCleanup(shutil.rmtree, folder)
    os.chmod(folder, 0o755)
    path = os.path.join(folder, "zonekeeper")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nexec setpriv --reuid {NOBODY} --regid {NOBODY} --clear-groups "
                f'{shlex.quote(binary)} "$@"\n')
    os.chmod(path, 0o755)
    return path


def open_to_others(then=None):
    """A `prepare` that lets others enter the run's folder and read its files, then does what `then` does."""
    def prepare(cwd):
        if closed_above(cwd):
            raise unittest.SkipTest(f"others may not search {closed_above(cwd)}, above the runs' folders")
        os.chmod(cwd, 0o755)
        for name in os.listdir(cwd):
            os.chmod(os.path.join(cwd, name), 0o644)
        if then:
            then(cwd)
    return prepare


def unreadable(path):
    with open(path, "w") as f:
        f.write("{}")
    os.chmod(path, 0)


class Stop(NamedTuple):
    """A loading failure: what the files are, and the step that stops the run."""
    name: str
    step: str                  # each of the six loading steps stops at a position of its own
    message: str               # what the stop says after "zonekeeper: "; <dir>: the run's folder
    config_file: object = None  # config.json as World.run takes it; None: no file
    key_file: object = None    # api-key.json, likewise
    prepare: object = None     # makes what stands in the run's folder in place of a file
    other_user: bool = False   # run by a user that permissions hold back, which root is not


class LoadingFailureTest(WorldCase):
    def test_each_failure_stops_before_any_request(self):
        cases = [
            Stop("neither file", step="config read", message=CONFIG_NOT_FOUND),
            Stop("config.json undecodable, api-key.json missing", step="config decode",
                 config_file=b'{\n  "zones": 5\n}',
                 message='<dir>/config.json: Error("invalid type: integer `5`, expected a sequence", line: 2, '
                         'column: 12)'),
            Stop("config.json a directory", step="config read", key_file=GOOD_KEY, prepare=in_place_of_config(os.mkdir),
                 message=cannot_read("config.json", "Is a directory" + WHERE)),
            Stop("config.json without read permission", step="config read", key_file=GOOD_KEY,
                 prepare=in_place_of_config(unreadable), other_user=True,
                 message=cannot_read("config.json", "Permission denied" + WHERE)),
            Stop("config.json begins with a BOM", step="config decode", config_file=b"\xef\xbb\xbf{}",
                 key_file=GOOD_KEY, message='<dir>/config.json: Error("expected value", line: 1, column: 1)'),
            Stop("config.json a trailing comma", step="config decode", config_file=b'{"zones": [],\n}',
                 key_file=GOOD_KEY, message='<dir>/config.json: Error("trailing comma", line: 2, column: 1)'),
            # Opening a FIFO that no one writes to would wait for a writer.
            Stop("config.json a FIFO without a writer", step="config read", key_file=GOOD_KEY,
                 prepare=in_place_of_config(os.mkfifo), message=cannot_read("config.json", NOT_REGULAR)),
            Stop("config.json a link to /dev/zero", step="config read", key_file=GOOD_KEY,
                 prepare=in_place_of_config(link_to("/dev/zero")), message=cannot_read("config.json", NOT_REGULAR)),
            Stop("config.json a link to nothing", step="config read", key_file=GOOD_KEY,
                 prepare=in_place_of_config(link_to("gone.json")), message=CONFIG_NOT_FOUND),
            Stop("config.json of 16 MiB and a byte", step="config read", key_file=GOOD_KEY,
                 prepare=in_place_of_config(sparse(MAX_FILE + 1)), message=cannot_read("config.json", TOO_LARGE)),
            Stop("config.json of 16 MiB is read whole", step="config decode", config_file=b" " * MAX_FILE,
                 key_file=GOOD_KEY,
                 message=f'<dir>/config.json: Error("EOF while parsing a value", line: 1, column: {MAX_FILE})'),
            Stop("ipv6_interface empty, a host wants AAAA", step="config check",
                 config_file=config(*WANTS_AAAA, ipv6_interface=""), key_file=GOOD_KEY, message=NO_INTERFACE),
            Stop("ipv6_interface white space only", step="config check",
                 config_file=config(*WANTS_AAAA, ipv6_interface=" \t\n\u3000"), key_file=GOOD_KEY,
                 message=NO_INTERFACE),
            Stop("api-key.json missing", step="key read", config_file=GOOD_CONFIG, message=KEY_NOT_FOUND),
            Stop("api-key.json without read permission", step="key read", config_file=GOOD_CONFIG,
                 prepare=in_place_of("api-key.json", unreadable), other_user=True,
                 message=cannot_read("api-key.json", "Permission denied" + WHERE)),
            Stop("api-key.json not UTF-8", step="key read", config_file=GOOD_CONFIG,
                 key_file=b'{"api_key": "\xff"}',
                 message=cannot_read("api-key.json", "stream did not contain valid UTF-8")),
            Stop("api-key.json a FIFO without a writer", step="key read", config_file=GOOD_CONFIG,
                 prepare=in_place_of("api-key.json", os.mkfifo), message=cannot_read("api-key.json", NOT_REGULAR)),
            Stop("api-key.json a link to /dev/null", step="key read", config_file=GOOD_CONFIG,
                 prepare=in_place_of("api-key.json", link_to("/dev/null")),
                 message=cannot_read("api-key.json", NOT_REGULAR)),
            Stop("api-key.json of 16 MiB and a byte", step="key read", config_file=GOOD_CONFIG,
                 prepare=in_place_of("api-key.json", sparse(MAX_FILE + 1)),
                 message=cannot_read("api-key.json", TOO_LARGE)),
            Stop("api-key.json of 16 MiB is read whole", step="key decode", config_file=GOOD_CONFIG,
                 key_file=('{"api_key": "%s"' % KEY).ljust(MAX_FILE),
                 message=f'<dir>/api-key.json: Error("EOF while parsing an object", line: 1, column: {MAX_FILE})'),
            Stop("api-key.json 128 levels deep", step="key decode", config_file=GOOD_CONFIG,
                 key_file=b"[" * 128 + b"]" * 128,
                 message='<dir>/api-key.json: Error("recursion limit exceeded", line: 1, column: 128)'),
            Stop("api-key.json a trailing comma", step="key decode", config_file=GOOD_CONFIG,
                 key_file=b'{"api_token": "t",\n}',
                 message='<dir>/api-key.json: Error("trailing comma", line: 2, column: 1)'),
            Stop("api-key.json a number", step="key member", config_file=GOOD_CONFIG, key_file=b"5", message=MISSING),
            Stop("api-key.json an array", step="key member", config_file=GOOD_CONFIG, key_file=[KEY], message=MISSING),
            Stop("api-key.json 127 levels deep", step="key member", config_file=GOOD_CONFIG,
                 key_file=b"[" * 127 + b"]" * 127, message=MISSING),
            Stop("no api_key", step="key member", config_file=GOOD_CONFIG, key_file={"key": KEY}, message=MISSING),
            Stop("a token under another name", step="key member", config_file=GOOD_CONFIG, key_file={"token": "abc"},
                 message=MISSING),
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
                binary = other_user_binary(self) if case.other_user else None
                # Loading never waits, not even for a FIFO's writer.
                folder = Folder(open_to_others(case.prepare) if case.other_user else case.prepare)
                result = self.world.run(config=case.config_file, api_key=case.key_file, prepare=folder, timeout=20,
                                        binary=binary)
                self.assert_stopped(result, "zonekeeper: " + case.message.replace("<dir>", folder.path) + "\n",
                                    [])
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


def key_warning(may, mode, folder):
    key = folder + "/api-key.json"
    return (f"zonekeeper: {key} can be {may} by every user of this machine (mode {mode}): "
            f"chmod o-rw {shlex.quote(key)}\n")


def closed_above(path):
    """The first directory above `path` (followed to its real path) that others may not search, or None."""
    path = os.path.realpath(path)
    while path != "/":
        path = os.path.dirname(path)
        if not os.stat(path).st_mode & 0o001:
            return path
    return None


def modes_of(folder_mode, key_mode):
    """A `prepare` that gives the run's folder `folder_mode` and api-key.json `key_mode`."""
    def prepare(cwd):
        os.chmod(os.path.join(cwd, "api-key.json"), key_mode)
        os.chmod(cwd, folder_mode)
    return prepare


class KeyModeTest(WorldCase):
    def setUp(self):
        super().setUp()
        closed = closed_above(tempfile.gettempdir())
        if closed:
            self.skipTest(f"others may not search {closed}, above the runs' folders")

    def test_a_key_that_every_user_reaches_draws_a_warning_and_the_run_goes_on(self):
        # (mode of the run's folder, mode of api-key.json, what others may do with it: None, no warning)
        cases = [
            (0o755, 0o644, "read"),
            (0o755, 0o666, "read and written"),
            (0o755, 0o604, "read"),
            (0o711, 0o602, "written"),  # search alone is enough to reach it
            (0o755, 0o640, None),
            (0o755, 0o600, None),
            # Inside a folder that others may not search, as /etc/zonekeeper is 0750.
            (0o750, 0o644, None),
            (0o750, 0o666, None),
            (0o700, 0o644, None),
        ]
        for folder_mode, key_mode, may in cases:
            with self.subTest(folder=oct(folder_mode), key=oct(key_mode)):
                self.add_typical_zone()
                folder = Folder(modes_of(folder_mode, key_mode))
                result = self.zonekeeper(TYPICAL_CONFIG, prepare=folder)
                warning = key_warning(may, "0" + oct(key_mode)[2:], folder.path) if may else ""
                self.assert_completed(result, TYPICAL_REPORT, TYPICAL_LINES, warning)

    def test_the_real_path_of_the_key_counts(self):
        # A link in a folder open to all, to a key in one that others may not search: no warning.
        with tempfile.TemporaryDirectory(prefix="zk-key-") as elsewhere:
            os.chmod(elsewhere, 0o750)
            with open(os.path.join(elsewhere, "api-key.json"), "w") as f:
                f.write('{"api_key": "%s"}' % KEY)
            os.chmod(os.path.join(elsewhere, "api-key.json"), 0o644)

            def link_key(cwd):
                os.remove(os.path.join(cwd, "api-key.json"))
                os.symlink(os.path.join(elsewhere, "api-key.json"), os.path.join(cwd, "api-key.json"))
                os.chmod(cwd, 0o755)
            self.add_typical_zone()
            result = self.zonekeeper(TYPICAL_CONFIG, prepare=link_key)
            self.assert_completed(result, TYPICAL_REPORT, TYPICAL_LINES, "")

    def test_check_warns_as_a_run_does_and_fails(self):
        folder = Folder(modes_of(0o755, 0o666))
        result = self.zonekeeper(config(zone(ZONE_ID, host("h.example.com"))), args=["--check"], prepare=folder)
        self.assertEqual((result.status, result.stdout, result.stderr.decode()),
                         (1, b"zone example.com 1 host\n", key_warning("read and written", "0666", folder.path)))
        self.assertEqual(result.requests, [])


def moved_into(name, then=None):
    """A `prepare` that moves the two files into a new folder `name` of the run's folder."""
    def prepare(cwd):
        os.makedirs(os.path.join(cwd, name))
        for file in ("config.json", "api-key.json"):
            if os.path.exists(os.path.join(cwd, file)):
                shutil.move(os.path.join(cwd, file), os.path.join(cwd, name, file))
        if then:
            then(cwd)
    return prepare


def decoys(cwd):
    """Files in the run's folder that would stop a run that read them."""
    for file in ("config.json", "api-key.json"):
        with open(os.path.join(cwd, file), "w") as f:
            f.write("{")


class DirectoryTest(WorldCase):
    def test_the_files_are_read_from_the_directory_of_c(self):
        elsewhere = tempfile.mkdtemp(prefix="zk-elsewhere-")
        self.addCleanup(shutil.rmtree, elsewhere)
        self.write_files(elsewhere)
        # The run's folder holds the files in etc/zonekeeper, a link to that, and files that would stop a run.
        cases = [
            ("-C, a relative directory", ["-C", "etc/zonekeeper"]),
            ("-C, joined to its directory", ["-Cetc/zonekeeper"]),
            ("--directory DIR", ["--directory", "etc/zonekeeper/"]),
            ("--directory=DIR, through ..", ["--directory=etc/../etc/zonekeeper"]),
            ("-C, a link to the directory", ["-C", "link"]),
            ("-C, an absolute directory", ["-C", elsewhere]),
        ]
        for name, args in cases:
            with self.subTest(name):
                self.cf = self.fresh_provider()
                self.add_typical_zone()
                prepare = moved_into("etc/zonekeeper", lambda cwd: (
                    decoys(cwd), os.symlink("etc/zonekeeper", os.path.join(cwd, "link"))))
                result = self.zonekeeper(TYPICAL_CONFIG, prepare=prepare, args=args)
                self.assert_completed(result, TYPICAL_REPORT, TYPICAL_LINES)

    def write_files(self, folder):
        """Writes the typical run's two files into `folder`; returns the folder."""
        with open(os.path.join(folder, "config.json"), "w") as f:
            f.write(json.dumps(TYPICAL_CONFIG))
        with open(os.path.join(folder, "api-key.json"), "w") as f:
            f.write(json.dumps({"api_key": KEY}))
        return folder

    def test_check_and_dry_run_read_the_directory_of_c(self):
        good = config(zone(ZONE_ID, host("h.example.com")))
        for args, stdout in ((["-C", "conf", "--check"], b"zone example.com 1 host\n"),
                             (["--dry-run", "--directory", "conf"], None)):
            with self.subTest(args=args):
                self.cf.add_zone(ZONE_ID, [])
                result = self.world.run(config=good, api_key={"api_key": KEY}, prepare=moved_into("conf", decoys),
                                        args=args)
                if stdout is None:
                    self.assertEqual((result.status, result.stderr), (0, b""))
                    self.assertTrue(result.stdout.startswith(b"would create A h.example.com "), result.stdout)
                else:
                    self.assertEqual((result.status, result.stdout, result.stderr), (0, stdout, b""))
                    self.assertEqual(result.requests, [])

    def test_a_directory_that_cannot_be_entered_stops_before_anything_is_read(self):
        def no_search(cwd):
            os.mkdir(os.path.join(cwd, "closed"))
            os.chmod(os.path.join(cwd, "closed"), 0o600)

        def a_file(cwd):
            open(os.path.join(cwd, "plain"), "w").close()

        # (name, the arguments, what makes the folder, the stop's message; <dir>: the run's folder)
        cases = [
            ("a missing directory", ["-C", "missing"], None,
             "cannot enter the directory <dir>/missing: No such file or directory"),
            ("a missing absolute directory", ["--directory=/nonexistent/zonekeeper"], None,
             "cannot enter the directory /nonexistent/zonekeeper: No such file or directory"),
            ("a file", ["-C", "plain", "--check"], a_file, "cannot enter the directory <dir>/plain: Not a directory"),
            ("a directory that may not be searched", ["-C", "closed"], no_search,
             "cannot enter the directory <dir>/closed: Permission denied"),
            ("a name that would break the line", ["-C", "a\nb"], None,
             'cannot enter the directory "<dir>/a\\nb": No such file or directory'),
        ]
        positions = set()
        for name, args, make, message in cases:
            with self.subTest(name):
                other_user = make is no_search
                folder = Folder(open_to_others(make) if other_user else make)
                result = self.zonekeeper(TYPICAL_CONFIG, args=args, prepare=folder,
                                         binary=other_user_binary(self) if other_user else None)
                self.assert_stopped(result, "zonekeeper: " + message.replace("<dir>", folder.path) + "\n", [])
                positions.add(result.position())
        self.assertEqual(len(positions), 1, positions)

    def test_a_load_error_names_the_file_in_the_directory_of_c(self):
        # (name, api-key.json, the stop's message; <dir>: the run's folder)
        cases = [
            ("no api-key.json there", None, cannot_read("conf/api-key.json", "No such file or directory" + WHERE)),
            ("api_token no string", {"api_token": 5}, "<dir>/conf/api-key.json: api_token is not a string"),
        ]
        for name, key_file, message in cases:
            with self.subTest(name):
                folder = Folder(moved_into("conf", decoys))
                result = self.world.run(config=TYPICAL_CONFIG, api_key=key_file, prepare=folder, args=["-C", "conf"])
                self.assert_stopped(result, "zonekeeper: " + message.replace("<dir>", folder.path) + "\n", [])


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
