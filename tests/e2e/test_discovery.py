"""End-to-end tests of address discovery: what the echo replies become.

The run has one host that wants an A and an AAAA record and a provider
with an empty zone, so the two creations show ip4 and the IPv6 prefix
(followed by the host's interface) as the run derived them.
"""

import json
import re
import unittest
from typing import NamedTuple

from test_client import (CREATE, CREATED6, DONE, ECHO4, ECHO6, HOST_INTERFACE, IPV4_REPLY, IPV6_INTERFACE,
                         IPV6_REPLY, LIST, NO_IP4, NO_IP6, EchoTestCase, Outcome, as_reply, one_host, outcome,
                         report)
from world import API_HOST, IPV4_HOST, IPV6_HOST, json_reply, text

ADDRESS = "198.51.100.7"
WHITE_SPACE = "\t\n\v\f\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + "\u2028\u2029\u202f\u205f\u3000"


def other_address(reply, interface):
    """The outcome of an IPv6 reply that is an address not ending with `interface`."""
    return NO_IP6._replace(diagnostic=f"zonekeeper: the IPv6 address {json.dumps(reply)} does not end with "
                                      f"ipv6_interface {json.dumps(interface)}\n")


class Replies(NamedTuple):
    """The echo replies of a run, and what it makes of them."""
    name: str
    ipv4: object = IPV4_REPLY  # the IPv4 echo's reply: its text, or a Reply
    ipv6: object = IPV6_REPLY  # the IPv6 echo's, likewise
    interface: str = IPV6_INTERFACE  # ipv6_interface
    outcome: Outcome = DONE
    # The AAAA content a run that completes creates; one that is no address is
    # sent as the text it is.
    aaaa: str = CREATED6


class RepliesTest(EchoTestCase):
    def test_replies_are_trimmed_validated_and_cut(self):
        cases = [
            Replies("IPv4 with a line feed", ipv4="198.51.100.7\n"),
            Replies("IPv4 with space, CR, LF", ipv4="198.51.100.7 \r\n"),
            Replies("IPv4 with leading spaces", ipv4="  198.51.100.7"),
            Replies("IPv4 ending in U+00A0", ipv4="198.51.100.7\u00a0"),
            Replies("IPv4 ending in U+3000", ipv4="198.51.100.7\u3000"),
            Replies("IPv4 between all white space", ipv4=WHITE_SPACE + ADDRESS + WHITE_SPACE),
            Replies("IPv4 ending in U+200B, no white space", ipv4="198.51.100.7\u200b", outcome=NO_IP4),
            Replies("empty IPv4 reply", ipv4="", outcome=NO_IP4),
            Replies("IPv4 reply of white space only", ipv4=" \r\n", outcome=NO_IP4),
            Replies("IPv4 reply that is an HTML page",
                    ipv4=text("<html><body>198.51.100.7</body></html>\n", status=503,
                              headers=[("Content-Type", "text/html")]),
                    outcome=NO_IP4),
            Replies("IPv4 of three parts", ipv4="198.51.100\n", outcome=NO_IP4),
            Replies("IPv4 with a NUL and more behind it", ipv4='198.51.100.7\0","proxied":true', outcome=NO_IP4),
            Replies("IPv4 and a second line", ipv4="198.51.100.7\n198.51.100.8\n", outcome=NO_IP4),
            Replies("IPv6 without line feed", ipv6="2001:db8:5:6:1:2:3:4", interface="1:2:3:4"),
            Replies("IPv6 with line feed, interface without", interface="1:2:3:4"),
            Replies("IPv6 and interface with line feed", interface="1:2:3:4\n"),
            Replies("IPv6 with leading white space", ipv6=" \t\u3000" + IPV6_REPLY),
            Replies("interface between white space", interface=" \t1:2:3:4\r\n"),
            Replies("IPv6 with a NUL and more behind it", ipv6="2001:db8:5:6:1:2:3:4\0\n", interface="1:2:3:4\0",
                    outcome=NO_IP6),
            Replies("interface equal to the whole reply", interface=IPV6_REPLY, aaaa=HOST_INTERFACE),
            Replies("interface longer than the reply", interface="0" + IPV6_REPLY,
                    outcome=other_address(IPV6_REPLY, "0" + IPV6_REPLY)),
            Replies("interface differing in case", ipv6="2001:db8:5:6:a:b:c:d\n", interface="A:B:C:D\n",
                    outcome=other_address("2001:db8:5:6:a:b:c:d\n", "A:B:C:D\n")),
            Replies("another address, quoted as received", ipv6=" 2001:db8:5:6:1:2:3:5\r\n", interface="1:2:3:4",
                    outcome=other_address(" 2001:db8:5:6:1:2:3:5\r\n", "1:2:3:4")),
            Replies("IPv6 reply that is an IPv4 address", ipv6="198.51.100.7\n", outcome=NO_IP6),
            Replies("empty IPv6 reply", ipv6="", outcome=NO_IP6),
        ]
        # The provider takes any creation here, so that what is sent shows.
        self.world.api.script(json_reply({"success": True, "result": {}}), method="POST")
        for case in cases:
            with self.subTest(case.name):
                self.world.ipv4.script(as_reply(case.ipv4))
                self.world.ipv6.script(as_reply(case.ipv6))
                result = self.zonekeeper(one_host(ipv6_interface=case.interface))
                self.assertEqual(outcome(result), case.outcome)
                if case.outcome == DONE:
                    self.assertEqual([(r.json()["type"], r.json()["content"]) for r in result.requests[3:]],
                                     [("A", ADDRESS), ("AAAA", case.aaaa)])
                else:
                    self.assertEqual([r.line for r in result.requests],
                                     [ECHO4] if case.outcome == NO_IP4 else [ECHO4, ECHO6])

    def test_ipv6_interface_may_be_empty_when_no_host_wants_aaaa(self):
        result = self.zonekeeper(one_host(type6=False, ipv6_interface=""))
        self.assertEqual((outcome(result), [r.line for r in result.requests], self.created()),
                         ((0, report(1, 0), ""), [ECHO4, LIST, CREATE], [("A", ADDRESS)]))


class Down(NamedTuple):
    """A run whose echo endpoints `down` do not answer."""
    name: str
    config: dict
    down: list                 # the echo hosts whose TLS handshake ends in an alert
    outcome: Outcome
    hosts: list                # the hosts connected to, in order
    created: list = ()         # (type, content) of the records the run creates


class CutShort(NamedTuple):
    """Echo replies one of which is cut short in its body."""
    name: str
    start: str                 # what the stop's message begins with
    lines: list                # the requests of the run
    ipv4: object = IPV4_REPLY  # the IPv4 echo's reply: its text, or a Reply
    ipv6: object = IPV6_REPLY  # the IPv6 echo's, likewise


class UnreachableTest(EchoTestCase):
    def test_an_endpoint_without_an_answer_stops_the_run_only_when_its_family_is_needed(self):
        aaaa = ("AAAA", CREATED6)
        cases = [
            Down("IPv4 down, a host wants A", config=one_host(), down=[IPV4_HOST], outcome=NO_IP4, hosts=[IPV4_HOST]),
            Down("IPv6 down, a host wants AAAA", config=one_host(), down=[IPV6_HOST], outcome=NO_IP6,
                 hosts=[IPV4_HOST, IPV6_HOST]),
            Down("IPv6 down, no host wants AAAA", config=one_host(type6=False), down=[IPV6_HOST],
                 outcome=Outcome(0, report(a_created=1), ""), hosts=[IPV4_HOST, API_HOST, API_HOST],
                 created=[("A", ADDRESS)]),
            Down("IPv4 down, no host wants A", config=one_host(type4=False), down=[IPV4_HOST],
                 outcome=Outcome(0, report(aaaa_created=1), ""), hosts=[IPV6_HOST, API_HOST, API_HOST], created=[aaaa]),
            Down("both down, only AAAA wanted", config=one_host(type4=False), down=[IPV4_HOST, IPV6_HOST],
                 outcome=NO_IP6, hosts=[IPV6_HOST]),
            Down("both down, no zones", config={"ipv6_interface": IPV6_INTERFACE, "zones": []},
                 down=[IPV4_HOST, IPV6_HOST], outcome=Outcome(0, report(), ""), hosts=[]),
        ]
        for case in cases:
            with self.subTest(case.name):
                for service in (self.world.ipv4, self.world.ipv6):
                    service.tls_fault = "alert" if service.host in case.down else None
                result = self.zonekeeper(case.config)
                self.assertEqual(outcome(result), case.outcome)
                self.assertEqual([c.host for c in result.connections], case.hosts)
                self.assertEqual(self.created(), list(case.created))

    def test_a_body_cut_short_is_a_fatal_stop(self):
        cases = [
            CutShort("IPv4, Content-Length past the body", ipv4=text(IPV4_REPLY, headers=[("Content-Length", "40")]),
                     start="0.0.0.0", lines=[ECHO4]),
            CutShort("IPv4, hang-up in a chunked body", ipv4=text(IPV4_REPLY, chunked=True, drop="in_body"),
                     start="0.0.0.0", lines=[ECHO4]),
            CutShort("IPv6, hang-up in the body", ipv6=text(IPV6_REPLY, drop="in_body"), start=":",
                     lines=[ECHO4, ECHO6]),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.world.ipv4.script(as_reply(case.ipv4))
                self.world.ipv6.script(as_reply(case.ipv6))
                result = self.zonekeeper()
                # The cause after the kind is libcurl's own text.
                stop = "^zonekeeper: <at>: " + re.escape(case.start) + ": answer cut short: [^\n]+\n$"
                self.assertRegex(result.diagnostic(), stop)
                self.assertEqual((result.status, result.stdout, [r.line for r in result.requests]),
                                 (101, b"", case.lines))
                self.assertRegex(result.position(), r"^src/address_discovery\.cc:[0-9]+$")


if __name__ == "__main__":
    unittest.main()
