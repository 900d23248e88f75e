"""End-to-end cases of configured host names: each is brought to the form in
which the provider lists names (lower case, IDNs as A-labels, no trailing
dot) before it is matched or sent, so that a host finds its records and a
second run finds what the first one created; a name that has no such form,
lies outside its zone, or asks twice for one family of records stops a run,
and --check alike, before any request.
"""

import unittest
from typing import NamedTuple

from cases import (listing_line, ECHO4, IP4, NO_COUNTS, OLD4, PREFIX, ZONE_ID, WorldCase, config, create_body, created,
                   echo_lines, host, listing_path, record_path, report, update_body, write_lines, zone)
from provider import FakeProvider

BUCHER = "xn--bcher-kva.example.com"  # bücher.example.com, as the provider lists it
IFACE = "aa:bb:cc:dd"


def post(type, name, content):
    return ("POST", listing_path("z1"), create_body(type, name, content))


def patch(record_id, type, name, content):
    return ("PATCH", record_path("z1", record_id), update_body(type, name, content))


class Matched(NamedTuple):
    """One zone's hosts, as configured, against its listing."""
    name: str
    listing: list
    hosts: list
    writes: list = ()       # (method, path, body) of each write, in order
    a: tuple = NO_COUNTS    # the report's A counts
    aaaa: tuple = NO_COUNTS


class ProviderFormTest(WorldCase):
    def writes(self, result):
        return [(r.method, r.path, r.json()) for r in result.requests if r.method != "GET"]

    def test_names_are_matched_and_created_in_the_providers_form(self):
        cases = [
            Matched("an IDN is created as its A-label", listing=[], hosts=[host("bücher.example.com")],
                    writes=[post("A", BUCHER, IP4)], a=(1, 0, 0, 0)),
            Matched("an IDN finds its listed A-label",
                    listing=[FakeProvider.record(BUCHER, "A", OLD4, id="b4")], hosts=[host("Bücher.Example.com.")],
                    writes=[patch("b4", "A", BUCHER, IP4)], a=(0, 1, 0, 0)),
            Matched("letter case and one trailing dot do not count",
                    listing=[FakeProvider.record("home.example.com", "A", IP4, id="h4")],
                    hosts=[host("Home.Example.com.")], a=(0, 0, 1, 0)),
            Matched("A and AAAA of one name from two entries", listing=[],
                    hosts=[host("h.example.com"), host("H.example.com.", type4=False, type6=True, interface=IFACE)],
                    writes=[post("A", "h.example.com", IP4), post("AAAA", "h.example.com", PREFIX + IFACE)],
                    a=(1, 0, 0, 0), aaaa=(1, 0, 0, 0)),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.cf = self.fresh_provider()
                self.cf.add_zone("z1", case.listing)
                result = self.zonekeeper(config(zone("z1", *case.hosts)))
                self.assert_completed(result, report(case.a, case.aaaa), echo_lines(*case.hosts)
                                      + [listing_line("z1")] + write_lines(case.writes))
                self.assertEqual(self.writes(result), list(case.writes))

    def test_a_second_run_finds_what_the_first_created(self):
        self.cf.add_zone("z1")
        hosts = config(zone("z1", host("bücher.example.com"), host("Home.example.com.")))
        first = self.zonekeeper(hosts)
        self.assert_completed(first, report(a=(2, 0, 0, 0)), [ECHO4, listing_line("z1"),
                                                               *created("z1", "A", BUCHER),
                                                               *created("z1", "A", "home.example.com")])
        second = self.zonekeeper(hosts)
        self.assert_completed(second, report(a=(0, 0, 2, 0)), [ECHO4, listing_line("z1")])
        self.assertEqual([(r["name"], r["content"]) for r in self.cf.zones["z1"]],
                         [(BUCHER, IP4), ("home.example.com", IP4)])

    def test_check_loads_the_names_that_a_run_takes(self):
        hosts = [host("bücher.example.com"), host("Home.Example.com."), host("example.com")]
        result = self.zonekeeper(config(zone(ZONE_ID, *hosts)), args=["--check"])
        self.assertEqual((result.status, result.stdout, result.diagnostic()), (0, b"zone example.com 3 hosts\n", ""))
        self.assertEqual(result.requests, [])


def in_zone(name):
    return f'the host "{name}" in the zone "example.com" is not a DNS name: '


# A label of 63 bytes, the longest; four of them and the zone make a name of 254.
LABEL = "a" * 63
NAME_254 = ".".join([LABEL] * 3 + ["b" * 50, "example.com"])


class NameStopTest(WorldCase):
    def test_a_name_that_cannot_serve_stops_a_run_and_check_before_any_request(self):
        # (name, the zone's hosts, the stop's message)
        cases = [
            ("a relative name", [host("home")],
             'the host "home" is not in the zone "example.com": write its full name, such as "home.example.com"'),
            ("a name outside the zone", [host("h.example.net")],
             'the host "h.example.net" is not in the zone "example.com": its name must be "example.com" or end in '
             '".example.com"'),
            ("two trailing dots", [host("h.example.com..")], in_zone("h.example.com..") + "it has an empty label"),
            ("a leading space", [host(" h.example.com")], in_zone(" h.example.com") + "it holds white space (U+0020)"),
            ("a zero-width space", [host("h\u200b.example.com")],
             in_zone("h\\u200b.example.com") + "it holds a format character (U+200B)"),
            ("a label of 64 bytes", [host("a" + LABEL + ".example.com")],
             in_zone("a" + LABEL + ".example.com") + "it has a label longer than 63 bytes"),
            ("a name of 254 bytes, quoted as its first 200", [host(NAME_254)],
             f'the host "{NAME_254[:200]}"... in the zone "example.com" is not a DNS name: it is longer than 253 bytes'),
            ("a slash, which IDNA lets through", [host("a/b.example.com")],
             in_zone("a/b.example.com") + 'it holds the character "/" (U+002F): a label holds only letters, '
             'digits, "-" and "_"'),
            ("a quote", [host('h".example.com')],
             in_zone('h\\".example.com') + 'it holds the character "\\"" (U+0022): a label holds only letters, '
             'digits, "-" and "_"'),
            ("a star inside a label", [host("*h.example.com")],
             in_zone("*h.example.com") + 'it holds "*" other than as its whole first label'),
            ("a character IDNA does not take", [host("\U0001f600.example.com")],
             in_zone("\U0001f600.example.com") + "IDNA does not convert it: string contains a disallowed character"),
            ("type4 in two entries of one name", [host("home.example.com"), host("Home.example.com.", type4=True)],
             'the zone "example.com" has two entries with type4 true for the host "Home.example.com."'),
        ]
        positions = set()
        for name, hosts, message in cases:
            for args in ([], ["--check"]):
                with self.subTest(name, args=args):
                    result = self.zonekeeper(config(zone("z1", *hosts)), args=args)
                    self.assert_stopped(result, "zonekeeper: " + message + "\n", [])
                    positions.add(result.position())
        self.assertEqual(len(positions), 1, positions)


if __name__ == "__main__":
    unittest.main()
