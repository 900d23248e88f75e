"""End-to-end tests of address discovery: what the echo replies become.

The run has one host that wants an A and an AAAA record and a provider
with an empty zone, so the two creations show ip4 and the IPv6 prefix
(followed by the host's interface) as the run derived them.
"""

import json
import unittest
from typing import NamedTuple

from cases import SECOND4, SECOND6, TRACE, no_address, no_public_address, other_address
from cases import report as counted
from provider import FakeProvider
from test_client import (KEY, CREATE, CREATED6, DONE, ECHO4, ECHO6, IPV4_REPLY, IPV6_INTERFACE, IPV6_REPLY, LIST, LOOK_A, LOOK_AAAA,
                         TLS_ALERT, WRITES, EchoTestCase, Outcome, as_reply, echo_head, no_ip4, no_ip6, one_host, quit_ip6,
                         outcome, report)
from world import API_HOST, IPV4_HOST, IPV4_SECOND_HOST, IPV6_HOST, IPV6_SECOND_HOST, json_reply, text

ADDRESS = "198.51.100.7"
WHITE_SPACE = "\t\n\v\f\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + "\u2028\u2029\u202f\u205f\u3000"
# The requests of a run whose first IPv4 echo gives no public address; the
# same for IPv6; and of one whose IPv6 address is another machine's.
ASKED4 = [ECHO4, SECOND4, TRACE, ECHO6, LIST, LOOK_AAAA, CREATE]
ASKED6 = [ECHO4, ECHO6, SECOND6, TRACE, LIST, LOOK_A, CREATE]
OTHER = [ECHO4, ECHO6, LIST, LOOK_A, CREATE]


def other(address, interface):
    """The outcome of an IPv6 reply that is `address` (as RFC 5952 writes it), not ending with `interface`."""
    return no_ip6("")._replace(diagnostic=other_address(address, interface))


def no_identifier(interface):
    """The outcome of a run whose ipv6_interface is `interface`, which is no interface identifier."""
    return Outcome(101, b"", f"zonekeeper: ipv6_interface {json.dumps(interface)} is no interface "
                             'identifier, but the host "h.example.com" wants an AAAA record: write the groups that '
                             'end this machine\'s address, such as "211:22ff:fe33:4455" or ":2"\n')


class Replies(NamedTuple):
    """The echo replies of a run, and what it makes of them."""
    name: str
    ipv4: object = IPV4_REPLY  # the IPv4 echo's reply: its text, or a Reply
    ipv6: object = IPV6_REPLY  # the IPv6 echo's, likewise
    interface: str = IPV6_INTERFACE  # ipv6_interface
    outcome: Outcome = DONE
    lines: list = ()           # the requests of a run that does not complete
    a: str = ADDRESS           # the A content a run that completes creates
    aaaa: str = CREATED6       # and its AAAA content


class RepliesTest(EchoTestCase):
    def test_replies_are_trimmed_validated_and_cut(self):
        cases = [
            Replies("IPv4 with a line feed", ipv4="198.51.100.7\n"),
            Replies("IPv4 with space, CR, LF", ipv4="198.51.100.7 \r\n"),
            Replies("IPv4 with leading spaces", ipv4="  198.51.100.7"),
            Replies("IPv4 ending in U+00A0", ipv4="198.51.100.7\u00a0"),
            Replies("IPv4 ending in U+3000", ipv4="198.51.100.7\u3000"),
            Replies("IPv4 between all white space", ipv4=WHITE_SPACE + ADDRESS + WHITE_SPACE),
            Replies("IPv4 ending in U+200B, no white space", ipv4="198.51.100.7\u200b",
                    outcome=no_ip4('HTTP status 200 and no IPv4 address: "198.51.100.7\\u200b"'), lines=ASKED4),
            Replies("IPv4 after a right-to-left override", ipv4="\u202e198.51.100.7",
                    outcome=no_ip4('HTTP status 200 and no IPv4 address: "\\u202e198.51.100.7"'), lines=ASKED4),
            Replies("empty IPv4 reply", ipv4="", outcome=no_ip4('HTTP status 200 and no IPv4 address: ""'),
                    lines=ASKED4),
            Replies("IPv4 reply of white space only", ipv4=" \r\n",
                    outcome=no_ip4('HTTP status 200 and no IPv4 address: " \\r\\n"'), lines=ASKED4),
            Replies("IPv4 reply that is an HTML page",
                    ipv4=text("<html><body>198.51.100.7</body></html>\n", status=503,
                              headers=[("Content-Type", "text/html")]),
                    outcome=no_ip4(no_address("IPv4", "<html><body>198.51.100.7</body></html>\n", status=503)),
                    lines=ASKED4),
            # The line quotes the first 40 bytes, whole characters only.
            Replies("IPv4 reply longer than 40 bytes", ipv4="<p>" + "\u00e9" * 20 + "</p>",
                    outcome=no_ip4('HTTP status 200 and no IPv4 address: "<p>' + "\u00e9" * 18 + '"...'),
                    lines=ASKED4),
            Replies("IPv4 of three parts", ipv4="198.51.100\n", outcome=no_ip4(no_address("IPv4", "198.51.100\n")),
                    lines=ASKED4),
            Replies("IPv4 with a NUL and more behind it", ipv4='198.51.100.7\0","proxied":true',
                    outcome=no_ip4('HTTP status 200 and no IPv4 address: "198.51.100.7\\u0000\\",\\"proxied\\":true"'),
                    lines=ASKED4),
            Replies("IPv4 and a second line", ipv4="198.51.100.7\n198.51.100.8\n",
                    outcome=no_ip4(no_address("IPv4", "198.51.100.7\n198.51.100.8\n")), lines=ASKED4),
            Replies("IPv6 without line feed", ipv6="2001:db8:5:6:1:2:3:4", interface="1:2:3:4"),
            Replies("IPv6 with line feed, interface without", interface="1:2:3:4"),
            Replies("IPv6 and interface with line feed", interface="1:2:3:4\n"),
            Replies("IPv6 with leading white space", ipv6=" \t\u3000" + IPV6_REPLY),
            Replies("interface between white space", interface=" \t1:2:3:4\r\n"),
            Replies("IPv6 with a NUL and more behind it", ipv6="2001:db8:5:6:1:2:3:4\0\n", interface="1:2:3:4",
                    outcome=no_ip6(no_address("IPv6", "2001:db8:5:6:1:2:3:4\0\n")), lines=ASKED6),
            # The interface is read as groups, so these stop the load.
            Replies("interface with a NUL", interface="1:2:3:4\0", outcome=no_identifier("1:2:3:4\0")),
            Replies("interface equal to the whole reply", interface=IPV6_REPLY, outcome=no_identifier(IPV6_REPLY)),
            Replies("interface longer than the reply", interface="0" + IPV6_REPLY,
                    outcome=no_identifier("0" + IPV6_REPLY)),
            # Groups are compared as numbers.
            Replies("interface differing in case", ipv6="2001:db8:5:6:a:b:c:d\n", interface="A:B:C:D\n"),
            Replies("interface with leading zeros", ipv6="2001:db8:5:6:a:b:c:d\n", interface="000a:0b:c:00d"),
            Replies("reply with groups compressed", ipv6="2001:db8:5:6::2\n", interface="0:0:0:2"),
            Replies("interface of one group after a colon", ipv6="2001:db8:5:6::2\n", interface=":2"),
            Replies("interface with groups compressed", ipv6="2001:db8:5:6:0:0:0:2\n", interface="::2"),
            Replies("interface of one group without a colon", ipv6="2001:db8:5:6::2\n", interface="2"),
            # Whole groups are cut, not text: ":2" is the last group alone.
            Replies("a group that merely ends in the interface's digits", ipv6="2001:db8:5:6:0:0:2345:2\n",
                    interface=":2", outcome=other("2001:db8:5:6::2345:2", ":2"), lines=OTHER),
            Replies("another address, quoted as RFC 5952 writes it", ipv6=" 2001:DB8:5:6:1:0:0:5\r\n",
                    interface="1:2:3:4", outcome=other("2001:db8:5:6:1::5", "1:2:3:4"), lines=OTHER),
            # An answer of the other family is that service's failure: the next is asked.
            Replies("IPv6 reply that is an IPv4 address", ipv6="198.51.100.7\n",
                    outcome=no_ip6("198.51.100.7 is an IPv4 address, not an IPv6 one"), lines=ASKED6),
            Replies("IPv4 reply that is an IPv6 address", ipv4="2001:db8:5:6:1:2:3:4\n",
                    outcome=no_ip4("2001:db8:5:6:1:2:3:4 is an IPv6 address, not an IPv4 one"), lines=ASKED4),
            Replies("empty IPv6 reply", ipv6="", outcome=no_ip6(no_address("IPv6", "")), lines=ASKED6),
            # Addresses that cannot be this network's public one are refused; the
            # documentation ranges that these tests use are not.
            Replies("IPv4 of a private network", ipv4="10.1.2.3\n",
                    outcome=no_ip4("10.1.2.3 is a private address (10.0.0.0/8), not a public one"), lines=ASKED4),
            Replies("IPv4 behind carrier-grade NAT", ipv4="100.64.0.1\n",
                    outcome=no_ip4("100.64.0.1 is behind carrier-grade NAT (100.64.0.0/10): records there cannot "
                                   "reach this network"), lines=ASKED4),
            Replies("IPv4 of this network", ipv4="0.0.0.0\n",
                    outcome=no_ip4("0.0.0.0 is an address of this network (0.0.0.0/8), not a public one"),
                    lines=ASKED4),
            Replies("IPv4 loopback", ipv4="127.0.0.1\n",
                    outcome=no_ip4("127.0.0.1 is a loopback address (127.0.0.0/8), not a public one"), lines=ASKED4),
            Replies("IPv4 of documentation", ipv4="203.0.113.9\n", a="203.0.113.9"),
            Replies("IPv6 unique local", ipv6="fd00:5:6:7:1:2:3:4\n",
                    outcome=no_ip6("fd00:5:6:7:1:2:3:4 is a unique local address (fc00::/7), not a public one"),
                    lines=ASKED6),
            Replies("IPv6 link-local", ipv6="fe80::1:2:3:4\n",
                    outcome=no_ip6("fe80::1:2:3:4 is a link-local address (fe80::/10), not a public one"),
                    lines=ASKED6),
            Replies("IPv6 IPv4-mapped", ipv6="::ffff:198.51.100.7\n",
                    outcome=no_ip6("::ffff:198.51.100.7 is an IPv4-mapped address (::ffff:0:0/96), not a public one"),
                    lines=ASKED6),
            Replies("IPv6 outside the global unicast range", ipv6="4001:db8:5:6:1:2:3:4\n",
                    outcome=no_ip6("4001:db8:5:6:1:2:3:4 is not a public address (outside 2000::/3)"), lines=ASKED6),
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
                    self.assertEqual([(r.json()["type"], r.json()["content"]) for r in result.requests[3:] if r.method == "POST"],
                                     [("A", case.a), ("AAAA", case.aaaa)])
                else:
                    self.assertEqual([r.line for r in result.requests], list(case.lines))

    def test_ipv6_interface_may_be_empty_when_no_host_wants_aaaa(self):
        result = self.zonekeeper(one_host(type6=False, ipv6_interface=""))
        self.assertEqual((outcome(result), [r.line for r in result.requests], self.created()),
                         ((0, report(1, 0), ""), [ECHO4, LIST, LOOK_A, CREATE], [("A", ADDRESS)]))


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
    outcome: Outcome
    lines: list                # the requests of the run
    ipv4: object = IPV4_REPLY  # the IPv4 echo's reply: its text, or a Reply
    ipv6: object = IPV6_REPLY  # the IPv6 echo's, likewise
    created: list = ()         # (type, content) of the records the run creates


class UnreachableTest(EchoTestCase):
    def test_an_endpoint_without_an_answer_stops_the_run_only_when_its_family_is_needed(self):
        aaaa = ("AAAA", CREATED6)
        cases = [
            Down("IPv4 down, a host wants A", config=one_host(), down=[IPV4_HOST], outcome=no_ip4(TLS_ALERT),
                 hosts=[IPV4_HOST, IPV4_SECOND_HOST, API_HOST, IPV6_HOST] + [API_HOST] * 3, created=[aaaa]),
            Down("IPv6 down, a host wants AAAA", config=one_host(), down=[IPV6_HOST], outcome=no_ip6(TLS_ALERT),
                 hosts=[IPV4_HOST, IPV6_HOST, IPV6_SECOND_HOST] + [API_HOST] * 4, created=[("A", ADDRESS)]),
            Down("IPv6 down, no host wants AAAA", config=one_host(type6=False), down=[IPV6_HOST],
                 outcome=Outcome(0, report(a_created=1), ""), hosts=[IPV4_HOST] + [API_HOST] * 3,
                 created=[("A", ADDRESS)]),
            Down("IPv4 down, no host wants A", config=one_host(type4=False), down=[IPV4_HOST],
                 outcome=Outcome(0, report(aaaa_created=1), ""), hosts=[IPV6_HOST] + [API_HOST] * 3, created=[aaaa]),
            Down("both down, only AAAA wanted", config=one_host(type4=False), down=[IPV4_HOST, IPV6_HOST],
                 outcome=quit_ip6(TLS_ALERT), hosts=[IPV6_HOST, IPV6_SECOND_HOST, API_HOST]),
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

    def test_a_body_cut_short_is_a_failure_of_its_service(self):
        # The cause after the kind is libcurl's own text.
        cases = [
            CutShort("IPv4, Content-Length past the body", ipv4=text(IPV4_REPLY, headers=[("Content-Length", "40")]),
                     outcome=no_ip4("answer cut short: transfer closed with 27 bytes remaining to read"),
                     lines=ASKED4, created=[("AAAA", CREATED6)]),
            CutShort("IPv4, hang-up in a chunked body", ipv4=text(IPV4_REPLY, chunked=True, drop="in_body"),
                     outcome=no_ip4("answer cut short: transfer closed with outstanding read data remaining"),
                     lines=ASKED4, created=[("AAAA", CREATED6)]),
            CutShort("IPv6, hang-up in the body", ipv6=text(IPV6_REPLY, drop="in_body"),
                     outcome=no_ip6("answer cut short: transfer closed with 11 bytes remaining to read"),
                     lines=ASKED6, created=[("A", ADDRESS)]),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.world.ipv4.script(as_reply(case.ipv4))
                self.world.ipv6.script(as_reply(case.ipv6))
                result = self.zonekeeper()
                self.assertEqual((outcome(result), [r.line for r in result.requests], self.created()),
                                 (case.outcome, case.lines, list(case.created)))


class Second(NamedTuple):
    """The replies of one family's two echo services (the other family's are the usual), and the run's end."""
    name: str
    family: str                # "ipv4" or "ipv6"
    first: object              # the first service's reply: its text, a Reply, or None: its TLS handshake fails
    second: object             # the second service's reply
    outcome: Outcome
    lines: list                # the requests of the run
    created: list = None       # (type, content) of the records the run creates; None: the other family's only


# The record a run of one_host() creates when only the family other than the key's is found.
OTHER_FAMILY = {"ipv4": [("AAAA", CREATED6)], "ipv6": [("A", ADDRESS)]}


class SecondServiceTest(EchoTestCase):
    def test_the_second_service_is_asked_when_the_first_gives_no_public_address(self):
        usual = [("A", ADDRESS), ("AAAA", CREATED6)]
        busy = text("busy\n", status=503)
        cases = [
            Second("IPv4: the first answers, the second is not asked", family="ipv4", first=IPV4_REPLY,
                   second="198.51.100.9\n", outcome=DONE, lines=[ECHO4, ECHO6, *WRITES], created=usual),
            Second("IPv4: the first gives no address, the second's is used", family="ipv4", first="no address\n",
                   second="198.51.100.9\n", outcome=DONE, lines=[ECHO4, SECOND4, ECHO6, *WRITES],
                   created=[("A", "198.51.100.9"), ("AAAA", CREATED6)]),
            Second("IPv4: the first gives a private address", family="ipv4", first="192.168.1.2\n",
                   second=IPV4_REPLY, outcome=DONE, lines=[ECHO4, SECOND4, ECHO6, *WRITES], created=usual),
            Second("IPv4: both fail, each for its own cause", family="ipv4", first="no address\n", second=busy,
                   outcome=no_ip4(no_address("IPv4", "no address\n"), no_address("IPv4", "busy\n", status=503)),
                   lines=ASKED4),
            Second("IPv4: the second gives a private address", family="ipv4", first="", second="172.16.0.1\n",
                   outcome=no_ip4(no_address("IPv4", ""),
                                  "172.16.0.1 is a private address (172.16.0.0/12), not a public one"),
                   lines=ASKED4),
            Second("IPv6: the first unreachable, the second's is used", family="ipv6", first=None, second=IPV6_REPLY,
                   outcome=DONE, lines=[ECHO4, SECOND6, *WRITES], created=usual),
            Second("IPv6: the first gives a multicast address", family="ipv6", first="ff02::1\n", second=busy,
                   outcome=no_ip6("ff02::1 is a multicast address (ff00::/8), not a public one",
                                  no_address("IPv6", "busy\n", status=503)),
                   lines=ASKED6),
            # An address that does not end with ipv6_interface is this network's: no other service is asked.
            Second("IPv6: the first's address ends otherwise", family="ipv6", first="2001:db8:5:6:9:9:9:9\n",
                   second=IPV6_REPLY, outcome=other("2001:db8:5:6:9:9:9:9", IPV6_INTERFACE), lines=OTHER),
            Second("IPv6: the second's address ends otherwise", family="ipv6", first="no address\n",
                   second="2001:db8:5:6::9\n", outcome=other("2001:db8:5:6::9", IPV6_INTERFACE),
                   lines=[ECHO4, ECHO6, SECOND6, LIST, LOOK_A, CREATE]),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.world.ipv4.script(text(IPV4_REPLY))
                self.world.ipv6.script(text(IPV6_REPLY))
                first = getattr(self.world, case.family)
                first.tls_fault = None if case.first is not None else "alert"
                first.script(as_reply(case.first if case.first is not None else ""))
                getattr(self.world, case.family + "_second").script(as_reply(case.second))
                result = self.zonekeeper()
                self.assertEqual((outcome(result), [r.line for r in result.requests], self.created()),
                                 (case.outcome, case.lines, list(case.created or OTHER_FAMILY[case.family])))
                for request in result.requests:
                    if request.host in (IPV4_SECOND_HOST, IPV6_SECOND_HOST):
                        self.assertEqual(request.head, echo_head(request.host, "/"))


class Family(NamedTuple):
    """A run of one_host() over a zone that holds a stale A and a stale AAAA record of h.example.com,
    with the echo services of one family down: that family's record is left, the other's updated."""
    name: str
    down: str                  # "ipv4" or "ipv6": the family whose three services give no address
    outcome: Outcome
    lines: list                # the requests of the run
    records: list              # (type, content) of z1's records after the run
    would: bytes               # the line a dry run prints for the write


class OneFamilyTest(EchoTestCase):
    OLD4 = "192.0.2.1"
    OLD6 = "2001:db8:9:9::10"

    def test_a_family_without_an_address_leaves_its_records_while_the_other_is_written(self):
        cases = [
            Family("IPv6 down, IPv4 up", down="ipv6",
                   outcome=Outcome(75, counted(a=(0, 1, 0, 0)), no_public_address("IPv6", TLS_ALERT, left=True)),
                   lines=[ECHO4, SECOND6, TRACE, LIST, f"PATCH {API_HOST}/client/v4/zones/z1/dns_records/h4"],
                   records=[("A", ADDRESS), ("AAAA", self.OLD6)],
                   would=b"would update A h.example.com 192.0.2.1 -> 198.51.100.7\n"),
            Family("IPv4 down, IPv6 up", down="ipv4",
                   outcome=Outcome(75, counted(aaaa=(0, 1, 0, 0)), no_public_address("IPv4", TLS_ALERT, left=True)),
                   lines=[SECOND4, TRACE, ECHO6, LIST, f"PATCH {API_HOST}/client/v4/zones/z1/dns_records/h6"],
                   records=[("A", self.OLD4), ("AAAA", CREATED6)],
                   would=b"would update AAAA h.example.com 2001:db8:9:9::10 -> 2001:db8:5:6::10\n"),
        ]
        for case in cases:
            for dry_run in (False, True):
                with self.subTest(case.name, dry_run=dry_run):
                    for service in (self.world.ipv4, self.world.ipv6):
                        service.tls_fault = "alert" if service is getattr(self.world, case.down) else None
                    self.cf.add_zone("z1", [FakeProvider.record("h.example.com", "A", self.OLD4, id="h4"),
                                            FakeProvider.record("h.example.com", "AAAA", self.OLD6, id="h6")])
                    result = self.world.run(config=one_host(), api_key=KEY, args=["--dry-run"] if dry_run else [])
                    # A dry run makes the same requests but the write, says it, and leaves both records.
                    want = (case.outcome, case.lines, case.records)
                    if dry_run:
                        want = (case.outcome._replace(stdout=case.would + case.outcome.stdout), case.lines[:-1],
                                [("A", self.OLD4), ("AAAA", self.OLD6)])
                    self.assertEqual((outcome(result), [r.line for r in result.requests], self.created()), want)

    def test_the_trace_page_gives_the_address_of_the_family_it_was_asked_in(self):
        if not self.world.proxy.dual_stack:
            self.skipTest("the world's proxy needs IPv6 loopback to tell the families apart")
        self.cf.trace_ips = {"IPv4": "198.51.100.9", "IPv6": "2001:db8:5:6:1:2:3:4"}
        cases = [("ipv4", [ECHO4, SECOND4, TRACE, ECHO6, *WRITES], "IPv4", [("A", "198.51.100.9"), ("AAAA", CREATED6)]),
                 ("ipv6", [ECHO4, ECHO6, SECOND6, TRACE, *WRITES], "IPv6", [("A", ADDRESS), ("AAAA", CREATED6)])]
        for down, lines, family, records in cases:
            with self.subTest(down):
                for service in (self.world.ipv4, self.world.ipv6):
                    service.script(text("busy\n", status=503) if service is getattr(self.world, down) else
                                   text(IPV4_REPLY if service is self.world.ipv4 else IPV6_REPLY))
                result = self.zonekeeper()
                self.assertEqual((outcome(result), [r.line for r in result.requests], self.created()),
                                 (DONE, lines, records))
                trace = [r for r in result.requests if r.line == TRACE]
                self.assertEqual([(r.family, r.head) for r in trace], [(family, echo_head(API_HOST, "/cdn-cgi/trace"))])

    def test_a_trace_page_of_the_other_family_is_its_failure(self):
        # Served whatever the family, the page's ip= is IPv6 for the request pinned to IPv4.
        self.cf.trace_ips = {"IPv4": "2001:db8:5:6:1:2:3:4", "IPv6": "2001:db8:5:6:1:2:3:4"}
        self.world.ipv4.script(text("busy\n", status=503))
        result = self.zonekeeper()
        busy = no_address("IPv4", "busy\n", status=503)
        self.assertEqual(outcome(result), Outcome(75, report(0, 1), no_public_address(
            "IPv4", busy, third="2001:db8:5:6:1:2:3:4 is an IPv6 address, not an IPv4 one", left=True)))


if __name__ == "__main__":
    unittest.main()
