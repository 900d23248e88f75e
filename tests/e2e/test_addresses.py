"""End-to-end tests of what the echo replies may become: the IPv6 prefix cut
by whole groups, the second echo service of each family, the refusal of
addresses that are not public, the one line that tells why a run found no
address, and the interface identifiers checked before any request.

Each run has one host in an empty zone, so its creations show the addresses
the run derived.
"""

import ipaddress
import json
import unittest
from typing import NamedTuple

from cases import (ECHO4, ECHO6, IP4, NO_COUNTS, TRACE, WorldCase, config, create_body, created, host, listing_line,
                   no_public_address, report, zone)
from world import IPV4_SECOND_HOST, IPV6_SECOND_HOST, NOT_FOUND, json_reply, text

ECHO4_SECOND = f"GET {IPV4_SECOND_HOST}/"
ECHO6_SECOND = f"GET {IPV6_SECOND_HOST}/"
URL4, URL4_SECOND = "https://api-ipv4.ip.sb/ip", "https://ipv4.icanhazip.com/"
H = "h.example.com"


def no_address(family, first, second=None, **why):
    """Standard error of a run whose services of `family` gave no public address (see
    cases.no_public_address for `why`)."""
    return no_public_address(family, first, second, **why)


class AddressCase(WorldCase):
    def setUp(self):
        super().setUp()
        self.cf.add_zone("z1", [])
        self.world.api.script(json_reply({"success": True, "result": {}}), method="POST")

    def created(self, result):
        """(type, content) of each creation the run sent."""
        return [(r.json()["type"], r.json()["content"]) for r in result.requests if r.method == "POST"]

    def assert_temporary(self, result, stdout, stderr, lines):
        self.assertEqual((result.status, result.stdout.decode(), result.diagnostic()), (75, stdout, stderr))
        self.assertEqual([r.line for r in result.requests], lines)


class Prefix(NamedTuple):
    name: str
    reply: str          # the IPv6 echo's reply
    own: str            # ipv6_interface
    interface: str      # the host's
    created: str = ""   # the AAAA content created; none when the prefix is unknown


class PrefixTest(AddressCase):
    def test_the_prefix_is_cut_by_whole_groups(self):
        cases = [
            Prefix("one group", "2001:db8:5:6::2\n", ":2", ":10", "2001:db8:5:6::10"),
            Prefix("one group, a host of four", "2001:db8:5:6::2", ":2", "1:0:0:10", "2001:db8:5:6:1::10"),
            Prefix("four groups", "2001:db8:5:6:211:22ff:fe33:4455", "211:22ff:fe33:4455", ":10",
                   "2001:db8:5:6::10"),
            Prefix("four groups in upper case", "2001:db8:5:6:211:22ff:fe33:4455", "211:22FF:FE33:4455",
                   "0:0:0:10", "2001:db8:5:6::10"),
            Prefix("the low four by ::", "2001:db8:5:6::2", "::2", ":a", "2001:db8:5:6::a"),
            Prefix("five groups", "2001:db8:5:6:211:22ff:fe33:4455", "6:211:22ff:fe33:4455", "7:0:0:0:10",
                   "2001:db8:5:7::10"),
            # A temporary address whose last group happens to be the identifier.
            Prefix("groups between the identifier and the /64 boundary", "2001:db8:5:6:abcd:ef01:2345:2",
                   ":2", ":10"),
            # A text cut would fall inside a group.
            Prefix("a group that only ends like the identifier", "2001:db8:5:6:11:2:3:4", "1:2:3:4", ":10"),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.world.ipv6.script(text(case.reply))
                result = self.zonekeeper(config(zone("z1", host(H, type4=False, type6=True,
                                                                interface=case.interface)),
                                                ipv6_interface=case.own))
                if case.created:
                    self.assert_completed(result, report(aaaa=(1, 0, 0, 0)),
                                          [ECHO6, listing_line("z1"), *created("z1", "AAAA", H)])
                    self.assertEqual(self.created(result), [("AAAA", case.created)])
                    continue
                # The address is this network's: the second service is not asked.
                address = json.dumps(str(ipaddress.IPv6Address(case.reply.strip())))
                self.assert_temporary(result, "Could not fetch IP6, quitting\n",
                                      f"zonekeeper: the IPv6 address {address} does not end with ipv6_interface "
                                      f"{json.dumps(case.own)}\n", [ECHO6])


class Services(NamedTuple):
    name: str
    first: object        # the first service's reply: its text, or a Reply
    second: object       # the second's text; None: the answer of an unscripted service
    stderr: str = ""     # empty when the run completes
    asks_second: bool = True


class SecondServiceTest(AddressCase):
    def run_family(self, family, case):
        first, second = ((self.world.ipv4, self.world.ipv4_second) if family == "IPv4"
                         else (self.world.ipv6, self.world.ipv6_second))
        first.script(case.first if not isinstance(case.first, str) else text(case.first))
        second.script(NOT_FOUND if case.second is None else text(case.second))
        wants = host(H, type4=family == "IPv4", type6=family == "IPv6", interface=":10")
        return self.zonekeeper(config(zone("z1", wants), ipv6_interface="1:2:3:4"))

    def test_the_second_service_is_asked_when_the_first_gives_no_public_address(self):
        # (family, case, the address a completed run creates)
        cases = [
            ("IPv4", Services("the first refuses with a page", text("<!DOCTYPE html>\n<html>403</html>\n",
                                                                      status=403), IP4 + "\n"), IP4),
            ("IPv4", Services("the first gives a private address", "10.1.2.3\n", IP4 + "\n"), IP4),
            ("IPv4", Services("the first gives the unspecified address", "0.0.0.0\n", IP4 + "\n"), IP4),
            ("IPv4", Services("the first answers", IP4 + "\n", "203.0.113.9\n", asks_second=False), IP4),
            ("IPv6", Services("the first gives a link-local address", "fe80::1:2:3:4\n",
                              "2001:db8:5:6:1:2:3:4\n"), "2001:db8:5:6::10"),
            ("IPv6", Services("the first gives an IPv4-mapped address", "::ffff:198.51.100.7\n",
                              "2001:db8:5:6:1:2:3:4\n"), "2001:db8:5:6::10"),
        ]
        for family, case, address in cases:
            with self.subTest(case.name):
                result = self.run_family(family, case)
                lines = [ECHO4, ECHO4_SECOND] if family == "IPv4" else [ECHO6, ECHO6_SECOND]
                lines = lines if case.asks_second else lines[:1]
                counts, type = (1, 0, 0, 0), "A" if family == "IPv4" else "AAAA"
                self.assert_completed(result, report(a=counts) if family == "IPv4" else report(aaaa=counts),
                                      lines + [listing_line("z1"), *created("z1", type, H)])
                self.assertEqual(self.created(result), [(type, address)])

    def test_a_family_whose_services_both_fail_ends_the_run_saying_why(self):
        cgnat = "100.64.0.1 is behind carrier-grade NAT (100.64.0.0/10): records there cannot reach this network"
        cases = [
            ("IPv4", Services("both give pages", text("<html>" + "x" * 60 + "</html>", status=503),
                              "<html>busy</html>",
                              no_address("IPv4", 'HTTP status 503 and no IPv4 address: "<html>' + "x" * 34 + '"...',
                                         'HTTP status 200 and no IPv4 address: "<html>busy</html>"'))),
            ("IPv4", Services("carrier-grade NAT, the second unscripted", "100.64.0.1\n", None,
                              no_address("IPv4", cgnat))),
            ("IPv4", Services("loopback and broadcast", "127.0.0.1\n", "255.255.255.255\n",
                              no_address("IPv4", "127.0.0.1 is a loopback address (127.0.0.0/8), not a public one",
                                         "255.255.255.255 is a reserved address (240.0.0.0/4), not a public one"))),
            ("IPv4", Services("DS-Lite and a proxy tool's fake address", "192.0.0.2\n", "198.18.0.5\n",
                              no_address("IPv4", "192.0.0.2 is an IETF protocol assignment (192.0.0.0/24), not a public one",
                                         "198.18.0.5 is a benchmarking address (198.18.0.0/15), not a public one"))),
            ("IPv4", Services("6to4 relay anycast, the second unscripted", "192.88.99.1\n", None,
                              no_address("IPv4", "192.88.99.1 is a retired 6to4 relay anycast address "
                                         "(192.88.99.0/24), not a public one"))),
            ("IPv6", Services("unique local and multicast", "fd00::1\n", "ff02::1\n",
                              no_address("IPv6", "fd00::1 is a unique local address (fc00::/7), not a public one",
                                         "ff02::1 is a multicast address (ff00::/8), not a public one"))),
        ]
        for family, case in cases:
            with self.subTest(case.name):
                result = self.run_family(family, case)
                line, lines = (("Could not fetch IP4, quitting\n", [ECHO4, ECHO4_SECOND, TRACE]) if family == "IPv4"
                               else ("Could not fetch IP6, quitting\n", [ECHO6, ECHO6_SECOND, TRACE]))
                self.assert_temporary(result, line, case.stderr, lines)


class Identifier(NamedTuple):
    name: str
    own: str
    host: dict
    message: str


class IdentifierTest(AddressCase):
    def test_identifiers_that_can_make_no_address_stop_before_any_request(self):
        def v6(interface=None, type6=True):
            return host(H, type4=True, type6=type6, interface=interface)
        wants = 'the host "h.example.com" wants an AAAA record'
        named = 'the interface "{}" of the host "h.example.com" is no interface identifier: write the groups ' \
                'that follow the prefix, such as ":10" or "0:0:0:10"'
        cases = [
            Identifier("no interface", ":2", v6(), wants + ", but has no interface"),
            Identifier("two gaps", ":2", v6("::1::"), named.format("::1::")),
            Identifier("three colons", ":2", v6(":::"), named.format(":::")),
            Identifier("nine groups", ":2", v6("1:2:3:4:5:6:7:8:9"), named.format("1:2:3:4:5:6:7:8:9")),
            Identifier("a dotted quad", ":2", v6("ffff:1.2.3.4"), named.format("ffff:1.2.3.4")),
            Identifier("a prefix length", ":2", v6("0:0:0:10/64"), named.format("0:0:0:10/64")),
            Identifier("longer than the groups left", "1:2:3:4", v6("1:2:3:4:5"),
                       'the interface "1:2:3:4:5" of the host "h.example.com" covers 5 groups, but the prefix '
                       'leaves 4'),
            Identifier("the machine's own", "fe80::1%eth0", v6(":10"),
                       'ipv6_interface "fe80::1%eth0" is no interface identifier, but ' + wants +
                       ': write the groups that end this machine\'s address, such as "211:22ff:fe33:4455" or ":2"'),
        ]
        for case in cases:
            for args in ((), ("--check",)):
                with self.subTest(case.name, args=args):
                    result = self.zonekeeper(config(zone("z1", case.host), ipv6_interface=case.own), args=args)
                    self.assertEqual((result.status, result.stdout, result.diagnostic()),
                                     (101, b"", f"zonekeeper: {case.message}\n"))
                    self.assertEqual(result.requests, [])

    def test_a_host_without_aaaa_keeps_whatever_interface_it_holds(self):
        result = self.zonekeeper(config(zone("z1", host(H, interface="not an identifier")), ipv6_interface=":::"))
        self.assert_completed(result, report(a=(1, 0, 0, 0)),
                              [ECHO4, listing_line("z1"), *created("z1", "A", H)])
        self.assertEqual(self.created(result), [("A", IP4)])


if __name__ == "__main__":
    unittest.main()
