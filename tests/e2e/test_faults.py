"""Faults in the requests of a run, one fault at one request per row: a
connection reset before, inside and after the answer's head, a chunked body
cut short, a Content-Length past the body, a TLS alert, a proxy that turns
CONNECT down, a redirect loop, megabytes of garbage and a refused write, at
the IPv4 echo, the IPv6 echo, the listing, an update and a creation. The
outcome of each row is derived by faults.predict; the faults that wait for
the 30-second limits are in test_faults_slow.py.
"""

import unittest

from faults import FAULTS, Scenario, mismatches, predict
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
        self.assertEqual(mismatches(predict({}), self.scenario.run({})), [])

    def test_each_fault_at_each_request(self):
        for fault, kind in ROWS:
            with self.subTest(f"{fault.name} at {kind}"):
                plan = {kind: fault}
                self.assertEqual(mismatches(predict(plan), self.scenario.run(plan)), [])


if __name__ == "__main__":
    unittest.main()
