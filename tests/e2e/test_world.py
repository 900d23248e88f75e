"""Self-tests of the test world, with Debian's curl as the client.

They check what end-to-end tests rely on: that a proxied request is recorded
exactly as sent, that each scripted reply and fault reaches the client as
scripted, that the fake provider keeps its zones, that the runner gives the
binary only what the test says, and that closing a world leaves nothing
behind. None of them needs the zonekeeper binary.
"""

import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from provider import FakeProvider
from world import (API_HOST, IPV4_HOST, Reply, World, json_reply, mask_position, position,
                   redirect, text)

CURL = "/usr/bin/curl"
ESTABLISHED = b"HTTP/1.1 200 Connection established\r\n\r\n"


def curl(world, url, *args, proxy=None, trust=None, stdin=None):
    """(exit status, stdout, stderr) of curl fetching `url` through the world."""
    trust = trust or ["--cacert", world.ca.bundle]
    done = subprocess.run([CURL, "-q", "-sS", "--max-time", "20", "--proxy", proxy or world.proxy.url,
                           *trust, "-H", "User-Agent:", *args, url],
                          input=stdin, capture_output=True, env={}, timeout=30)
    return done.returncode, done.stdout, done.stderr


def wait_for(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"still waiting after {seconds} s")
        time.sleep(0.01)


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
        self.world.ipv4.script(text("198.51.100.7\n"))
        for name, args, trust, alpn in cases:
            with self.subTest(name):
                status, out, err = curl(self.world, f"https://{IPV4_HOST}/ip?x=1", "-H", "X-Test:  a  b ",
                                        *args, trust=trust)
                self.assertEqual((status, out, err), (0, b"198.51.100.7\n", b""))
                conn = self.world.connections[-1]
                self.assertEqual((conn.target, conn.headers[0], conn.sni, conn.alpn, conn.tls_error),
                                 (IPV4_HOST + ":443", ("Host", IPV4_HOST + ":443"), IPV4_HOST, alpn, None))
                [request] = conn.requests
                self.assertIs(request, self.world.requests[-1])
                self.assertEqual((request.line, request.version, request.headers, request.body),
                                 (f"GET {IPV4_HOST}/ip?x=1", "HTTP/1.1",
                                  [("Host", IPV4_HOST), ("Accept", "*/*"), ("X-Test", "a  b")], b""))
                self.assertEqual(request.head, b"GET /ip?x=1 HTTP/1.1\r\nHost: api-ipv4.ip.sb\r\n"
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


class ProviderTest(WorldTestCase):
    def setUp(self):
        super().setUp()
        self.cf = FakeProvider(self.world)
        self.cf.add_zone("z1", [self.cf.record("z1", "a.example.com", "A", "192.0.2.1", id="r1")])

    def call(self, method, path, body=None):
        args = ["-X", method] + (["--data-binary", json.dumps(body)] if body else [])
        status, out, err = curl(self.world, f"https://{API_HOST}/client/v4/zones/" + path, *args)
        self.assertEqual((status, err), (0, b""))
        return json.loads(out)

    def test_list_update_create_round_trip(self):
        write = {"type": "A", "name": "a.example.com", "content": "198.51.100.7", "ttl": "1"}
        updated = {"id": "r1", "zone_id": "z1", "name": "a.example.com", "type": "A",
                   "content": "198.51.100.7", "proxied": False, "ttl": 1}
        self.assertEqual(self.call("PUT", "z1/dns_records/r1", write),
                         {"success": True, "result": updated, "errors": [], "messages": []})
        created = self.call("POST", "z1/dns_records", dict(write, type="AAAA", content="2001:db8::1"))
        new_id = created["result"]["id"]
        self.assertRegex(new_id, "^[0-9a-f]{32}$")
        listing = self.call("GET", "z1/dns_records")
        self.assertEqual(listing, {
            "result": [updated, dict(updated, id=new_id, type="AAAA", content="2001:db8::1")],
            "success": True, "errors": [], "messages": [],
            "result_info": {"page": 1, "per_page": 100, "count": 2, "total_count": 2, "total_pages": 1}})
        self.assertEqual(self.cf.zones["z1"], listing["result"])
        self.assertEqual([r.line for r in self.world.requests],
                         ["PUT api.cloudflare.com/client/v4/zones/z1/dns_records/r1",
                          "POST api.cloudflare.com/client/v4/zones/z1/dns_records",
                          "GET api.cloudflare.com/client/v4/zones/z1/dns_records"])

    def test_refused_writes_change_nothing(self):
        self.cf.refuse("a.example.com", "A")
        self.cf.refuse("b.example.com", reply=text("<html>busy</html>", status=502))
        write = {"type": "A", "name": "a.example.com", "content": "198.51.100.7", "ttl": "1"}
        self.assertEqual(self.call("PUT", "z1/dns_records/r1", write)["success"], False)
        self.assertEqual(self.call("POST", "z1/dns_records", dict(write, type="AAAA"))["success"], True)
        self.assertEqual(curl(self.world, f"https://{API_HOST}/client/v4/zones/z1/dns_records", "--data-binary",
                              json.dumps(dict(write, name="b.example.com")))[:2], (0, b"<html>busy</html>"))
        self.assertEqual([(r["type"], r["content"]) for r in self.cf.zones["z1"]],
                         [("A", "192.0.2.1"), ("AAAA", "198.51.100.7")])

    def test_unknown_zone_and_bad_body_get_error_envelopes(self):
        self.assertEqual(self.call("GET", "nope/dns_records"), {
            "success": False, "messages": [], "result": None, "errors": [{"code": 7003, "message":
                "Could not route to /client/v4/zones/nope/dns_records, perhaps your object identifier is invalid?"}]})
        self.assertEqual(self.call("POST", "z1/dns_records", ["not", "an", "object"])["errors"],
                         [{"code": 9207, "message": "Request body is invalid."}])

    def test_listing_is_paged_when_asked(self):
        self.cf.add_zone("big", [self.cf.record("big", f"h{i}.example.com", "A", "192.0.2.1") for i in range(150)])
        self.cf.per_page = 100
        cases = [("", 100, "h0.example.com"), ("?page=2", 50, "h100.example.com"), ("?page=3", 0, None)]
        for query, count, first in cases:
            with self.subTest(query):
                listing = self.call("GET", "big/dns_records" + query)
                self.assertEqual((len(listing["result"]), listing["result_info"]["count"],
                                  listing["result_info"]["total_pages"]), (count, count, 2))
                self.assertEqual(listing["result"][0]["name"] if count else None, first)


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
        curl(self.world, f"https://{IPV4_HOST}/before")
        binary = self.stand_in("/usr/bin/env | /usr/bin/sort | /bin/grep -v ^PWD=\n"
                               "/bin/cat config.json api-key.json\n/usr/bin/curl -q -sS https://api-ipv4.ip.sb/ip\n"
                               "printf 'zonekeeper: src/cloudflare/instance.cc:42: two\\nlines\\n' >&2\nexit 101\n")
        result = self.world.run(config={"zones": []}, api_key=b"\xffkey", env={"EXTRA": "1"}, binary=binary)
        self.assertEqual(result.stdout, f"EXTRA=1\nHTTPS_PROXY={self.world.proxy.url}\n"
                                        f"SSL_CERT_FILE={self.world.ca.bundle}\n".encode()
                         + b'{"zones": []}\xffkey198.51.100.7\n')
        self.assertEqual((result.status, result.diagnostic(), result.position()),
                         (101, "zonekeeper: <at>: two\nlines\n", "src/cloudflare/instance.cc:42"))
        self.assertEqual(([r.line for r in result.requests], result.files),
                         ([f"GET {IPV4_HOST}/ip"], ["api-key.json", "config.json"]))

    def test_variables_can_be_replaced_or_removed_and_files_left_out(self):
        other = self.world.add_proxy()
        binary = self.stand_in("/usr/bin/env | /usr/bin/sort | /bin/grep -v ^PWD=\n/bin/ls\n")
        result = self.world.run(env={"HTTPS_PROXY": other.url, "SSL_CERT_FILE": None}, binary=binary,
                                prepare=lambda cwd: os.mkdir(os.path.join(cwd, "config.json")))
        self.assertEqual((result.status, result.stdout, result.stderr),
                         (0, f"HTTPS_PROXY={other.url}\nconfig.json\n".encode(), b""))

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

    def test_positions_are_masked_only_where_a_diagnostic_begins(self):
        cases = [
            (b"zonekeeper: src/config.cc:12: bad\n", "zonekeeper: <at>: bad\n", "src/config.cc:12"),
            (b"zonekeeper: src/http/request_x.cc:7: a\nzonekeeper: src/main.cc:3: b\n",
             "zonekeeper: <at>: a\nzonekeeper: <at>: b\n", "src/http/request_x.cc:7"),
            (b"", "", None),
            (b"zonekeeper: src/Config.cc:1: x\n", "zonekeeper: src/Config.cc:1: x\n", None),
            (b"see zonekeeper: src/a.cc:1: x", "see zonekeeper: src/a.cc:1: x", None),
            (b"zonekeeper: src/a.cc:1: \xff\n", "zonekeeper: <at>: \\xff\n", "src/a.cc:1"),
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
    def test_serve_writes_its_state_and_answers_until_terminated(self):
        with tempfile.TemporaryDirectory() as state:
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "world.py")
            server = subprocess.Popen([sys.executable, script, "serve", "--state", state],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
            try:
                wait_for(lambda: os.path.exists(os.path.join(state, "world.json")), 20)
                with open(os.path.join(state, "world.json")) as f:
                    info = json.load(f)
                done = subprocess.run([CURL, "-q", "-sS", "--proxy", info["proxy"], "--capath", info["ca_dir"],
                                       f"https://{IPV4_HOST}/ip"], capture_output=True, env={}, timeout=30)
                self.assertEqual((done.returncode, done.stdout), (0, b"198.51.100.7\n"))
                self.assertEqual(sorted(os.listdir(state)), ["api-key.json", "config.json", "world.json"])
            finally:
                server.terminate()
                out, err = server.communicate(timeout=20)
            self.assertEqual((server.returncode, err), (0, b""))
            self.assertEqual(out.decode().splitlines()[1:], [f"GET {IPV4_HOST}/ip -> 200"])


if __name__ == "__main__":
    unittest.main()
