"""End-to-end tests of the run's one TLS session cache: a later handshake
with a host resumes the session of an earlier one, each request still on a
connection of its own; a session is offered to no other host; and a server
that issues no tickets still gets a correct run, of full handshakes.

A run that goes direct does the same. It runs in a mount namespace of its
own whose /etc/hosts maps the world's host names to 127.0.0.1, where the
world serves them on port 443; that needs root and a network namespace with
loopback only (see ./isolated), and is skipped elsewhere.
"""

import os
import shutil
import tempfile
import unittest

from cases import (listing_line, ECHO_LINES, IP4, OLD4, PREFIX, WorldCase, api, binding_over, config, host, listing_path,
                   mount_namespace_refused, record_path, report, zone)
from world import API_HOST, IPV4_HOST, IPV4_SECOND_HOST, IPV6_HOST, IPV6_SECOND_HOST, isolated

HOSTS = [f"h{i}.example.com" for i in range(3)]
# The handshakes of a run of SessionCase's zone. No session is offered to a
# host that has not given one, the API host after the echo hosts included.
RESUMING = [(IPV4_HOST, False, False, 1), (IPV6_HOST, False, False, 1), (API_HOST, False, False, 1),
            (API_HOST, True, True, 1), (API_HOST, True, True, 1), (API_HOST, True, True, 1)]


class SessionCase(WorldCase):
    def setUp(self):
        super().setUp()
        # One host wants AAAA too, so that both echo hosts are asked.
        self.cf.add_zone("z1", [self.cf.record(name, "A", OLD4, id=f"r{i}") for i, name in enumerate(HOSTS)]
                         + [self.cf.record(HOSTS[0], "AAAA", PREFIX + ":a", id="r6")])
        self.configured = config(zone("z1", host(HOSTS[0], type6=True, interface="0:0:0:a"),
                                      *(host(name) for name in HOSTS[1:])))
        self.lines = ECHO_LINES + [listing_line("z1")] + [
            api("PATCH", record_path("z1", f"r{i}")) for i in range(3)]

    def handshakes(self, result):
        """(host, offered a session, resumed, requests) of each connection, in order."""
        return [(c.target.rpartition(":")[0], c.offered_session, c.resumed, len(c.requests))
                for c in result.connections]


class ResumptionTest(SessionCase):
    def test_later_handshakes_with_a_host_resume_each_on_a_connection_of_its_own(self):
        result = self.zonekeeper(self.configured)
        self.assert_completed(result, report(a=(0, 3, 0, 0), aaaa=(0, 0, 1, 0)), self.lines)
        self.assertEqual(self.handshakes(result), RESUMING)

    def test_a_server_that_issues_no_tickets_gets_full_handshakes_and_a_correct_run(self):
        self.world.api.tickets = False
        result = self.zonekeeper(self.configured)
        self.assert_completed(result, report(a=(0, 3, 0, 0), aaaa=(0, 0, 1, 0)), self.lines)
        self.assertEqual([(h, resumed, n) for h, _, resumed, n in self.handshakes(result)],
                         [(IPV4_HOST, False, 1), (IPV6_HOST, False, 1)] + [(API_HOST, False, 1)] * 4)
        self.assertEqual([c.target for c in self.world.connections][2:], [API_HOST + ":443"] * 4)

    def test_no_session_outlives_the_run(self):
        self.zonekeeper(self.configured)
        second = self.zonekeeper(self.configured)
        self.assertEqual([offered for _, offered, _, _ in self.handshakes(second)][:3], [False, False, False])


def direct_unavailable():
    """Why a run cannot go direct here, or None when it can."""
    if not isolated():
        return "going direct needs a network namespace with loopback only"
    return mount_namespace_refused()


def resolving_to_loopback(folder):
    """A script in `folder` that runs the binary with a hosts file that maps
    the world's host names to 127.0.0.1 bound over /etc/hosts."""
    hosts = os.path.join(folder, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 " + " ".join([IPV4_HOST, IPV6_HOST, IPV4_SECOND_HOST, IPV6_SECOND_HOST, API_HOST]) + "\n")
    return binding_over(folder, hosts, "/etc/hosts")


class DirectResumptionTest(SessionCase):
    def setUp(self):
        super().setUp()
        why = direct_unavailable()
        if why:
            self.skipTest(why)
        try:
            self.world.serve_directly()
        except OSError as e:
            self.skipTest(f"port 443 of 127.0.0.1 cannot be bound: {e.strerror}")
        folder = tempfile.mkdtemp(prefix="zk-direct-")
        self.addCleanup(shutil.rmtree, folder)
        self.binary = resolving_to_loopback(folder)

    def test_a_direct_run_resumes_as_one_through_the_proxy_does(self):
        result = self.zonekeeper(self.configured, env={"HTTPS_PROXY": None}, binary=self.binary)
        self.assert_completed(result, report(a=(0, 3, 0, 0), aaaa=(0, 0, 1, 0)), self.lines)
        self.assertEqual([c.proxy for c in result.connections], [None] * len(RESUMING))
        self.assertEqual(self.handshakes(result), RESUMING)


if __name__ == "__main__":
    unittest.main()
