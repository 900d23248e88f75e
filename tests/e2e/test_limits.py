"""End-to-end tests of the bounds a run keeps whatever it is sent: an echo
reply of more than 64 KiB is no address, a provider answer of more than
64 MiB stops the run, memory that runs out is a fatal stop rather than a
crash, and the process allows no core dump. The bounds of the files it
reads are tested with the rest of loading, in test_loading.
"""

import json
import os
import re
import shlex
import shutil
import sys
import tempfile
import unittest
from typing import NamedTuple

from cases import PER_PAGE, INTERFACE, OLD4, Folder, WorldCase, api, config, created, host, listing_line, listing_path, record_path, report, zone
from provider import FakeProvider
from cases import SECOND4, SECOND6
from test_client import (CREATED6, DONE, ECHO4, ECHO6, IPV4_REPLY, IPV6_REPLY, REST4, REST6, WRITES, EchoTestCase, no_ip4, no_ip6,
                         outcome)
from world import API_HOST, Reply, json_reply, text

MAX_REPLY = 64 << 10
MAX_ANSWER = 64 << 20
H = "h.example.com"
LISTING = listing_path("z1")
UPDATE = record_path("z1", "h4")
LIST_LINE = listing_line("z1")
LISTING_QUERY = f"?per_page={PER_PAGE}"
UPDATE_LINE = api("PATCH", UPDATE)
# Raises the soft limit of core files to the hard one, so that what the
# binary runs with is its own doing.
ALLOW_CORE = 'ulimit -c "$(ulimit -H -c)"\n'


def open_to_all(folder):
    """Lets any user read `folder` and the files in it."""
    os.chmod(folder, 0o755)
    for name in os.listdir(folder):
        os.chmod(os.path.join(folder, name), 0o644)


def shared_folder(test):
    """A folder that any user may read; it goes when the test ends."""
    folder = tempfile.mkdtemp(prefix="zk-limits-")
    test.addCleanup(shutil.rmtree, folder)
    os.chmod(folder, 0o755)
    return folder


def stand_in(folder, commands, prefix=""):
    """A /bin/sh script in `folder`, to run in place of the binary: it runs
    `commands`, then the binary as `exec <prefix><binary>`."""
    path = os.path.join(folder, "zonekeeper")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\n{commands}exec {prefix}{shlex.quote(real_binary())}\n")
    os.chmod(path, 0o755)
    return path


def real_binary():
    return os.path.abspath(os.environ["ZONEKEEPER_BIN"])


def elf_machine(path):
    """The machine an ELF file is built for: its class and e_machine bytes."""
    with open(path, "rb") as f:
        head = f.read(20)
    return head[4], int.from_bytes(head[18:20], "little")


# The names of the machines an ELF header may give, as uname names them.
MACHINE_NAMES = {(2, 62): "x86_64", (1, 3): "i686", (2, 183): "aarch64", (1, 40): "arm"}


def foreign_machine(binary):
    """The binary's machine where it is not this one's (it then runs under
    qemu), else None."""
    machine = elf_machine(binary)
    if machine == elf_machine(sys.executable):
        return None
    return MACHINE_NAMES.get(machine, f"ELF class {machine[0]}, machine {machine[1]}")


# The limit of the address space under which the program starts (in about 54
# MiB on x86_64) but runs out while it decodes many_zones_config(): 300,000
# zones, 14 MiB of text, take it past 160 MiB. bench/address_space.py measures
# both on an architecture where the test cannot run.
ADDRESS_SPACE_KIB = 100 << 10


def many_zones_config():
    zones = ",".join(['{"email":"","name":"","id":"","dns_entries":[]}'] * 300_000)
    return f'{{"ipv6_interface":"{INTERFACE}","zones":[{zones}]}}'


def listing(size):
    """A listing of H's A record h4 with an old address, padded with white space to `size` bytes."""
    return json.dumps({"result": [FakeProvider.record(H, "A", OLD4, id="h4")], "success": True, "errors": [],
                       "messages": [], "result_info": {"page": 1, "per_page": 100, "count": 1, "total_count": 1,
                                                       "total_pages": 1}}).ljust(size)


def update_answer(size):
    return '{"success":true,"result":{}}'.ljust(size)


class EchoReplyTest(EchoTestCase):
    def test_an_echo_reply_beyond_64_kib_is_no_address(self):
        # Each long reply would be an address if it were cut at the bound; a
        # run that read an endless one to its end would wait for 30 seconds.
        endless4 = {"body": IPV4_REPLY.encode(), "endless": b" "}
        too_large = f"answer too large: the body holds more than {MAX_REPLY} bytes"
        done = (DONE, [ECHO4, ECHO6, *WRITES], [("A", "198.51.100.7"), ("AAAA", CREATED6)])
        # The second echo service of the family, which the world leaves unscripted, is asked then,
        # and the trace page; the other family's record is created.
        no4 = (no_ip4(too_large), [ECHO4, SECOND4, *REST4], [("AAAA", CREATED6)])
        no6 = (no_ip6(too_large), [ECHO4, ECHO6, SECOND6, *REST6], [("A", "198.51.100.7")])
        cases = [
            # name, IPv4 reply, IPv6 reply, (outcome, requests, records created)
            ("IPv4 padded to 64 KiB", text(IPV4_REPLY.ljust(MAX_REPLY)), text(IPV6_REPLY), done),
            ("IPv6 padded to 64 KiB", text(IPV4_REPLY), text(IPV6_REPLY.ljust(MAX_REPLY)), done),
            ("IPv4 padded to 64 KiB and a byte", text(IPV4_REPLY.ljust(MAX_REPLY + 1)), text(IPV6_REPLY), no4),
            ("IPv6 padded to 64 KiB and a byte", text(IPV4_REPLY), text(IPV6_REPLY.ljust(MAX_REPLY + 1)), no6),
            ("IPv4 endless", Reply(**endless4), text(IPV6_REPLY), no4),
            ("IPv4 endless, chunked", Reply(chunked=True, **endless4), text(IPV6_REPLY), no4),
            ("IPv6 endless", text(IPV4_REPLY), Reply(body=IPV6_REPLY.encode(), endless=b" "), no6),
        ]
        for name, reply4, reply6, want in cases:
            with self.subTest(name):
                self.world.ipv4.script(reply4)
                self.world.ipv6.script(reply6)
                result = self.zonekeeper()
                self.assertEqual((outcome(result), [r.line for r in result.requests], self.created()), want)
                self.assertLess(result.seconds, 10)


class TooLarge(NamedTuple):
    """A provider answer past the bound, and the step it stops the run at."""
    name: str
    method: str                # the method and path of the request answered
    path: str
    answer: object             # makes the answer when the case runs, so that no more than one is held at a time
    step: str                  # the step that stops, whose position is its own
    lines: list                # the provider requests of the run


class ProviderAnswerTest(WorldCase):
    def run_answered(self, method, path, answer):
        """A run of the one host H, whose zone lists h4 with an old address,
        in which the `method` request to `path` gets `answer()`."""
        self.cf.add_zone("z1", [FakeProvider.record(H, "A", OLD4, id="h4")])
        self.world.api.script(answer(), method=method, path=path)
        try:
            return self.zonekeeper(config(zone("z1", host(H))))
        finally:
            self.world.api.script(method=method, path=path)

    def test_an_answer_beyond_64_mib_stops_the_run(self):
        start = b'{"result":['
        cases = [
            TooLarge("a listing of 64 MiB and a byte", method="GET", path=LISTING,
                     answer=lambda: json_reply(listing(MAX_ANSWER + 1)), step="listing", lines=[LIST_LINE]),
            TooLarge("an endless listing", method="GET", path=LISTING,
                     answer=lambda: json_reply(start, endless=b" "), step="listing", lines=[LIST_LINE]),
            TooLarge("an endless chunked listing", method="GET", path=LISTING,
                     answer=lambda: json_reply(start, endless=b" ", chunked=True), step="listing", lines=[LIST_LINE]),
            TooLarge("an update's answer of 64 MiB and a byte", method="PATCH", path=UPDATE,
                     answer=lambda: json_reply(update_answer(MAX_ANSWER + 1)), step="update",
                     lines=[LIST_LINE, UPDATE_LINE]),
        ]
        positions = {}
        for case in cases:
            with self.subTest(case.name):
                result = self.run_answered(case.method, case.path, case.answer)
                self.assert_stopped(result, "zonekeeper: the answer's body is too large\n"
                                    "  kind: answer too large\n"
                                    f"  url: https://{API_HOST}{case.path}{LISTING_QUERY if case.method == 'GET' else ''}\n"
                                    f"  cause: the body holds more than {MAX_ANSWER} bytes\n",
                                    [ECHO4, *case.lines])
                positions.setdefault(case.step, []).append(result.position())
        self.assert_positions(positions)

    def test_an_answer_of_64_mib_is_read(self):
        cases = [
            ("a listing", "GET", LISTING, lambda: json_reply(listing(MAX_ANSWER))),
            ("an update's answer", "PATCH", UPDATE, lambda: json_reply(update_answer(MAX_ANSWER))),
        ]
        for name, method, path, answer in cases:
            with self.subTest(name):
                result = self.run_answered(method, path, answer)
                self.assert_completed(result, report(a=(0, 1, 0, 0)), [ECHO4, LIST_LINE, UPDATE_LINE])


class ProcessTest(WorldCase):
    def test_memory_that_runs_out_is_a_fatal_stop_without_a_core(self):
        with open(real_binary(), "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("AddressSanitizer cannot run under a limit of the address space")
        machine = foreign_machine(real_binary())
        if machine:
            self.skipTest(f"the binary is built for {machine}, not for this {os.uname().machine}: the limit "
                          "of the address space would bound qemu, which runs it, not the binary")
        binary = stand_in(shared_folder(self), ALLOW_CORE + f"ulimit -v {ADDRESS_SPACE_KIB}\n")
        result = self.zonekeeper(many_zones_config(), binary=binary)
        self.assert_stopped(result, "zonekeeper: out of memory\n", [])
        self.assertRegex(result.position(), r"^src/process_guard\.cc:[0-9]+$")
        self.assertEqual(result.files, ["api-key.json", "config.json"])

    def test_a_running_process_allows_no_core_dump(self):
        # Seen while the binary waits for its IPv4 reply. Run by root, it runs
        # as nobody, so that /proc shows whether it made itself non-dumpable:
        # the files of such a process, its environment among them, belong to root.
        uid = 65534 if os.geteuid() == 0 else os.geteuid()
        folder = shared_folder(self)
        pid_file, bundle = os.path.join(folder, "pid"), os.path.join(folder, "ca.pem")
        shutil.copy(self.world.ca.bundle, bundle)
        open_to_all(folder)
        as_uid = f"setpriv --reuid {uid} --regid {uid} --clear-groups " if uid != os.geteuid() else ""
        binary = stand_in(folder, f"echo $$ > {shlex.quote(pid_file)}\n" + ALLOW_CORE, as_uid)
        seen = {}

        def look(request):
            with open(pid_file) as f:
                proc = "/proc/" + f.read().strip()
            with open(proc + "/limits") as f:
                seen["core"] = re.search(r"^Max core file size +(\S+) +(\S+) +bytes", f.read(), re.M).groups()
            with open(proc + "/status") as f:
                seen["uid"] = re.search(r"^Uid:\t([0-9]+)\t", f.read(), re.M).group(1)
            seen["owner"] = os.stat(proc + "/environ").st_uid
            return text(IPV4_REPLY)

        self.world.ipv4.script(look)
        self.cf.add_zone("z1")
        run_folder = Folder(open_to_all)
        result = self.zonekeeper(config(zone("z1", host(H))), env={"SSL_CERT_FILE": bundle}, binary=binary,
                                 prepare=run_folder)
        self.assertEqual(seen, {"core": ("0", "0"), "uid": str(uid), "owner": 0})
        # Open to every user, the key draws its warning.
        key = run_folder.path + "/api-key.json"
        self.assert_completed(result, report(a=(1, 0, 0, 0)), [ECHO4, LIST_LINE, *created("z1", "A", "h.example.com")],
                              f"zonekeeper: {key} can be read by every user of this machine (mode 0644): "
                              f"chmod o-rw {key}\n")


if __name__ == "__main__":
    unittest.main()
