"""End-to-end tests of the two 30-second limits of a request: until the
final answer's head, then afresh for its body.

Each case needs half a minute or more of waiting, so the cases run at the
same time, each in a world of its own, and this module holds nothing else.
The elapsed times are checked loosely: the limits are what is checked, not
speed.
"""

import concurrent.futures
import unittest
from typing import NamedTuple

from provider import FakeProvider
from cases import SECOND4
from test_client import (CREATED6, ECHO4, ECHO6, EMAIL, IPV4_REPLY, IPV6_REPLY, KEY, REST4, Outcome, no_ip4, one_host,
                         outcome, report)
from world import API_HOST, IPV4_HOST, World, redirect, text

LIST = f"GET {API_HOST}/client/v4/zones/z1/dns_records?per_page=5000"
# The look-ups before the creations of h.example.com.
LOOK_A = f"GET {API_HOST}/client/v4/zones/z1/dns_records?type=A&name.exact=h.example.com&per_page=5000"
LOOK_AAAA = f"GET {API_HOST}/client/v4/zones/z1/dns_records?type=AAAA&name.exact=h.example.com&per_page=5000"
CREATE = f"POST {API_HOST}/client/v4/zones/z1/dns_records"


def padded(size):
    """The IPv4 reply padded with spaces to `size` bytes."""
    return "198.51.100.7".ljust(size - 1) + "\n"


def run_case(ipv4_replies):
    """(result, created records, world errors) of one run against a world of its own."""
    with World() as world:
        world.ipv4.script(*ipv4_replies)
        world.ipv6.script(text(IPV6_REPLY))
        cf = FakeProvider(world, keys=[(KEY["api_key"], EMAIL)])
        cf.add_zone("z1")
        result = world.run(config=one_host(), api_key=KEY)
        return result, [(r["type"], r["content"]) for r in cf.zones["z1"]], world.errors


class Timed(NamedTuple):
    """IPv4 echo replies that take their time, and what the run makes of them."""
    name: str
    replies: list              # the IPv4 echo's replies, one per request
    outcome: Outcome
    lines: list                # the requests of the run
    created: list = ()         # (type, content) of the records the run creates
    seconds: tuple = (29, 40)  # the least and the most the run may take


class TimeLimitTest(unittest.TestCase):
    def test_the_head_and_the_body_each_get_30_seconds(self):
        created = [("A", "198.51.100.7"), ("AAAA", CREATED6)]
        # A service that is too slow fails; the second, which the world leaves unscripted, answers at once,
        # as does the trace page, unserved; the AAAA record is created all the same.
        only6 = [("AAAA", CREATED6)]
        no_head = no_ip4("timed out: no answer arrived within 30 seconds")
        cases = [
            Timed("head after 35 s", replies=[text(IPV4_REPLY, delay=35)], outcome=no_head, lines=[ECHO4, SECOND4, *REST4],
                  created=only6),
            Timed("head at once, body one byte a second for 40 s", replies=[text(padded(40), trickle_body=1)],
                  outcome=no_ip4("timed out: the body was not read within 30 seconds"), lines=[ECHO4, SECOND4, *REST4],
                  created=only6),
            Timed("head after 20 s, body in 20 s", replies=[text(padded(20), delay=20, trickle_body=1)],
                  outcome=Outcome(0, report(1, 1), ""), lines=[ECHO4, ECHO6, LIST, LOOK_A, CREATE, LOOK_AAAA, CREATE], created=created,
                  seconds=(39, 55)),
            Timed("three redirect hops of 12 s each",
                  replies=[redirect("/r1", delay=12), redirect("/r2", delay=12), text(IPV4_REPLY, delay=12)],
                  outcome=no_ip4("timed out: no answer arrived within 30 seconds", first_at=f"https://{IPV4_HOST}/r2"),
                  lines=[ECHO4, f"GET {IPV4_HOST}/r1", f"GET {IPV4_HOST}/r2", SECOND4, *REST4], created=only6),
        ]
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            runs = [pool.submit(run_case, case.replies) for case in cases]
        for case, run in zip(cases, runs):
            with self.subTest(case.name):
                result, records, errors = run.result()
                self.assertEqual((outcome(result), records, errors), (case.outcome, list(case.created), []))
                self.assertEqual([r.line for r in result.requests], case.lines)
                at_least, at_most = case.seconds
                self.assertGreaterEqual(result.seconds, at_least)
                self.assertLessEqual(result.seconds, at_most)


if __name__ == "__main__":
    unittest.main()
