"""Answers that trickle a byte a second, in the head or in the body, at each
request of a run: each must end at its 30-second limit with the outcome that
faults.predict derives. Each row takes half a minute, so the rows run at the
same time, each in a world of its own.
"""

import concurrent.futures
import unittest

from faults import FAULTS, Scenario, mismatches, predict
from world import World

ROWS = [(fault, kind) for fault in FAULTS if fault.slow for kind in fault.kinds]


def run_alone(row):
    """The RunResult of one row and the world's own failures."""
    fault, kind = row
    with World() as world:
        result = Scenario(world).run({kind: fault})
        return result, world.errors


class SlowFaultTest(unittest.TestCase):
    def test_trickling_answers_end_at_the_time_limits(self):
        with concurrent.futures.ThreadPoolExecutor(len(ROWS)) as pool:
            outcomes = list(pool.map(run_alone, ROWS))
        for (fault, kind), (result, errors) in zip(ROWS, outcomes):
            with self.subTest(f"{fault.name} at {kind}"):
                self.assertEqual(mismatches(predict({kind: fault}), result), [])
                self.assertGreaterEqual(result.seconds, 30)
                self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main()
