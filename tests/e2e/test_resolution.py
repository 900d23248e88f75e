"""End-to-end test that name resolution keeps to the 30-second limit of a
request: a resolver still waiting for its name servers when the limit passes
is left behind, not waited for, and the run goes on with its next request;
its failure reads as that of any other request that outlives the limit.

The binary runs in a mount namespace of its own, where a resolv.conf of
the test's is bound over /etc/resolv.conf; its name servers are loopback
sockets that take every query and never answer. Only the first echo service
(or both IPv4 ones) is reached direct (NO_PROXY), so that the binary
resolves its name itself; the rest of the run goes through the world's
proxy. Needs root, for the
namespace and port 53. The cases wait half a minute each, so they run at
the same time, each in a world of its own.
"""

import concurrent.futures
import contextlib
import os
import socket
import tempfile
import time
import unittest
from typing import NamedTuple

from cases import (listing_line, IP4, OLD4, api, binding_over, config, host, listing_path, mount_namespace_refused, record_path,
                   report, zone)
from provider import FakeProvider
from cases import TRACE
from test_addresses import ECHO4_SECOND, no_address
from world import IPV4_HOST, IPV4_SECOND_HOST, World, text

H = "h.example.com"
KEY = "key-3a9c0e71"
EMAIL = "admin@example.com"
LIMIT = 30


class Servers(NamedTuple):
    """A resolv.conf, and the name servers that swallow its queries."""
    name: str
    options: str               # the lines of resolv.conf besides "nameserver"
    count: int                 # how many name servers it names
    direct: tuple = (IPV4_HOST,)  # the hosts reached direct, whose names the run resolves


CASES = [
    Servers("one name server with timeout:30 attempts:5", "options timeout:30 attempts:5\n", 1),
    Servers("three name servers and a search list", "search a.example b.example c.example\n", 3),
]
# Both IPv4 echo services direct: their causes show how an abandoned resolve reads.
BOTH_DIRECT = Servers("both IPv4 echo services direct", "options timeout:30 attempts:5\n", 1,
                      (IPV4_HOST, IPV4_SECOND_HOST))


def unavailable():
    """Why the namespace cannot be made here, or None when it can."""
    return mount_namespace_refused()


@contextlib.contextmanager
def silent_servers(addresses):
    """UDP and TCP sockets on port 53 of `addresses` that take queries and
    never answer; yields a function that counts the queries that arrived."""
    with contextlib.ExitStack() as stack:
        udp = []
        for address in addresses:
            for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
                sock = stack.enter_context(socket.socket(socket.AF_INET, kind))
                sock.bind((address, 53))
                if kind == socket.SOCK_STREAM:
                    sock.listen(64)  # connections wait in the backlog, never accepted
                else:
                    udp.append(sock)

        def queries():
            count = 0
            for sock in udp:
                sock.setblocking(False)
                with contextlib.suppress(BlockingIOError):
                    while sock.recv(4096):
                        count += 1
            return count

        yield queries


def run_case(case, index):
    """(result, seconds until the second echo service was asked, queries, records, world errors)."""
    addresses = [f"127.53.{index}.{i + 1}" for i in range(case.count)]
    with tempfile.TemporaryDirectory(prefix="zk-resolve-") as folder, World() as world, \
            silent_servers(addresses) as queries:
        resolv_conf = os.path.join(folder, "resolv.conf")
        with open(resolv_conf, "w") as f:
            f.write("".join(f"nameserver {a}\n" for a in addresses) + case.options)
        asked = []

        def answer(request):
            asked.append(time.monotonic())
            return text(IP4 + "\n")

        world.ipv4_second.script(answer)
        cf = FakeProvider(world, keys=[(KEY, EMAIL)])
        cf.add_zone("z1", [cf.record(H, "A", OLD4, id="r1")])
        started = time.monotonic()
        result = world.run(config=config(zone("z1", host(H))), api_key={"api_key": KEY},
                           env={"NO_PROXY": ",".join(case.direct)}, binary=binding_over(folder, resolv_conf, "/etc/resolv.conf"))
        second = asked[0] - started if asked else None
        return result, second, queries(), [r["content"] for r in cf.zones["z1"]], world.errors


class ResolutionTest(unittest.TestCase):
    def test_a_resolve_that_outlives_the_limit_is_abandoned(self):
        why = unavailable()
        if why:
            self.skipTest(why)
        with concurrent.futures.ThreadPoolExecutor(len(CASES) + 1) as pool:
            runs = [pool.submit(run_case, case, i) for i, case in enumerate(CASES)]
            both = pool.submit(run_case, BOTH_DIRECT, len(CASES))
        with self.subTest(BOTH_DIRECT.name):
            result, second, queries, records, errors = both.result()
            why = "timed out: no answer arrived within 30 seconds"
            self.assertEqual((result.status, result.stdout, result.diagnostic(), second, records, errors),
                             (75, b"Could not fetch IP4, quitting\n", no_address("IPv4", why, why), None, [OLD4], []))
            # The trace page goes through the proxy, which the world does not serve.
            self.assertEqual([r.line for r in result.requests], [TRACE])
        for case, run in zip(CASES, runs):
            with self.subTest(case.name):
                result, second, queries, records, errors = run.result()
                self.assertEqual((result.status, result.stdout, result.diagnostic(), records, errors),
                                 (0, report(a=(0, 1, 0, 0)), "", [IP4], []))
                self.assertEqual([r.line for r in result.requests],
                                 [ECHO4_SECOND, listing_line("z1"), api("PATCH", record_path("z1", "r1"))])
                self.assertGreater(queries, 0)
                # The first echo service was given up at its limit, and the
                # run ended within a second of it.
                self.assertGreaterEqual(second, LIMIT - 1)
                self.assertLessEqual(result.seconds, LIMIT + 1)


if __name__ == "__main__":
    unittest.main()
