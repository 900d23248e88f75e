"""End-to-end tests of address discovery: what the echo replies become.

The run has one host that wants an A and an AAAA record and a provider
with an empty zone, so the two creations show ip4 and the IPv6 prefix
(followed by the host's interface) as the run derived them.
"""

import json
import re
import unittest

from test_client import (CREATE, CREATED6, ECHO4, ECHO6, HOST_INTERFACE, IPV4_REPLY, IPV6_INTERFACE, IPV6_REPLY,
                         LIST, NO_IP4, NO_IP6, EchoTestCase, as_reply, one_host, outcome, report)
from world import API_HOST, IPV4_HOST, IPV6_HOST, json_reply, text

ADDRESS = "198.51.100.7"
WHITE_SPACE = "\t\n\v\f\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + "\u2028\u2029\u202f\u205f\u3000"


def other_address(reply, interface):
    """The outcome of an IPv6 reply that is an address not ending with `interface`."""
    return NO_IP6[:2] + (f"zonekeeper: the IPv6 address {json.dumps(reply)} does not end with ipv6_interface "
                         f"{json.dumps(interface)}\n",)


class RepliesTest(EchoTestCase):
    def test_replies_are_trimmed_validated_and_cut(self):
        v4, v6, iface = IPV4_REPLY, IPV6_REPLY, IPV6_INTERFACE
        usual = (ADDRESS, CREATED6)
        cases = [
            # name, IPv4 reply, IPv6 reply, ipv6_interface, then (the A and the AAAA content created) or the
            # outcome of a run that stops. An AAAA content that is no address is sent as the text it is.
            ("IPv4 with a line feed", "198.51.100.7\n", v6, iface, usual),
            ("IPv4 with space, CR, LF", "198.51.100.7 \r\n", v6, iface, usual),
            ("IPv4 with leading spaces", "  198.51.100.7", v6, iface, usual),
            ("IPv4 ending in U+00A0", "198.51.100.7\u00a0", v6, iface, usual),
            ("IPv4 ending in U+3000", "198.51.100.7\u3000", v6, iface, usual),
            ("IPv4 between all white space", WHITE_SPACE + ADDRESS + WHITE_SPACE, v6, iface, usual),
            ("IPv4 ending in U+200B, no white space", "198.51.100.7\u200b", v6, iface, NO_IP4),
            ("empty IPv4 reply", "", v6, iface, NO_IP4),
            ("IPv4 reply of white space only", " \r\n", v6, iface, NO_IP4),
            ("IPv4 reply that is an HTML page",
             text("<html><body>198.51.100.7</body></html>\n", status=503, headers=[("Content-Type", "text/html")]),
             v6, iface, NO_IP4),
            ("IPv4 of three parts", "198.51.100\n", v6, iface, NO_IP4),
            ("IPv4 with a NUL and more behind it", '198.51.100.7\0","proxied":true', v6, iface, NO_IP4),
            ("IPv4 and a second line", "198.51.100.7\n198.51.100.8\n", v6, iface, NO_IP4),
            ("IPv6 without line feed", v4, "2001:db8:5:6:1:2:3:4", "1:2:3:4", usual),
            ("IPv6 with line feed, interface without", v4, v6, "1:2:3:4", usual),
            ("IPv6 and interface with line feed", v4, v6, "1:2:3:4\n", usual),
            ("IPv6 with leading white space", v4, " \t\u3000" + v6, iface, usual),
            ("interface between white space", v4, v6, " \t1:2:3:4\r\n", usual),
            ("IPv6 with a NUL and more behind it", v4, "2001:db8:5:6:1:2:3:4\0\n", "1:2:3:4\0", NO_IP6),
            ("interface equal to the whole reply", v4, v6, v6, (ADDRESS, HOST_INTERFACE)),
            ("interface longer than the reply", v4, v6, "0" + v6, other_address(v6, "0" + v6)),
            ("interface differing in case", v4, "2001:db8:5:6:a:b:c:d\n", "A:B:C:D\n",
             other_address("2001:db8:5:6:a:b:c:d\n", "A:B:C:D\n")),
            ("another address, quoted as received", v4, " 2001:db8:5:6:1:2:3:5\r\n", "1:2:3:4",
             other_address(" 2001:db8:5:6:1:2:3:5\r\n", "1:2:3:4")),
            ("IPv6 reply that is an IPv4 address", v4, "198.51.100.7\n", iface, NO_IP6),
            ("empty IPv6 reply", v4, "", iface, NO_IP6),
        ]
        # The provider takes any creation here, so that what is sent shows.
        self.world.api.script(json_reply({"success": True, "result": {}}), method="POST")
        for name, reply4, reply6, interface, want in cases:
            with self.subTest(name):
                self.world.ipv4.script(as_reply(reply4))
                self.world.ipv6.script(as_reply(reply6))
                result = self.zonekeeper(one_host(ipv6_interface=interface))
                if isinstance(want[0], int):  # the exit status of a run that stops
                    self.assertEqual(outcome(result), want)
                    self.assertEqual([r.line for r in result.requests], [ECHO4] if want == NO_IP4 else [ECHO4, ECHO6])
                else:
                    self.assertEqual(outcome(result), (0, report(1, 1), ""))
                    self.assertEqual([(r.json()["type"], r.json()["content"]) for r in result.requests[3:]],
                                     [("A", want[0]), ("AAAA", want[1])])

    def test_ipv6_interface_may_be_empty_when_no_host_wants_aaaa(self):
        result = self.zonekeeper(one_host(type6=False, ipv6_interface=""))
        self.assertEqual((outcome(result), [r.line for r in result.requests], self.created()),
                         ((0, report(1, 0), ""), [ECHO4, LIST, CREATE], [("A", ADDRESS)]))


class UnreachableTest(EchoTestCase):
    def test_an_endpoint_without_an_answer_stops_the_run_only_when_its_family_is_needed(self):
        aaaa = ("AAAA", CREATED6)
        cases = [
            # name, config, unreachable hosts, outcome, hosts connected to, created records
            ("IPv4 down, a host wants A", one_host(), [IPV4_HOST], NO_IP4, [IPV4_HOST], []),
            ("IPv6 down, a host wants AAAA", one_host(), [IPV6_HOST], NO_IP6, [IPV4_HOST, IPV6_HOST], []),
            ("IPv6 down, no host wants AAAA", one_host(type6=False), [IPV6_HOST], (0, report(a_created=1), ""),
             [IPV4_HOST, API_HOST, API_HOST], [("A", ADDRESS)]),
            ("IPv4 down, no host wants A", one_host(type4=False), [IPV4_HOST], (0, report(aaaa_created=1), ""),
             [IPV6_HOST, API_HOST, API_HOST], [aaaa]),
            ("both down, only AAAA wanted", one_host(type4=False), [IPV4_HOST, IPV6_HOST], NO_IP6, [IPV6_HOST], []),
            ("both down, no zones", {"ipv6_interface": IPV6_INTERFACE, "zones": []}, [IPV4_HOST, IPV6_HOST],
             (0, report(), ""), [], []),
        ]
        for name, config, down, want, hosts, created in cases:
            with self.subTest(name):
                for service in (self.world.ipv4, self.world.ipv6):
                    service.tls_fault = "alert" if service.host in down else None
                result = self.zonekeeper(config)
                self.assertEqual(outcome(result), want)
                self.assertEqual([c.host for c in result.connections], hosts)
                self.assertEqual(self.created(), created)

    def test_a_body_cut_short_is_a_fatal_stop(self):
        cases = [
            # name, config, IPv4 reply, IPv6 reply, the message's start, requests
            ("IPv4, Content-Length past the body", one_host(),
             text(IPV4_REPLY, headers=[("Content-Length", "40")]), IPV6_REPLY, "0.0.0.0", [ECHO4]),
            ("IPv4, hang-up in a chunked body", one_host(), text(IPV4_REPLY, chunked=True, drop="in_body"),
             IPV6_REPLY, "0.0.0.0", [ECHO4]),
            ("IPv6, hang-up in the body", one_host(), IPV4_REPLY, text(IPV6_REPLY, drop="in_body"), ":",
             [ECHO4, ECHO6]),
        ]
        for name, config, reply4, reply6, start, lines in cases:
            with self.subTest(name):
                self.world.ipv4.script(as_reply(reply4))
                self.world.ipv6.script(as_reply(reply6))
                result = self.zonekeeper(config)
                # The cause after the kind is libcurl's own text.
                stop = "^zonekeeper: <at>: " + re.escape(start) + ": answer cut short: [^\n]+\n$"
                self.assertRegex(result.diagnostic(), stop)
                self.assertEqual((result.status, result.stdout, [r.line for r in result.requests]), (101, b"", lines))
                self.assertRegex(result.position(), r"^src/address_discovery\.cc:[0-9]+$")


if __name__ == "__main__":
    unittest.main()
