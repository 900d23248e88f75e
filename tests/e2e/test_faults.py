"""Faults in the requests of a run, one fault at one request per row: a
connection reset before, inside and after the answer's head, a chunked body
cut short, a Content-Length past the body, a TLS alert, a proxy that turns
CONNECT down, a redirect loop, redirects of every status to the same URL and
to another host, megabytes of garbage, a body that white space makes endless
and a refused write, at the IPv4 echo, the IPv6 echo, the listing, an update
and a creation; and each of them at the echo of a family that no host
wants, which is never asked. The outcome of each row is derived by
faults.predict; the faults that wait for the 30-second limits are in
test_faults_slow.py.
"""

import unittest

from faults import FAMILIES, FAULTS, Scenario, mismatches, predict
from world import World

ROWS = [(fault, kind) for fault in FAULTS if not fault.slow for kind in fault.kinds]


class FaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.world = World()
        cls.scenario = Scenario(cls.world)

    @classmethod
    def tearDownClass(cls):
        cls.world.close()

    def tearDown(self):
        self.assertEqual(self.world.errors, [])

    def test_the_scenario_without_faults_completes(self):
        for families in (FAMILIES, ("ipv4",), ("ipv6",), ()):
            with self.subTest(f"the host wants {families}"):
                self.assertEqual(mismatches(predict({}, families), self.scenario.run({}, families)), [])

    def test_each_fault_at_each_request(self):
        for fault, kind in ROWS:
            with self.subTest(f"{fault.name} at {kind}"):
                plan = {kind: fault}
                self.assertEqual(mismatches(predict(plan), self.scenario.run(plan)), [])

    def test_a_fault_at_an_echo_that_no_host_needs_is_never_met(self):
        for unneeded in FAMILIES:
            families = tuple(f for f in FAMILIES if f != unneeded)
            for fault in (fault for fault, kind in ROWS if kind == unneeded):
                with self.subTest(f"{fault.name} at {unneeded}, the host wants {families}"):
                    plan = {unneeded: fault}
                    self.assertEqual(mismatches(predict(plan, families), self.scenario.run(plan, families)), [])


if __name__ == "__main__":
    unittest.main()
