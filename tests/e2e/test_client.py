"""End-to-end tests of the HTTPS client, seen through the two echo requests.

What goes on the wire (headers, HTTP version, TLS hello), how redirects,
proxies from the environment and trusted certificates are handled, and how
an answer's body becomes text. Every run has one host that needs both
address families, since an endpoint whose family no host needs is not
asked; a run that gets through lists the empty zone and creates both
records, and one whose first echo service of a family fails asks the second
one, which the world leaves unscripted, so that the run ends with the causes
of both. The helpers at the top are shared with test_discovery,
test_time_limits and test_limits.
"""

import re
import socket
import unittest
from typing import NamedTuple

from cases import SECOND4, SECOND6, TLS_ALERT, TRACE, USER_AGENT, no_address, no_public_address, tls_closed
from provider import FakeProvider
from world import (API_HOST, IPV4_HOST, IPV4_SECOND_HOST, IPV6_HOST, IPV6_SECOND_HOST, Reply, World, isolated,
                   redirect, text)



class Outcome(NamedTuple):
    """What a run shows of itself."""
    status: int
    stdout: bytes
    diagnostic: str            # standard error, its source positions masked


KEY = {"api_key": "k"}
EMAIL = "admin@example.com"
IPV4_REPLY = "198.51.100.7\n"
IPV6_REPLY = "2001:db8:5:6:1:2:3:4\n"
IPV6_INTERFACE = "1:2:3:4\n"
HOST_INTERFACE = "0:0:0:10"
CREATED6 = "2001:db8:5:6::10"  # the prefix and HOST_INTERFACE, in the shortest form that a run writes
ECHO4 = "GET " + IPV4_HOST + "/ip"
ECHO6 = "GET " + IPV6_HOST + "/ip"
LIST = f"GET {API_HOST}/client/v4/zones/z1/dns_records?per_page=5000"
# The look-ups before the creations of h.example.com.
LOOK_A = f"GET {API_HOST}/client/v4/zones/z1/dns_records?type=A&name.exact=h.example.com&per_page=5000"
LOOK_AAAA = f"GET {API_HOST}/client/v4/zones/z1/dns_records?type=AAAA&name.exact=h.example.com&per_page=5000"
CREATE = f"POST {API_HOST}/client/v4/zones/z1/dns_records"
WRITES = [LIST, LOOK_A, CREATE, LOOK_AAAA, CREATE]  # what follows the echo requests of a run that gets through
# What follows the IPv4 echo requests of a run of one_host() whose IPv4 services give no address:
# the trace page, then IPv6 and the AAAA record only; the same after the IPv6 echo requests.
REST4 = [TRACE, ECHO6, LIST, LOOK_AAAA, CREATE]
REST6 = [TRACE, LIST, LOOK_A, CREATE]


def one_host(type4=True, type6=True, ipv6_interface=IPV6_INTERFACE):
    """A configuration of zone z1 with the one host h.example.com."""
    host = {"name": "h.example.com", "type4": type4, "type6": type6, "interface": HOST_INTERFACE}
    return {"ipv6_interface": ipv6_interface, "zones": [
        {"email": EMAIL, "name": "example.com", "id": "z1", "dns_entries": [host]}]}


def report(a_created=0, aaaa_created=0):
    """The ten report lines of a run that created only the records counted here."""
    block = " created\n0 updated\n0 unchanged\n0 errors\n"
    return (f"++++A Records+++\n{a_created}{block}++AAAA Records++\n{aaaa_created}{block}").encode()


DONE = Outcome(0, report(1, 1), "")  # the outcome of a run of one_host() that gets through


def no_ip4(first, second=None, **why):
    """The outcome of a run of one_host() whose IPv4 echo services give no public address: the first
    because of `first`, the second because of `second` (None: it is unscripted), the trace page
    unserved (`why` as no_public_address takes it); the AAAA record is created, the A records are
    left as they are."""
    return Outcome(75, report(0, 1), no_public_address("IPv4", first, second, left=True, **why))


def no_ip6(first, second=None, **why):
    """The same for the IPv6 echo services: the A record is created."""
    return Outcome(75, report(1, 0), no_public_address("IPv6", first, second, left=True, **why))


def quit_ip4(first, second=None, **why):
    """The outcome of a run that wants only A records, whose IPv4 echo services give none."""
    return Outcome(75, b"Could not fetch IP4, quitting\n", no_public_address("IPv4", first, second, **why))


def quit_ip6(first, second=None, **why):
    """The same for a run that wants only AAAA records."""
    return Outcome(75, b"Could not fetch IP6, quitting\n", no_public_address("IPv6", first, second, **why))


def quit_both(why4, why6):
    """The outcome of a run of one_host() that finds neither family: `why4` and `why6` are the
    (first, second, third) causes of each family's services, the third None for an unserved trace page."""
    lines = [no_public_address(family, first, second, **({} if third is None else {"third": third}))
             for family, (first, second, third) in (("IPv4", why4), ("IPv6", why6))]
    return Outcome(75, b"Could not fetch IP4, quitting\n", "".join(lines))


# Parts of libcurl's and OpenSSL's texts that change from run to run or with the library's version.
_VARYING = [(re.compile(r"after [0-9]+ ms"), "after <n> ms"), (re.compile(r"OpenSSL/[0-9][0-9a-z.]*"), "OpenSSL/<v>")]


def outcome(result):
    """The run's Outcome; in its diagnostic, the varying parts of library texts are shown as in _VARYING."""
    diagnostic = result.diagnostic()
    for pattern, shown in _VARYING:
        diagnostic = pattern.sub(shown, diagnostic)
    return Outcome(result.status, result.stdout, diagnostic)


def as_reply(reply):
    return text(reply) if isinstance(reply, str) else reply


def echo_head(host, path="/ip"):
    """The exact head of an echo request."""
    return f"GET {path} HTTP/1.1\r\nHost: {host}\r\nAccept: */*\r\nuser-agent: {USER_AGENT}\r\n\r\n".encode()


class EchoTestCase(unittest.TestCase):
    """A fresh world per test: echo endpoints that answer well and a
    provider that knows KEY and holds the zone z1, empty at each run's start."""

    def setUp(self):
        self.world = World()
        self.addCleanup(self.world.close)
        self.addCleanup(lambda: self.assertEqual(self.world.errors, []))
        self.world.ipv4.script(text(IPV4_REPLY))
        self.world.ipv6.script(text(IPV6_REPLY))
        self.cf = FakeProvider(self.world, keys=[(KEY["api_key"], EMAIL)])

    def zonekeeper(self, config=None, env=None):
        """One run, of one_host() unless `config` says otherwise, with z1 emptied first."""
        self.cf.add_zone("z1")
        return self.world.run(config=config or one_host(), api_key=KEY, env=env)

    def created(self):
        """(type, content) of the records of z1 after the last run."""
        return [(r["type"], r["content"]) for r in self.cf.zones["z1"]]


class WireTest(EchoTestCase):
    def test_a_get_carries_only_host_accept_and_user_agent_on_a_connection_of_its_own(self):
        result = self.zonekeeper()
        self.assertEqual(outcome(result), DONE)
        self.assertEqual([r.head for r in result.requests[:2]], [echo_head(IPV4_HOST), echo_head(IPV6_HOST)])
        self.assertEqual([r.line for r in result.requests[2:]], WRITES)
        # No ALPN at all (None), not an ALPN list holding http/1.1.
        api = (API_HOST + ":443", ("Host", API_HOST + ":443"), API_HOST, None, 1)
        self.assertEqual([(c.target, c.headers[0], c.sni, c.alpn, len(c.requests)) for c in result.connections], [
            (IPV4_HOST + ":443", ("Host", IPV4_HOST + ":443"), IPV4_HOST, None, 1),
            (IPV6_HOST + ":443", ("Host", IPV6_HOST + ":443"), IPV6_HOST, None, 1)] + [api] * 5)
        for connection in result.connections:
            self.assertNotIn("user-agent", [name.lower() for name, _ in connection.headers])


class RedirectTest(EchoTestCase):
    def test_nine_redirects_in_a_row_are_followed_and_a_tenth_is_refused(self):
        hops = [f"GET {IPV4_HOST}/r{i}" for i in range(1, 10)]
        too_many = no_ip4("too many redirects: the answer was redirect number 10 in a row",
                          first_at=f"https://{IPV4_HOST}/r9")
        cases = [(9, DONE, [ECHO4, *hops, ECHO6, *WRITES]), (10, too_many, [ECHO4, *hops, SECOND4, *REST4])]
        for count, want, lines in cases:
            with self.subTest(count):
                chain = [redirect(f"/r{i}") for i in range(1, count + 1)]
                self.world.ipv4.script(*chain, text(IPV4_REPLY))
                result = self.zonekeeper()
                self.assertEqual(outcome(result), want)
                self.assertEqual([r.line for r in result.requests], lines)
                self.assertEqual([len(c.requests) for c in result.connections], [1] * len(lines))

    def test_locations_lead_where_they_point(self):
        cases = [
            (301, "/next", f"GET {IPV4_HOST}/next"),
            (302, "https://api-ipv4.ip.sb/next", f"GET {IPV4_HOST}/next"),
            (303, "next?q=1", f"GET {IPV4_HOST}/next?q=1"),
            (307, "../a/./b", f"GET {IPV4_HOST}/a/b"),
            (308, "?page=2", f"GET {IPV4_HOST}/ip?page=2"),
            (302, "//third.test/x", "GET third.test/x"),
        ]
        self.world.service("third.test").script(text(IPV4_REPLY))
        for status, location, hop in cases:
            with self.subTest(f"{status} {location}"):
                self.world.ipv4.script(redirect(location, status=status), text(IPV4_REPLY))
                result = self.zonekeeper()
                self.assertEqual(outcome(result), DONE)
                self.assertEqual([r.line for r in result.requests], [ECHO4, hop, ECHO6, *WRITES])

    def test_a_redirect_to_another_host_is_answered_there(self):
        self.world.ipv4.script(redirect("https://third.test/mine"))
        self.world.service("third.test").script(text("198.51.100.9\n"))
        result = self.zonekeeper()
        self.assertEqual(outcome(result), DONE)
        self.assertEqual(self.created(), [("A", "198.51.100.9"), ("AAAA", CREATED6)])
        hop = result.requests[1]
        self.assertEqual(hop.head, echo_head("third.test", "/mine"))
        self.assertEqual((result.connections[1].target, result.connections[1].sni), ("third.test:443", "third.test"))

    def test_a_failure_after_a_redirect_names_where_it_led(self):
        cases = [("an answer that is no address", text("gone\n", status=404),
                  'HTTP status 404 and no IPv4 address: "gone\\n"'),
                 ("a connection that breaks", text("", drop="before_head"), "empty answer: Empty reply from server")]
        for name, reply, why in cases:
            with self.subTest(name):
                self.world.ipv4.script(redirect("https://third.test/mine"))
                self.world.service("third.test").script(reply)
                result = self.zonekeeper()
                self.assertEqual(outcome(result), no_ip4(why, first_at="https://third.test/mine"))
                self.assertEqual([r.line for r in result.requests], [ECHO4, "GET third.test/mine", SECOND4, *REST4])

    def test_redirects_that_leave_https_are_refused(self):
        cases = [
            ("http://api-ipv4.ip.sb/ip", "redirect not https: the answer redirects to http://api-ipv4.ip.sb/ip"),
            ("ftp://api-ipv4.ip.sb/ip", "redirect not https: the answer redirects to ftp://api-ipv4.ip.sb/ip"),
            ("https://[::1/ip", "bad redirect: Location makes no URL: Bad IPv6 address"),
        ]
        for location, cause in cases:
            with self.subTest(location):
                self.world.ipv4.script(redirect(location), text(IPV4_REPLY))
                result = self.zonekeeper()
                self.assertEqual(outcome(result), no_ip4(cause))
                self.assertEqual([r.line for r in result.requests], [ECHO4, SECOND4, *REST4])


class Proxied(NamedTuple):
    """A run's proxy variables, and the proxy each of its connections goes through."""
    name: str
    env: dict                  # variables set ("{main}" and the like name a proxy's URL) or unset (None)
    outcome: Outcome
    seen: list                 # (proxy, host) of each connection, in order
    direct: bool = False       # some request goes direct, which needs a network namespace with loopback only


def unresolved(host):
    """Why a request that goes direct to `host` fails where no name resolves."""
    return "host not found: Could not resolve host: " + host


class ProxyTest(EchoTestCase):
    def test_the_proxy_comes_from_https_proxy_and_no_proxy(self):
        other = self.world.add_proxy()
        names = {self.world.proxy: "main", other: "other"}
        closed = socket.socket()  # bound but not listening: connecting is refused
        self.addCleanup(closed.close)
        closed.bind(("127.0.0.1", 0))
        urls = {"main": self.world.proxy.url, "other": other.url, "bare": f"127.0.0.1:{other.port}",
                "closed": f"http://127.0.0.1:{closed.getsockname()[1]}"}
        both_main = [("main", host) for host in (IPV4_HOST, IPV6_HOST) + (API_HOST,) * 5]
        both_other = [("other", host) for _, host in both_main]
        refused = (f"connection failed: Failed to connect to 127.0.0.1 port {closed.getsockname()[1]} after <n> ms: "
                   "Couldn't connect to server")
        # A request pinned to IPv6 finds no address of its family in a proxy URL of 127.0.0.1.
        pinned = "connection failed: Couldn't connect to server"
        # Going direct fails here: no name resolves without a network.
        direct = quit_both((unresolved(IPV4_HOST), unresolved(IPV4_SECOND_HOST), unresolved(API_HOST)),
                           (unresolved(IPV6_HOST), unresolved(IPV6_SECOND_HOST), unresolved(API_HOST)))
        # A run that finds IPv4 only, through the main proxy: the trace page of IPv6, then the A record.
        ipv4_only = [("main", API_HOST)] * 4
        cases = [
            Proxied("HTTPS_PROXY before https_proxy", env={"https_proxy": "{other}"}, outcome=DONE, seen=both_main),
            Proxied("blank HTTPS_PROXY", env={"HTTPS_PROXY": " \t", "https_proxy": "{other}"}, outcome=DONE,
                    seen=both_other),
            Proxied("unset HTTPS_PROXY", env={"HTTPS_PROXY": None, "https_proxy": "{other}"}, outcome=DONE,
                    seen=both_other),
            Proxied("unusable HTTPS_PROXY", env={"HTTPS_PROXY": "::not a url", "https_proxy": "{other}"},
                    outcome=DONE, seen=both_other),
            Proxied("host:port without a scheme", env={"HTTPS_PROXY": "{bare}"}, outcome=DONE, seen=both_other),
            Proxied("usable HTTPS_PROXY that refuses connections",
                    env={"HTTPS_PROXY": "{closed}", "https_proxy": "{other}"},
                    outcome=quit_both((refused,) * 3, (refused, refused, pinned)),
                    seen=[]),
            Proxied("http_proxy alone", env={"HTTPS_PROXY": None, "http_proxy": "{main}"}, outcome=direct, seen=[],
                    direct=True),
            Proxied("ALL_PROXY alone", env={"HTTPS_PROXY": None, "ALL_PROXY": "{main}"}, outcome=direct, seen=[],
                    direct=True),
            # The second echo service of the family is not listed, so it is asked through the proxy.
            Proxied("NO_PROXY lists the IPv6 host", env={"NO_PROXY": "example.org, api-ipv6.ip.sb"},
                    outcome=no_ip6(unresolved(IPV6_HOST)),
                    seen=[("main", IPV4_HOST), ("main", IPV6_SECOND_HOST), *ipv4_only], direct=True),
            Proxied("NO_PROXY lists the IPv4 host", env={"NO_PROXY": IPV4_HOST}, outcome=no_ip4(unresolved(IPV4_HOST)),
                    seen=[("main", host) for host in (IPV4_SECOND_HOST, API_HOST, IPV6_HOST) + (API_HOST,) * 3],
                    direct=True),
            Proxied("no_proxy when NO_PROXY is unset", env={"no_proxy": IPV6_HOST},
                    outcome=no_ip6(unresolved(IPV6_HOST)),
                    seen=[("main", IPV4_HOST), ("main", IPV6_SECOND_HOST), *ipv4_only], direct=True),
            Proxied("an empty NO_PROXY hides no_proxy", env={"NO_PROXY": "", "no_proxy": IPV6_HOST}, outcome=DONE,
                    seen=both_main),
        ]
        for case in cases:
            with self.subTest(case.name):
                env = {k: v if v is None else v.format(**urls) for k, v in case.env.items()}
                if case.direct and not isolated():
                    self.skipTest("going direct needs a network namespace with loopback only")
                result = self.zonekeeper(env=env)
                self.assertEqual(outcome(result), case.outcome)
                self.assertEqual([(names.get(c.proxy), c.host) for c in result.connections], case.seen)

    def test_a_proxy_that_refuses_connect_leaves_the_endpoint_unreachable(self):
        # Every echo service of both families is asked through it.
        cases = [(403, "CONNECT tunnel failed, response 403"), (407, "CONNECT tunnel failed, response 407"),
                 (502, "CONNECT tunnel failed, response 502"), ("close", "Proxy CONNECT aborted")]
        for refuse, cause in cases:
            with self.subTest(refuse):
                proxy = self.world.add_proxy(refuse=refuse)
                result = self.zonekeeper(env={"HTTPS_PROXY": proxy.url})
                broken = ("connection broken: " + cause,) * 3
                self.assertEqual(outcome(result), quit_both(broken, broken))
                self.assertEqual([(c.proxy, c.target, c.requests) for c in result.connections],
                                 [(proxy, host + ":443", []) for host in EVERY_ECHO_HOST])


# The hosts of every echo service, in the order a run that finds no address asks them.
EVERY_ECHO_HOST = [IPV4_HOST, IPV4_SECOND_HOST, API_HOST, IPV6_HOST, IPV6_SECOND_HOST, API_HOST]


class Trusted(NamedTuple):
    """Where a run finds its trusted certificates, and what an echo endpoint's TLS does."""
    name: str
    outcome: Outcome
    lines: list                # the requests of the run
    env: dict = {}             # variables set ("{hashed}" and the like name a path) or unset (None)
    tls_fault: str = None      # the Service.tls_fault of the echo endpoint `at`
    at: str = None


class TrustTest(EchoTestCase):
    def test_servers_are_verified_against_the_trusted_certificates(self):
        paths = {"hashed": self.world.ca.hashed_dir, "missing": self.world.ca.bundle + ".missing"}
        done = [ECHO4, ECHO6, *WRITES]
        no_issuer = "certificate rejected: SSL certificate problem: unable to get local issuer certificate"
        no_file = (f"no trusted certificates: cannot load trusted certificates from {paths['missing']}: "
                   "No such file or directory")
        cases = [
            Trusted("SSL_CERT_FILE", outcome=DONE, lines=done),
            Trusted("hashed SSL_CERT_DIR", env={"SSL_CERT_FILE": None, "SSL_CERT_DIR": "{hashed}"}, outcome=DONE,
                    lines=done),
            # Every connection fails alike, that to the second echo service too.
            Trusted("the system's store", env={"SSL_CERT_FILE": None},
                    outcome=quit_both((no_issuer,) * 3, (no_issuer,) * 3), lines=[]),
            Trusted("SSL_CERT_FILE names no file", env={"SSL_CERT_FILE": "{missing}"},
                    outcome=quit_both((no_file,) * 3, (no_file,) * 3), lines=[]),
            Trusted("certificate for another name", tls_fault="wrong_name", at=IPV4_HOST,
                    outcome=no_ip4("certificate rejected: SSL: no alternative certificate subject name matches "
                                   f"target host name '{IPV4_HOST}'"), lines=[SECOND4, *REST4]),
            Trusted("untrusted CA", tls_fault="untrusted", at=IPV4_HOST, outcome=no_ip4(no_issuer), lines=[SECOND4, *REST4]),
            Trusted("TLS alert", tls_fault="alert", at=IPV4_HOST, outcome=no_ip4(TLS_ALERT), lines=[SECOND4, *REST4]),
            Trusted("hang-up after the ClientHello", tls_fault="close", at=IPV4_HOST,
                    outcome=no_ip4(tls_closed(IPV4_HOST)), lines=[SECOND4, *REST4]),
            Trusted("untrusted CA at the IPv6 endpoint", tls_fault="untrusted", at=IPV6_HOST,
                    outcome=no_ip6(no_issuer), lines=[ECHO4, SECOND6, *REST6]),
        ]
        for case in cases:
            with self.subTest(case.name):
                for service in (self.world.ipv4, self.world.ipv6):
                    service.tls_fault = case.tls_fault if service.host == case.at else None
                env = {k: v if v is None else v.format(**paths) for k, v in case.env.items()}
                result = self.zonekeeper(env=env)
                self.assertEqual(outcome(result), case.outcome)
                self.assertEqual([r.line for r in result.requests], case.lines)


class BodyTest(EchoTestCase):
    def test_any_answer_is_used_and_its_body_decoded_as_text(self):
        address = "198.51.100.7"
        cases = [
            ("status 503", text(IPV4_REPLY, status=503), address),
            ("status 300 with a Location", Reply(300, b"198.51.100.7", [("Location", "/elsewhere")]), address),
            ("status 302 without a Location", Reply(302, b"198.51.100.7"), address),
            ("UTF-16LE with a byte order mark", text("\ufeff198.51.100.7\n".encode("utf-16-le")), address),
            ("UTF-16BE byte order mark over a utf-8 label",
             text("\ufeff198.51.100.7".encode("utf-16-be"), headers=[("Content-Type", "text/plain; charset=utf-8")]),
             address),
            ("UTF-8 byte order mark dropped", text(b"\xef\xbb\xbf198.51.100.7"), address),
            ("utf-16le label", text("198.51.100.7".encode("utf-16-le"),
                                    headers=[("Content-Type", "text/plain; charset=utf-16le")]), address),
            # 0xA0 is U+00A0 in windows-1252, white space that trimming removes.
            ("latin1 label is windows-1252", text(b"198.51.100.7\xa0",
                                                  headers=[("Content-Type", 'text/plain; charset="latin1"')]), address),
            ("no label: UTF-8, 0xA0 alone is U+FFFD", text(b"198.51.100.7\xa0"),
             no_ip4(no_address("IPv4", "198.51.100.7\ufffd"))),
            ("unknown label: UTF-8", text(b"198.51.100.7\xc2\xa0",
                                          headers=[("Content-Type", "text/plain; charset=x-no-such-thing")]), address),
        ]
        for name, reply, want in cases:
            with self.subTest(name):
                self.world.ipv4.script(reply)
                result = self.zonekeeper()
                if isinstance(want, Outcome):
                    self.assertEqual((outcome(result), self.created()), (want, [("AAAA", CREATED6)]))
                else:
                    self.assertEqual(outcome(result), DONE)
                    self.assertEqual(self.created(), [("A", want), ("AAAA", CREATED6)])


if __name__ == "__main__":
    unittest.main()
