"""Self-tests of the test world, with Debian's curl as the client.

They check what end-to-end tests rely on: that a proxied request is recorded
exactly as sent, that each scripted reply and fault reaches the client as
scripted, that the echo hosts turn command-line tools away, that the fake
provider checks credentials, lists, pages (in each style it can answer in,
and with records changed between two pages), validates and stores records
as the real one does, that the runner gives the binary only what the test says,
and that closing a world leaves nothing behind. None of them needs the
zonekeeper binary.
"""

import copy
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from provider import ABSENT, FakeProvider
from world import (API_HOST, IPV4_HOST, IPV6_HOST, TOOL_REFUSAL, Reply, World, json_reply, mask_position,
                   position, redirect, text)

CURL = "/usr/bin/curl"
AGENT = "zonekeeper-test/1"  # the echo hosts refuse curl's own
ESTABLISHED = b"HTTP/1.1 200 Connection established\r\n\r\n"
TOKEN = ["-H", "Authorization: Bearer good-token"]
STAMP = re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z")


def curl(world, url, *args, proxy=None, trust=None, stdin=None, agent=None):
    """(exit status, stdout, stderr) of curl fetching `url` through the world,
    with User-Agent `agent` (None: no User-Agent, "": curl's own)."""
    trust = trust or ["--cacert", world.ca.bundle]
    agent = ["-H", "User-Agent:"] if agent is None else ["-A", agent] if agent else []
    done = subprocess.run([CURL, "-q", "-sS", "--max-time", "20", "--proxy", proxy or world.proxy.url,
                           *trust, *agent, *args, url],
                          input=stdin, capture_output=True, env={}, timeout=30)
    return done.returncode, done.stdout, done.stderr


def wait_for(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"still waiting after {seconds} s")
        time.sleep(0.01)


def read_json(path):
    with open(path) as f:
        return json.load(f)


class WorldTestCase(unittest.TestCase):
    def setUp(self):
        self.world = World()
        self.addCleanup(self.world.close)
        self.addCleanup(lambda: self.assertEqual(self.world.errors, []))


class ProxyTest(WorldTestCase):
    def test_proxied_get_is_recorded_as_sent(self):
        hashed = ["--capath", self.world.ca.hashed_dir]
        cases = [
            ("ALPN offered", [], None, ["h2", "http/1.1"]),
            ("HTTP/1.1 only", ["--http1.1"], None, ["http/1.1"]),
            ("no ALPN, CA as a hashed directory", ["--no-alpn"], hashed, None),
        ]
        self.world.service("x.test").script(text("198.51.100.7\n"))
        for name, args, trust, alpn in cases:
            with self.subTest(name):
                status, out, err = curl(self.world, "https://x.test/ip?x=1", "-H", "X-Test:  a  b ",
                                        *args, trust=trust)
                self.assertEqual((status, out, err), (0, b"198.51.100.7\n", b""))
                conn = self.world.connections[-1]
                self.assertEqual((conn.target, conn.headers[0], conn.sni, conn.alpn, conn.tls_error),
                                 ("x.test:443", ("Host", "x.test:443"), "x.test", alpn, None))
                [request] = conn.requests
                self.assertIs(request, self.world.requests[-1])
                self.assertEqual((request.line, request.version, request.headers, request.body),
                                 ("GET x.test/ip?x=1", "HTTP/1.1",
                                  [("Host", "x.test"), ("Accept", "*/*"), ("X-Test", "a  b")], b""))
                self.assertEqual(request.head, b"GET /ip?x=1 HTTP/1.1\r\nHost: x.test\r\n"
                                               b"Accept: */*\r\nX-Test:  a  b \r\n\r\n")

    def test_request_bodies_are_recorded(self):
        big = b"x" * 2000  # curl asks for 100-continue first
        cases = [
            ("Content-Length", [], b"\x00\xff{\"a\":1}", "9"),
            ("chunked", ["-H", "Transfer-Encoding: chunked"], b"0123456789" * 3, None),
            ("100-continue", [], big, "2000"),
        ]
        for name, args, body, length in cases:
            with self.subTest(name):
                status, _, err = curl(self.world, "https://x.test/up", "-X", "PUT", "--data-binary", "@-",
                                      *args, stdin=body)
                self.assertEqual((status, err), (0, b""))
                request = self.world.requests[-1]
                self.assertEqual((request.method, request.body, request.header("content-length")),
                                 ("PUT", body, length))

    def test_proxies_refuse_connect_as_told(self):
        cases = [
            (403, b"curl: (56) CONNECT tunnel failed, response 403\n"),
            (407, b"curl: (56) CONNECT tunnel failed, response 407\n"),
            (502, b"curl: (56) CONNECT tunnel failed, response 502\n"),
            ("close", b"curl: (56) Proxy CONNECT aborted\n"),
        ]
        proxies = []
        for refuse, want in cases:
            with self.subTest(refuse):
                proxy = self.world.add_proxy(refuse=refuse)
                proxies.append(proxy)
                self.assertEqual(curl(self.world, "https://x.test/", proxy=proxy.url), (56, b"", want))
                conn = self.world.connections[-1]
                self.assertEqual((conn.proxy, conn.target, conn.requests), (proxy, "x.test:443", []))
        self.assertEqual({c.proxy for c in self.world.connections}, set(proxies))

    def test_tls_faults_stop_the_client(self):
        # The texts come from curl and OpenSSL; only the part that tells the faults apart is checked.
        cases = [
            ("wrong_name", 60, b"no alternative certificate subject name matches target host name 'x.test'"),
            ("untrusted", 60, b"unable to get local issuer certificate"),
            ("close", 35, b"SSL_ERROR_SYSCALL"),
            ("alert", 35, b"alert handshake failure"),
        ]
        service = self.world.service("x.test")
        service.script(text("never\n"))
        for fault, want_status, want_err in cases:
            with self.subTest(fault):
                service.tls_fault = fault
                status, out, err = curl(self.world, "https://x.test/")
                self.assertEqual((status, out), (want_status, b""))
                self.assertIn(want_err, err)
        self.assertEqual(self.world.requests, [])


class ReplyTest(WorldTestCase):
    def test_replies_reach_the_client_as_scripted(self):
        cases = [
            ("plain", text("198.51.100.7\n"), [], 0, b"198.51.100.7\n"),
            ("status and ordered headers", text("x", status=503, headers=[("X-B", "2"), ("X-A", "1")]), ["-i"], 0,
             ESTABLISHED + b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nX-B: 2\r\n"
                           b"X-A: 1\r\nContent-Length: 1\r\n\r\nx"),
            ("own reason, no body", Reply(299, reason="Fine"), ["-i"], 0,
             ESTABLISHED + b"HTTP/1.1 299 Fine\r\nContent-Length: 0\r\n\r\n"),
            ("JSON as UTF-8", json_reply({"a": "\u00e9"}), [], 0, b'{"a": "\xc3\xa9"}'),
            ("computed", lambda request: text(request.target), [], 0, b"/here?q"),
            ("chunked", text("0123456789abcdefghij", chunked=True), ["-i"], 0,
             ESTABLISHED + b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                           b"0123456789abcdefghij"),
            ("chunked, with trailers", text("0123456789", chunked=True, trailers=[("X-T", "1"), ("X-U", "2")]),
             ["-i"], 0, ESTABLISHED + b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
                                      b"\r\n0123456789X-T: 1\r\nX-U: 2\r\n"),
            ("chunked, cut short", text("0123456789abcdefghij", chunked=True, drop="in_body"), [], 18,
             b"0123456789ab"),
            ("Content-Length too long", text("abc", headers=[("Content-Length", "10")]), [], 18, b"abc"),
            ("dropped before the head", text("abc", drop="before_head"), [], 52, b""),
            ("dropped in the head", text("abc", drop="in_head"), ["-i"], 0, ESTABLISHED + b"HTTP/1.1 200 OK\r\n"),
            ("dropped in the body", text("abcdef", drop="in_body"), [], 18, b"abc"),
        ]
        service = self.world.service("x.test")
        for name, reply, args, want_status, want_out in cases:
            with self.subTest(name):
                service.script(reply)
                status, out, _ = curl(self.world, "https://x.test/here?q", *args)
                self.assertEqual((status, out), (want_status, want_out))

    def test_an_endless_body_runs_until_the_client_hangs_up(self):
        size = 1 << 20  # many times what goes out at a time
        cases = [
            ("no length", Reply(body=b"start:", endless=b"0123456789"), b"HTTP/1.1 200 OK\r\n\r\n"),
            ("chunked", Reply(body=b"start:", endless=b"0123456789", chunked=True),
             b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"),
        ]
        service = self.world.service("x.test")
        threads = threading.active_count()
        for name, reply, head in cases:
            with self.subTest(name):
                service.script(reply)
                reader = subprocess.Popen([CURL, "-q", "-sS", "-i", "--proxy", self.world.proxy.url, "--cacert",
                                           self.world.ca.bundle, "https://x.test/"],
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env={})
                with reader:
                    start = reader.stdout.read(len(ESTABLISHED + head) + size)
                    reader.stdout.close()
                    self.assertEqual(reader.wait(20), 23)  # curl's write error: nobody reads it any more
                self.assertEqual(start, ESTABLISHED + head + (b"start:" + b"0123456789" * (size // 10 + 1))[:size])
                wait_for(lambda: threading.active_count() == threads)

    def test_large_bodies_go_out_in_seconds(self):
        body = b" " * (64 << 20) + b"]"
        service = self.world.service("x.test")
        for chunked in (False, True):
            with self.subTest(chunked=chunked):
                service.script(json_reply(body, chunked=chunked))
                started = time.monotonic()
                self.assertEqual(curl(self.world, "https://x.test/", "-o", "/dev/null", "-w", "%{size_download}"),
                                 (0, str(len(body)).encode(), b""))
                self.assertLess(time.monotonic() - started, 10)

    def test_delays_hold_the_reply_back(self):
        cases = [
            ("delay", text("abc", delay=0.3), 0.3),
            ("trickled head", text("abc", trickle_head=0.005), 0.005 * 60),
            ("trickled body", text("abcd", trickle_body=0.1), 0.1 * 4),
        ]
        service = self.world.service("x.test")
        for name, reply, at_least in cases:
            with self.subTest(name):
                service.script(reply)
                started = time.monotonic()
                self.assertEqual(curl(self.world, "https://x.test/")[:2], (0, reply.body))
                self.assertGreaterEqual(time.monotonic() - started, at_least)

    def test_redirect_leads_to_another_host(self):
        self.world.service("x.test").script(redirect("https://y.test/there"))
        self.world.service("y.test").script(text("arrived\n"))
        self.assertEqual(curl(self.world, "https://x.test/here", "-L"), (0, b"arrived\n", b""))
        self.assertEqual([r.line for r in self.world.requests], ["GET x.test/here", "GET y.test/there"])
        self.assertEqual([c.sni for c in self.world.connections], ["x.test", "y.test"])

    def test_routes_pick_the_most_specific_and_repeat_the_last(self):
        service = self.world.service("x.test")
        service.script(text("any"))
        service.script(text("get-a 1"), text("get-a 2"), method="GET", path="/a")
        service.script(text("a"), path="/a")
        service.script(text("post"), method="POST")
        cases = [
            ("GET", "/a?q=1", b"get-a 1"),
            ("GET", "/a", b"get-a 2"),
            ("GET", "/a", b"get-a 2"),
            ("PUT", "/a", b"a"),
            ("POST", "/b", b"post"),
            ("GET", "/b", b"any"),
        ]
        for method, target, want in cases:
            with self.subTest(f"{method} {target}"):
                self.assertEqual(curl(self.world, "https://x.test" + target, "-X", method)[:2], (0, want))
        service.script()
        self.assertEqual(curl(self.world, "https://x.test/b", "-w", " %{http_code}")[:2], (0, b"not found\n 404"))


class EchoTest(WorldTestCase):
    def test_echo_hosts_refuse_tools_before_any_script(self):
        refused = ESTABLISHED + (b"HTTP/1.1 403 Forbidden\r\nContent-Type: text/html\r\n"
                                 b"Content-Length: %d\r\n\r\n" % len(TOOL_REFUSAL.body)) + TOOL_REFUSAL.body
        cases = [
            ("no User-Agent", None, []),
            ("empty User-Agent", "", ["-H", "User-Agent;"]),
            ("curl's own", "", []),
            ("curl's, upper case", "CURL/8.5.0", []),
            ("wget's", "Wget/1.21.3", []),
            ("wget's, lower case", "wget/1.21.3", []),
        ]
        for service in (self.world.ipv4, self.world.ipv6):
            service.script(text("first\n"), text("second\n"))
            for name, agent, args in cases:
                with self.subTest(service.host + ", " + name):
                    status, out, _ = curl(self.world, f"https://{service.host}/ip", "-i", *args, agent=agent)
                    self.assertEqual((status, out), (0, refused))
                    self.assertEqual(self.world.requests[-1].line, f"GET {service.host}/ip")
        others = [
            (IPV4_HOST, AGENT, b"first\n"),
            (IPV4_HOST, "Mozilla/5.0 (X11; Linux x86_64) curl/7.88.1", b"second\n"),
            (IPV6_HOST, "curlish/1", b"first\n"),
            (API_HOST, None, b"api\n"),
            ("x.test", "", b"x\n"),
        ]
        self.world.api.script(text("api\n"))
        self.world.service("x.test").script(text("x\n"))
        for host, agent, want in others:
            with self.subTest(f"{host}, {agent}"):
                self.assertEqual(curl(self.world, f"https://{host}/ip", agent=agent), (0, want, b""))


def stamp(record):
    """The record without its time stamps, which are checked for their form."""
    record = dict(record)
    for key in ("created_on", "modified_on", "comment_modified_on", "tags_modified_on"):
        value = record.pop(key, None)
        if key in ("created_on", "modified_on") and value is None or value is not None and not STAMP.fullmatch(value):
            raise AssertionError(f"{key} {value!r} is no time stamp of the provider's form")
    return record


def noted(record):
    """Which of the stamps that appear only once set the record carries."""
    return [key for key in ("comment_modified_on", "tags_modified_on") if key in record]


class ProviderTest(WorldTestCase):
    def setUp(self):
        super().setUp()
        self.cf = FakeProvider(self.world, tokens={"good-token": None, "z2-token": ["z2"]},
                               keys=[("good-key", "admin@example.com")])
        self.cf.add_zone("z1", [self.cf.record("a.example.com", "A", "192.0.2.1", id="r1", proxied=True,
                                               ttl=300, comment="home", tags=["site:home"],
                                               settings={"ipv4_only": True})])

    def call(self, method, path, body=None, auth=TOKEN):
        """(HTTP status, decoded answer) of one call to the API host."""
        args = ["-X", method, "-w", "\n%{http_code}", *auth]
        if body is not None:
            args += ["--data-binary", body if isinstance(body, str) else json.dumps(body)]
        status, out, err = curl(self.world, f"https://{API_HOST}/client/v4/zones/" + path, *args)
        self.assertEqual((status, err), (0, b""))
        answer, _, code = out.rpartition(b"\n")
        return int(code), json.loads(answer)

    def test_credentials_are_checked_on_every_request(self):
        def refusal(status, code, message, *chain):
            error = {"code": code, "message": message}
            if chain:
                error["error_chain"] = [{"code": c, "message": m} for c, m in chain]
            return status, {"result": None, "success": False, "errors": [error], "messages": []}
        key = ["-H", "X-Auth-Key: good-key"]
        email = ["-H", "X-Auth-Email: admin@example.com"]
        invalid = refusal(403, 9109, "Invalid access token")
        malformed = refusal(400, 6003, "Invalid request headers", (6111, "Invalid format for Authorization header"))
        unknown_key = refusal(403, 9103, "Unknown X-Auth-Key or X-Auth-Email")
        cases = [
            ("good token", TOKEN, None),
            ("good token, the scheme in lower case", ["-H", "Authorization: bearer good-token"], None),
            ("good key and e-mail", key + email, None),
            ("bad token", ["-H", "Authorization: Bearer bad-token"], invalid),
            ("key as a token", ["-H", "Authorization: Bearer good-key"], invalid),
            ("token of the RFC 6750 form", ["-H", "Authorization: Bearer a.b~c+d/e_f-0=="], invalid),
            ("a token for another zone", ["-H", "Authorization: Bearer z2-token"],
             refusal(403, 10000, "Authentication error")),
            ("no token after the scheme", ["-H", "Authorization: Bearer"], malformed),
            ("an empty header", ["-H", "Authorization;"], malformed),
            ("another scheme", ["-H", "Authorization: Basic Z29vZC10b2tlbg=="], malformed),
            ("two blanks after the scheme", ["-H", "Authorization: Bearer  good-token"], malformed),
            ("a token with a blank", ["-H", "Authorization: Bearer good token"], malformed),
            ("a token with a quote", ["-H", 'Authorization: Bearer "good-token"'], malformed),
            ("a malformed header beside a good key", ["-H", "Authorization: Basic x"] + key + email, malformed),
            ("token as a key", ["-H", "X-Auth-Key: good-token"] + email, unknown_key),
            ("key with another e-mail", key + ["-H", "X-Auth-Email: other@example.com"], unknown_key),
            ("key alone", key, unknown_key),
            ("nothing", [], refusal(403, 9106, "Missing X-Auth-Key, X-Auth-Email or Authorization headers")),
        ]
        write = {"content": "198.51.100.7"}
        for name, auth, want in cases:
            with self.subTest(name):
                if want is None:
                    self.assertEqual(self.call("GET", "z1/dns_records", auth=auth)[0], 200)
                else:
                    self.assertEqual(self.call("GET", "z1/dns_records", auth=auth), want)
                    self.assertEqual(self.call("PATCH", "z1/dns_records/r1", write, auth=auth), want)
                    self.assertEqual(self.call("GET", "nope/dns_records", auth=auth), want)
        self.assertEqual(self.cf.zones["z1"][0]["content"], "192.0.2.1")
        self.cf.add_zone("z2")
        self.assertEqual(self.call("GET", "z2/dns_records", auth=["-H", "Authorization: Bearer z2-token"])[0], 200)

    def test_records_are_listed_as_the_provider_lists_them(self):
        self.cf.add_zone("z2", [
            self.cf.record("Home.Example.COM.", "A", "192.0.2.1", id="a1"),
            self.cf.record("home.example.com", "AAAA", "2001:DB8:5:6:0:0:0:10", id="a2", ttl=120,
                           settings={"ipv6_only": True}),
            self.cf.record("blog.example.com", "CNAME", "home.example.com", id="c1", proxied=True),
            self.cf.record("example.com", "MX", "mail.example.com", id="m1", priority=10),
            self.cf.record("example.com", "TXT", "v=spf1 -all", id="t1", comment="mail", tags=["x"]),
            self.cf.record("B\u00fccher.example.com", "A", "192.0.2.2", id="i1", tags=["shop"]),
            self.cf.record("_sip._tcp.example.com", "SRV", None, id="s1",
                           data={"priority": 1, "weight": 2, "port": 5060, "target": "sip.example.com"}),
            self.cf.record("example.com", "OPENPGPKEY", ABSENT, id="p1"),
            self.cf.record("odd.example.com", "AAAA", "not an address", id="", zone_id="z2")])
        meta = {"auto_added": False, "managed_by_apps": False, "managed_by_argo_tunnel": False}
        address = {"ipv4_only": False, "ipv6_only": False}

        def listed(id, name, type, content, proxied=(), ttl=1, settings=None, comment=None, tags=(), **extra):
            return {"id": id, "name": name, "type": type, **({} if content is ABSENT else {"content": content}),
                    "proxiable": proxied != (), **({} if proxied == () else {"proxied": proxied}), "ttl": ttl,
                    "settings": settings or {}, "meta": meta, "comment": comment, "tags": list(tags), **extra}
        status, listing = self.call("GET", "z2/dns_records")
        self.assertEqual(status, 200)
        self.assertEqual([stamp(r) for r in listing["result"]], [
            listed("a1", "home.example.com", "A", "192.0.2.1", False, settings=address),
            listed("a2", "home.example.com", "AAAA", "2001:db8:5:6::10", False, ttl=120,
                   settings=dict(address, ipv6_only=True)),
            listed("c1", "blog.example.com", "CNAME", "home.example.com", True, settings={"flatten_cname": False}),
            listed("m1", "example.com", "MX", "mail.example.com", priority=10),
            listed("t1", "example.com", "TXT", "v=spf1 -all", comment="mail", tags=["x"]),
            listed("i1", "xn--bcher-kva.example.com", "A", "192.0.2.2", False, settings=address, tags=["shop"]),
            listed("s1", "_sip._tcp.example.com", "SRV", None,
                   data={"priority": 1, "weight": 2, "port": 5060, "target": "sip.example.com"}),
            listed("p1", "example.com", "OPENPGPKEY", ABSENT),
            listed("", "odd.example.com", "AAAA", "not an address", False, settings=address, zone_id="z2")])
        self.assertEqual([list(r) for r in listing["result"]][0],
                         ["id", "name", "type", "content", "proxiable", "proxied", "ttl", "settings", "meta",
                          "comment", "tags", "created_on", "modified_on"])
        self.assertEqual([noted(r) for r in listing["result"]][4:6],
                         [["comment_modified_on", "tags_modified_on"], ["tags_modified_on"]])
        self.assertEqual(sum(map(noted, listing["result"]), []), ["comment_modified_on", "tags_modified_on",
                                                                   "tags_modified_on"])
        self.assertEqual(listing["result"], self.cf.zones["z2"])
        self.assertRegex(FakeProvider.record("x.example.com", "A", "192.0.2.1")["id"], "^[0-9a-f]{32}$")

    def test_listing_is_paged(self):
        self.cf.add_zone("five", [self.cf.record(f"h{i}.example.com", "A", "192.0.2.1") for i in range(5)])
        self.cf.add_zone("empty")

        def info(page, per_page, count, total_count=None, total_pages=None):
            return {"page": page, "per_page": per_page, "count": count,
                    **({} if total_count is None else {"total_count": total_count}),
                    **({} if total_pages is None else {"total_pages": total_pages})}
        no_pages, no_count, no_info = {"total_pages": False}, {"total_count": False}, {"result_info": False}
        cases = [
            ("five", "", {}, [0, 1, 2, 3, 4], info(1, 100, 5, 5, 1)),
            ("five", "?per_page=2", {}, [0, 1], info(1, 2, 2, 5, 3)),
            ("five", "?per_page=2&page=3", {}, [4], info(3, 2, 1, 5, 3)),
            ("five", "?page=4&per_page=2", {}, [], info(4, 2, 0, 5, 3)),
            ("five", "?page=2", {"per_page": 2}, [2, 3], info(2, 2, 2, 5, 3)),
            ("five", "?per_page=5000000", {}, [0, 1, 2, 3, 4], info(1, 5000000, 5, 5, 1)),
            ("five", "?page=2", dict(no_pages, per_page=2), [2, 3], info(2, 2, 2, 5)),
            ("five", "?page=2", dict(no_count, per_page=2), [2, 3], info(2, 2, 2, total_pages=3)),
            ("five", "?page=3", dict(no_count, total_pages=False, per_page=2), [4], info(3, 2, 1)),
            ("five", "?page=2", dict(no_info, per_page=2), [2, 3], None),
            ("five", "?page=2", dict(no_info, cursor=True, per_page=2), [2, 3], None),
            ("empty", "", {}, [], info(1, 100, 0, 0, 0)),
        ]
        for zone, query, settings, want, want_info in cases:
            with self.subTest(f"{zone}{query}, {settings}"):
                self.cf.per_page, self.cf.total_pages, self.cf.total_count = 100, True, True
                self.cf.result_info, self.cf.cursor = True, False
                for name, value in settings.items():
                    setattr(self.cf, name, value)
                status, listing = self.call("GET", zone + "/dns_records" + query)
                self.assertEqual((status, [r["name"] for r in listing.pop("result")]),
                                 (200, [f"h{i}.example.com" for i in want]))
                self.assertEqual(listing, {"success": True, "errors": [], "messages": [],
                                           **({} if want_info is None else {"result_info": want_info})})
        self.cf.per_page, self.cf.result_info, self.cf.cursor = 100, True, False
        for query in ("?per_page=0", "?per_page=5000001", "?per_page=x", "?page=0", "?page=-1", "?page=1.5",
                      "?cursor=x", "?cursor=cGFnZTow"):
            with self.subTest(query):
                status, answer = self.call("GET", "five/dns_records" + query)
                self.assertEqual((status, answer["success"], [e["code"] for e in answer["errors"]]),
                                 (400, False, [9208]))

    def test_cursor_style_pages_follow_the_cursors(self):
        self.cf.add_zone("five", [self.cf.record(f"h{i}.example.com", "A", "192.0.2.1") for i in range(5)])
        self.cf.per_page, self.cf.cursor = 2, True
        query, pages, cursors = "", [], []
        while not pages or pages[-1]:
            status, listing = self.call("GET", "five/dns_records" + query)
            info = listing.pop("result_info")
            self.assertEqual((status, list(info)), (200, ["count", "per_page", "cursor"]))
            self.assertEqual((info["count"], info["per_page"]), (len(listing["result"]), 2))
            pages.append([r["name"][1] for r in listing["result"]])
            cursors.append(info["cursor"])
            query = "?cursor=" + info["cursor"]
        self.assertEqual(pages, [["0", "1"], ["2", "3"], ["4"], []])
        self.assertEqual(len(set(cursors)), 4)
        # A page given by number carries the same cursor as when reached by one.
        self.assertEqual(self.call("GET", "five/dns_records?page=2")[1]["result_info"]["cursor"], cursors[1])

    def test_a_change_between_two_pages_shifts_the_pages_after_it(self):
        def names(zone, page):
            return [r["name"].split(".")[0] for r in self.call("GET", f"{zone}/dns_records?page={page}")[1]["result"]]
        cf = self.cf
        # (name, the change after page 1, page 1, page 2 then, and again after the change)
        cases = [
            ("a deletion before page 2: its first record is never listed", lambda records: records.pop(0),
             ["h0", "h1"], ["h3", "h4"]),
            ("an addition before page 2: a record is listed twice",
             lambda records: records.insert(0, cf.record("new.example.com", "A", "192.0.2.9")),
             ["h0", "h1"], ["h1", "h2"]),
            ("a change in place", lambda records: records[2].update(content="192.0.2.3"), ["h0", "h1"], ["h2", "h3"]),
        ]
        cf.per_page = 2
        for name, change, first, second in cases:
            with self.subTest(name):
                cf.add_zone("five", [cf.record(f"h{i}.example.com", "A", "192.0.2.1") for i in range(5)])
                cf.add_zone("other", [cf.record("o.example.com", "A", "192.0.2.1")])
                cf.after_page(1, change, zone="five")
                self.assertEqual(names("other", 1), ["o"])
                self.assertEqual(names("five", 2), ["h2", "h3"])
                self.assertEqual(names("five", 1), first)
                self.assertEqual(names("five", 2), second)
                names("five", 1)
                self.assertEqual(len(cf.zones["five"]), 5 + (second[0] == "h1") - (second[0] == "h3"), "once only")
        cf.add_zone("five", [cf.record(f"h{i}.example.com", "A", "192.0.2.1") for i in range(5)])
        cf.after_page(2, lambda records: records.clear())
        self.assertEqual((names("five", 2), names("five", 1)), (["h2", "h3"], []))

    def test_invalid_writes_are_refused_and_change_nothing(self):
        self.cf.zones["z1"].append(self.cf.record("a.example.com", "AAAA", "2001:db8::1", id="r2"))
        before = copy.deepcopy(self.cf.zones)
        new = {"type": "A", "name": "new.example.com", "content": "198.51.100.7"}
        body = (9207, "Request body is invalid.")
        ttl_range = (1004, "DNS Validation Error",
                     [{"code": 9021, "message": "TTL must be between 60 and 86400 seconds, or 1 for Automatic."}])
        not_v4 = (9005, "Content for A record must be a valid IPv4 address.")
        not_v6 = (9006, "Content for AAAA record must be a valid IPv6 address.")
        identical = (81058, "An identical record already exists.")
        cases = [
            ("POST", "", dict(new, ttl="1"), 400, (9022, "TTL must be a number, not a string.")),
            ("PATCH", "/r1", {"ttl": "300"}, 400, (9022, "TTL must be a number, not a string.")),
            ("POST", "", dict(new, ttl=1.5), 400, (9208, "Failed to parse. ttl must be a number.")),
            ("PUT", "/r1", dict(new, ttl=None), 400, (9208, "Failed to parse. ttl must be a number.")),
            ("POST", "", dict(new, ttl=0), 400, ttl_range),
            ("POST", "", dict(new, ttl=59), 400, ttl_range),
            ("PATCH", "/r1", {"ttl": 86401}, 400, ttl_range),
            ("POST", "", dict(new, content="192.0.2.256"), 400, not_v4),
            ("POST", "", dict(new, content="2001:db8::7"), 400, not_v4),
            ("PATCH", "/r1", {"content": " 198.51.100.7"}, 400, not_v4),
            ("PATCH", "/r1", {"type": "AAAA"}, 400, not_v6),
            ("POST", "", dict(new, type="AAAA", content="198.51.100.7"), 400, not_v6),
            ("PUT", "/r2", dict(new, type="AAAA", content="fe80::1%eth0"), 400, not_v6),
            ("POST", "", dict(new, name="A.Example.com.", content="192.0.2.1"), 400, identical),
            ("POST", "", dict(new, name="a.example.com", type="AAAA", content="2001:DB8:0::1"), 400, identical),
            ("PATCH", "/r2", {"type": "A", "content": "192.0.2.1"}, 400, identical),
            ("PUT", "/nope", new, 404, (81044, "Record does not exist.")),
            ("PATCH", "/nope", {"content": "198.51.100.7"}, 404, (81044, "Record does not exist.")),
            ("GET", "/nope", None, 404, (81044, "Record does not exist.")),
            ("POST", "", "not JSON", 400, body),
            ("POST", "", ["not", "an", "object"], 400, body),
            ("POST", "", {"type": "A", "name": "new.example.com"}, 400, body),
            ("PUT", "/r1", {"content": "198.51.100.7"}, 400, body),
            ("POST", "", dict(new, name=7), 400, body),
            ("PATCH", "/r1", {"proxied": "true"}, 400, body),
            ("PATCH", "/r1", {"comment": 5}, 400, body),
            ("PATCH", "/r1", {"tags": "site:home"}, 400, body),
            ("PATCH", "/r1", {"tags": [1]}, 400, body),
            ("DELETE", "/r1", None, 405, (7001, "Method DELETE not available for that URI.")),
            ("PUT", "", new, 405, (7001, "Method PUT not available for that URI.")),
        ]
        for method, at, write, want_status, (code, message, *chain) in cases:
            with self.subTest(f"{method} {at} {write}"):
                error = {"code": code, "message": message, **({"error_chain": chain[0]} if chain else {})}
                self.assertEqual(self.call(method, "z1/dns_records" + at, write), (want_status, {
                    "result": None, "success": False, "errors": [error], "messages": []}))
        self.assertEqual(self.cf.zones, before)
        done = curl(self.world, f"https://{API_HOST}/client/v4/zones/z1/dns_records", *TOKEN,
                    "--data-binary", json.dumps(dict(new, ttl="1")))
        self.assertEqual(done, (0, b'{"result":null,"success":false,"errors":[{"code":9022,'
                                   b'"message":"TTL must be a number, not a string."}],"messages":[]}', b""))

    def test_put_overwrites_every_field_and_patch_only_those_it_carries(self):
        original = self.cf.zones["z1"][0]
        kept = {"id": "r1", "name": "a.example.com", "type": "A", "content": "198.51.100.7", "proxiable": True,
                "proxied": True, "ttl": 300, "settings": {"ipv4_only": True, "ipv6_only": False},
                "meta": original["meta"], "comment": "home", "tags": ["site:home"]}
        reset = dict(kept, proxied=False, ttl=1, settings={"ipv4_only": False, "ipv6_only": False}, comment=None,
                     tags=[])
        put = {"type": "A", "name": "a.example.com", "content": "198.51.100.7"}
        both = ("comment_modified_on", "tags_modified_on")
        # (method, body, the record it leaves, its stamps of comment and tags set anew, those it keeps)
        cases = [
            ("PATCH", {"content": "198.51.100.7"}, kept, (), both),
            ("PATCH", {"content": "198.51.100.7", "ttl": 60, "proxied": False, "comment": None},
             dict(kept, ttl=60, proxied=False, comment=None), both[:1], both[1:]),
            ("PATCH", {"content": "198.51.100.7", "name": "A.Example.COM.", "tags": []}, dict(kept, tags=[]),
             both[1:], both[:1]),
            ("PATCH", {"content": "198.51.100.7", "settings": {"ipv6_only": True}},
             dict(kept, settings={"ipv4_only": True, "ipv6_only": True}), (), both),
            ("PUT", put, reset, (), ()),
            ("PUT", dict(put, name="A.example.com.", ttl=86400, proxied=True, comment="c", tags=["t"],
                         settings={"ipv6_only": True}),
             dict(reset, ttl=86400, proxied=True, comment="c", tags=["t"],
                  settings={"ipv4_only": False, "ipv6_only": True}), both, ()),
        ]
        for method, write, want, renewed, unchanged in cases:
            with self.subTest(f"{method} {write}"):
                record = copy.deepcopy(original)
                self.cf.add_zone("z1", [record])
                status, answer = self.call(method, "z1/dns_records/r1", write)
                self.assertEqual((status, stamp(answer.pop("result"))), (200, want))
                self.assertEqual(answer, {"success": True, "errors": [], "messages": []})
                self.assertIs(self.cf.zones["z1"][0], record)
                self.assertEqual(record["created_on"], original["created_on"])
                self.assertGreater(record["modified_on"], original["modified_on"])
                self.assertEqual(noted(record), [key for key in both if key in renewed + unchanged])
                for key in renewed:
                    self.assertGreater(record[key], original[key])
                for key in unchanged:
                    self.assertEqual(record[key], original[key])
                self.assertEqual(self.call("GET", "z1/dns_records/r1"), (200, {
                    "success": True, "result": record, "errors": [], "messages": []}))

    def test_creates_are_stored_in_canonical_form_and_listed_last(self):
        status, created = self.call("POST", "z1/dns_records",
                                    {"type": "AAAA", "name": "New.Example.com.", "content": "2001:DB8:0:0::1"})
        new_id = created["result"]["id"]
        self.assertRegex(new_id, "^[0-9a-f]{32}$")
        self.assertEqual((status, stamp(created["result"])), (200, {
            "id": new_id, "name": "new.example.com", "type": "AAAA", "content": "2001:db8::1",
            "proxiable": True, "proxied": False, "ttl": 1, "settings": {"ipv4_only": False, "ipv6_only": False},
            "meta": self.cf.zones["z1"][0]["meta"], "comment": None, "tags": []}))
        status, created = self.call("POST", "z1/dns_records", {"type": "TXT", "name": "example.com",
                                                               "content": "x", "ttl": 60})
        self.assertEqual((status, "proxied" in created["result"], created["result"]["ttl"]), (200, False, 60))
        listing = self.call("GET", "z1/dns_records")[1]
        self.assertEqual([r["id"] for r in listing["result"]], ["r1", new_id, created["result"]["id"]])
        self.assertEqual(self.cf.zones["z1"], listing["result"])
        self.assertEqual([r.line for r in self.world.requests],
                         ["POST api.cloudflare.com/client/v4/zones/z1/dns_records"] * 2
                         + ["GET api.cloudflare.com/client/v4/zones/z1/dns_records"])

    def test_names_are_stored_full_in_lower_case_and_in_a_labels(self):
        self.cf.add_zone("named", name="Example.COM.")
        # (zone, the name written, the name stored); z1 was added without a name
        cases = [
            ("named", "www", "www.example.com"),
            ("named", "WWW.Example.com.", "www.example.com"),
            ("named", "@", "example.com"),
            ("named", "example.com", "example.com"),
            ("named", "b\u00fccher", "xn--bcher-kva.example.com"),
            ("named", "B\u00fccher.example.com", "xn--bcher-kva.example.com"),
            ("named", "xn--bcher-kva.example.com", "xn--bcher-kva.example.com"),
            ("named", "a.example.org", "a.example.org.example.com"),
            ("named", "notexample.com", "notexample.com.example.com"),
            ("z1", "www", "www"),
            ("z1", "B\u00fccher.Example.com.", "xn--bcher-kva.example.com"),
        ]
        for i, (zone, name, stored) in enumerate(cases):
            with self.subTest(f"{zone} {name}"):
                status, created = self.call("POST", zone + "/dns_records",
                                            {"type": "TXT", "name": name, "content": f"t{i}"})
                self.assertEqual((status, created["result"]["name"], self.cf.zones[zone][-1]["name"]),
                                 (200, stored, stored))
        record_id = self.cf.zones["named"][0]["id"]
        status, patched = self.call("PATCH", f"named/dns_records/{record_id}", {"name": "Stra\u00dfe"})
        self.assertEqual((status, patched["result"]["name"]), (200, "strasse.example.com"))

    def test_a_cname_shares_its_name_with_no_other_record(self):
        self.cf.zones["z1"] += [self.cf.record("c.example.com", "CNAME", "x.example.net", id="c1"),
                                self.cf.record("t.example.com", "TXT", "v=1", id="t1")]
        before = copy.deepcopy(self.cf.zones)
        beside_cname = (81053, "An A, AAAA, or CNAME record with that host already exists.")
        cname_beside = (81054, "A CNAME record with that host already exists.")
        a = {"type": "A", "name": "c.example.com", "content": "198.51.100.7"}
        cname = {"type": "CNAME", "name": "a.example.com", "content": "y.example.net"}
        cases = [
            ("POST", "", a, beside_cname),
            ("POST", "", dict(a, type="AAAA", name="C.Example.com.", content="2001:db8::1"), beside_cname),
            ("PUT", "/r1", a, beside_cname),
            ("PATCH", "/r1", {"name": "c.example.com"}, beside_cname),
            ("POST", "", cname, cname_beside),
            ("POST", "", dict(cname, name="t.example.com"), cname_beside),
            ("POST", "", dict(cname, name="c.example.com"), cname_beside),
            ("POST", "", {"type": "TXT", "name": "c.example.com", "content": "v=1"}, cname_beside),
            ("PATCH", "/c1", {"name": "a.example.com"}, cname_beside),
            ("PATCH", "/t1", {"type": "TXT", "name": "c.example.com"}, cname_beside),
        ]
        for method, at, write, (code, message) in cases:
            with self.subTest(f"{method} {at} {write}"):
                self.assertEqual(self.call(method, "z1/dns_records" + at, write), (400, {
                    "result": None, "success": False, "errors": [{"code": code, "message": message}],
                    "messages": []}))
        self.assertEqual(self.cf.zones, before)
        # A CNAME's own writes do not meet the CNAME.
        for method, write in (("PATCH", {"content": "z.example.net"}),
                              ("PUT", {"type": "CNAME", "name": "c.example.com", "content": "w.example.net"}),
                              ("PATCH", {"type": "A", "content": "192.0.2.8"})):
            with self.subTest(f"{method} {write}"):
                self.assertEqual(self.call(method, "z1/dns_records/c1", write)[0], 200)

    def test_refused_writes_change_nothing(self):
        self.cf.refuse("A.example.com.", "A")
        self.cf.refuse("b.example.com", reply=text("<html>busy</html>", status=502))
        self.assertEqual(self.call("PATCH", "z1/dns_records/r1", {"content": "198.51.100.7"}), (400, {
            "result": None, "success": False, "errors": [{"code": 81057, "message": "Record already exists."}],
            "messages": []}))
        write = {"type": "AAAA", "name": "a.example.com", "content": "2001:db8::1"}
        self.assertEqual(self.call("POST", "z1/dns_records", write)[0], 200)
        self.assertEqual(curl(self.world, f"https://{API_HOST}/client/v4/zones/z1/dns_records", *TOKEN,
                              "--data-binary", json.dumps(dict(write, name="b.example.com")))[:2],
                         (0, b"<html>busy</html>"))
        self.assertEqual([(r["type"], r["content"]) for r in self.cf.zones["z1"]],
                         [("A", "192.0.2.1"), ("AAAA", "2001:db8::1")])

    def test_unknown_zones_and_routes_get_error_envelopes(self):
        cases = [
            ("nope/dns_records", 400, 7003,
             "Could not route to /client/v4/zones/nope/dns_records, perhaps your object identifier is invalid?"),
            ("z1/dns_records/r1/x", 404, 7000, "No route for that URI"),
            ("z1", 404, 7000, "No route for that URI"),
        ]
        for path, want_status, code, message in cases:
            with self.subTest(path):
                self.assertEqual(self.call("GET", path), (want_status, {
                    "result": None, "success": False, "errors": [{"code": code, "message": message}],
                    "messages": []}))


class RunnerTest(WorldTestCase):
    def stand_in(self, script):
        """A shell script in place of the binary."""
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: (os.remove(path), os.rmdir(folder)))
        path = os.path.join(folder, "zonekeeper")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script)
        os.chmod(path, 0o755)
        return path

    def test_runs_with_only_the_given_files_and_environment(self):
        self.world.ipv4.script(text("198.51.100.7\n"))
        curl(self.world, f"https://{IPV4_HOST}/before", agent=AGENT)
        binary = self.stand_in("/usr/bin/env | /usr/bin/sort | /bin/grep -v ^PWD=\n/bin/cat config.json api-key.json\n"
                               f"/usr/bin/curl -q -sS -A {AGENT} https://api-ipv4.ip.sb/ip\n"
                               "printf 'zonekeeper: two\\nlines [src/cloudflare/instance.cc:42]\\n' >&2\nexit 101\n")
        result = self.world.run(config={"zones": []}, api_key=b"\xffkey", env={"EXTRA": "1"}, binary=binary)
        self.assertEqual(result.stdout, f"EXTRA=1\nHTTPS_PROXY={self.world.proxy.url}\n"
                                        f"SSL_CERT_FILE={self.world.ca.bundle}\n".encode()
                         + b'{"zones": []}\xffkey198.51.100.7\n')
        self.assertEqual((result.status, result.diagnostic(), result.position()),
                         (101, "zonekeeper: two\nlines\n", "src/cloudflare/instance.cc:42"))
        self.assertEqual(([r.line for r in result.requests], result.files),
                         ([f"GET {IPV4_HOST}/ip"], ["api-key.json", "config.json"]))

    def test_variables_can_be_replaced_or_removed_and_files_left_out(self):
        other = self.world.add_proxy()
        binary = self.stand_in("/usr/bin/env | /usr/bin/sort | /bin/grep -v ^PWD=\n/bin/ls\n")
        result = self.world.run(env={"HTTPS_PROXY": other.url, "SSL_CERT_FILE": None}, binary=binary,
                                prepare=lambda cwd: os.mkdir(os.path.join(cwd, "config.json")))
        self.assertEqual((result.status, result.stdout, result.stderr),
                         (0, f"HTTPS_PROXY={other.url}\nconfig.json\n".encode(), b""))

    def test_stderr_to_a_file(self):
        binary = self.stand_in("echo one >&2\necho two >&2\n")
        with tempfile.TemporaryFile() as f:
            result = self.world.run(binary=binary, stderr=f)
            f.seek(0)
            self.assertEqual((result.status, result.stderr, f.read()), (0, b"one\ntwo\n", b"one\ntwo\n"))

    def test_closed_stdout(self):
        binary = self.stand_in("echo report 2>/dev/null || echo 'no stdout' >&2\n")
        result = self.world.run(binary=binary, stdout="closed")
        self.assertEqual((result.status, result.stdout, result.stderr), (0, b"", b"no stdout\n"))

    def test_a_run_past_its_timeout_is_killed_and_fails(self):
        binary = self.stand_in("exec /bin/sleep 30\n")
        started = time.monotonic()
        with self.assertRaisesRegex(AssertionError, "did not end within 0.5 s"):
            self.world.run(binary=binary, timeout=0.5)
        self.assertLess(time.monotonic() - started, 10)

    def test_positions_are_masked_only_where_a_stop_ends(self):
        cases = [
            (b"zonekeeper: bad [src/config.cc:12]\n", "zonekeeper: bad\n", "src/config.cc:12"),
            (b"zonekeeper: a\n  b [src/http/request_x.cc:7]\nzonekeeper: c [src/main.cc:3]\n",
             "zonekeeper: a\n  b\nzonekeeper: c\n", "src/http/request_x.cc:7"),
            (b"<3>zonekeeper: a\n<3>b [src/a.cc:1]\n", "<3>zonekeeper: a\n<3>b\n", "src/a.cc:1"),
            (b"zonekeeper: no end [src/a.cc:1]", "zonekeeper: no end", "src/a.cc:1"),
            (b"", "", None),
            (b"zonekeeper: x [src/Config.cc:1]\n", "zonekeeper: x [src/Config.cc:1]\n", None),
            (b"zonekeeper: x [src/a.cc:1] y\n", "zonekeeper: x [src/a.cc:1] y\n", None),
            (b"zonekeeper: x[src/a.cc:1]\n", "zonekeeper: x[src/a.cc:1]\n", None),
            (b"zonekeeper: src/a.cc:1: x\n", "zonekeeper: src/a.cc:1: x\n", None),
            (b"zonekeeper: \xff [src/a.cc:1]\n", "zonekeeper: \\xff\n", "src/a.cc:1"),
        ]
        for stderr, masked, at in cases:
            with self.subTest(stderr):
                self.assertEqual((mask_position(stderr), position(stderr)), (masked, at))


class LifecycleTest(unittest.TestCase):
    def test_clients_that_vanish_leave_no_errors(self):
        with World() as world:
            world.service("x.test").script(text("abc", delay=0.2))
            sends = [b"", b"CONNECT x.te", b"CONNECT x.test:443 HTTP/1.1\r\n\r\n\x16\x03\x01\x00",
                     b"CONNECT x.test:443 HTTP/1.1\r\n\r\nnot TLS at all\r\n\r\n",
                     b"GET http://x.test/ HTTP/1.1\r\nHost: x.test\r\n\r\n"]
            for data in sends:
                with socket.create_connection(("127.0.0.1", world.proxy.port)) as raw:
                    raw.sendall(data)
                    if data.startswith(b"GET"):
                        self.assertEqual(raw.recv(100), b"HTTP/1.1 405 Method Not Allowed\r\n"
                                                        b"Content-Length: 0\r\n\r\n")
            with socket.create_connection(("127.0.0.1", world.proxy.port)) as raw:
                raw.sendall(b"CONNECT x.test:443 HTTP/1.1\r\n\r\n")
                raw.recv(len(ESTABLISHED))
                context = ssl.create_default_context(cafile=world.ca.bundle)
                with context.wrap_socket(raw, server_hostname="x.test") as tls:
                    tls.sendall(b"GET / HTTP/1.1\r\nHost: x.test\r\n\r\n")  # and gone before the reply
            wait_for(lambda: world.requests)
            time.sleep(0.3)  # past the delay, so that the reply meets a closed connection
        self.assertEqual(world.errors, [])
        # The threads record in their own order.
        self.assertEqual(sorted((c.target, c.tls_error is None) for c in world.connections),
                         [("http://x.test/", True), ("x.test:443", False), ("x.test:443", True),
                          ("x.test:443", True)])

    def test_close_ends_every_thread_and_frees_every_port(self):
        threads = threading.active_count()
        world = World()
        world.service("x.test").script(text("late", delay=60))
        self.addCleanup(world.close)
        waiting = subprocess.Popen([CURL, "-q", "-sS", "--proxy", world.proxy.url, "--cacert", world.ca.bundle,
                                    "https://x.test/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env={})
        self.addCleanup(waiting.kill)
        idle = socket.create_connection(("127.0.0.1", world.proxy.port))
        self.addCleanup(idle.close)
        wait_for(lambda: world.requests)
        folder, port = os.path.dirname(world.ca.bundle), world.proxy.port
        world.close()
        self.assertEqual(waiting.wait(10), 52)
        waiting.communicate()
        self.assertEqual(threading.active_count(), threads)
        self.assertFalse(os.path.exists(folder))
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port)).close()


class ServeTest(unittest.TestCase):
    def test_serve_writes_its_state_and_logs_requests_and_stored_records(self):
        with tempfile.TemporaryDirectory() as state:
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "world.py")
            server = subprocess.Popen([sys.executable, script, "serve", "--state", state],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
            try:
                wait_for(lambda: os.path.exists(os.path.join(state, "world.json")), 20)
                self.assertEqual(sorted(os.listdir(state)), ["api-key.json", "config.json", "world.json"])
                info, config, api_key = map(read_json, (os.path.join(state, name) for name in
                                                        ("world.json", "config.json", "api-key.json")))

                def fetch(url, *args):
                    done = subprocess.run([CURL, "-q", "-sS", "--proxy", info["proxy"], "--capath", info["ca_dir"],
                                           "-A", AGENT, "-H", "Authorization: Bearer " + api_key["api_token"],
                                           *args, url], capture_output=True, env={}, timeout=30)
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    return done.stdout
                self.assertEqual(fetch(f"https://{IPV4_HOST}/ip"), b"198.51.100.7\n")
                records = f"https://{API_HOST}/client/v4/zones/{config['zones'][0]['id']}/dns_records"
                listing = json.loads(fetch(records))["result"]
                self.assertEqual([(r["name"], r["type"], r.get("proxied")) for r in listing], [
                    ("home.example.com", "A", True), ("www.example.com", "AAAA", False),
                    ("blog.example.com", "CNAME", True), ("example.com", "MX", None), ("example.com", "TXT", None)])
                home = listing[0]
                self.assertEqual((home["content"], home["comment"], home["tags"]),
                                 ("192.0.2.1", "home router", ["site:home"]))
                answer = json.loads(fetch(records + "/" + home["id"], "-X", "PATCH",
                                          "--data-binary", '{"content":"198.51.100.7"}'))
            finally:
                server.terminate()
                out, err = server.communicate(timeout=20)
            self.assertEqual((server.returncode, err), (0, b""))
            self.assertEqual(answer["result"], dict(home, content="198.51.100.7",
                                                    modified_on=answer["result"]["modified_on"]))
            path = records.removeprefix("https://")
            self.assertEqual(out.decode().splitlines()[1:], [
                f"GET {IPV4_HOST}/ip -> 200", f"GET {path} -> 200",
                f'PATCH {path}/{home["id"]} {{"content":"198.51.100.7"}} -> 200',
                "  stored: " + json.dumps(answer["result"])])


if __name__ == "__main__":
    unittest.main()
