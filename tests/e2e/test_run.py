"""End-to-end cases of whole runs: the requests a run sends, in which order,
with which headers and bodies, how each host's records are left, updated or
created, how the listing is paged, how identifiers reach the path, and the
report that ends the run.
"""

import unittest

from cases import (ECHO_LINES, EMAIL, IP4, KEY, NO_COUNTS, OLD4, PREFIX, TYPICAL_CONFIG,
                   TYPICAL_HOST, TYPICAL_LINES, TYPICAL_REPORT, WorldCase, api, compact, config, host,
                   listing_path, record_path, report, write_body, zone)
from provider import FakeProvider
from world import API_HOST, IPV4_HOST, IPV6_HOST, json_reply

H = "h.example.com"
G = "g.example.com"
IFACE = "aa:bb:cc:dd"
AAAA = PREFIX + IFACE


def rec(name, type, content, id, proxied=False, zone_id="z1"):
    return FakeProvider.record(zone_id, name, type, content, id=id, proxied=proxied)


def put(record_id, type, name, content, zone_id="z1"):
    return ("PUT", record_path(zone_id, record_id), write_body(type, name, content))


def post(type, name, content, zone_id="z1"):
    return ("POST", listing_path(zone_id), write_body(type, name, content))


class RunCase(WorldCase):
    def writes(self, result):
        """(method, path, body) of each write, after checking that the body is
        compact JSON of exactly the four string members."""
        found = []
        for request in result.requests:
            if request.method in ("PUT", "POST"):
                body = request.json()
                self.assertEqual(request.body, compact(body))
                self.assertEqual(sorted(body), ["content", "name", "ttl", "type"])
                self.assertTrue(all(isinstance(v, str) for v in body.values()), body)
                found.append((request.method, request.path, body))
        return found


class TypicalRunTest(RunCase):
    def test_typical_run_on_the_wire(self):
        self.add_typical_zone()
        result = self.zonekeeper(TYPICAL_CONFIG)
        self.assert_completed(result, TYPICAL_REPORT, TYPICAL_LINES)

        def headers(host, body=None):
            own = [("accept", "*/*"), ("host", host)]
            if host == API_HOST:
                own += [("x-auth-email", EMAIL), ("x-auth-key", KEY)]
            if body:
                own += [("content-length", str(len(compact(body)))), ("content-type", "application/json")]
            return sorted(own)

        a_body = write_body("A", TYPICAL_HOST["name"], IP4)
        aaaa_body = write_body("AAAA", TYPICAL_HOST["name"], PREFIX + "11:22:33:44")
        self.assertEqual([(r.version, sorted((n.lower(), v) for n, v in r.headers)) for r in result.requests],
                         [("HTTP/1.1", h) for h in (headers(IPV4_HOST), headers(IPV6_HOST), headers(API_HOST),
                                                    headers(API_HOST, a_body), headers(API_HOST, aaaa_body))])
        self.assertEqual([r.body for r in result.requests[:3]], [b"", b"", b""])
        self.assertEqual(self.writes(result), [put("r1", "A", TYPICAL_HOST["name"], IP4),
                                               post("AAAA", TYPICAL_HOST["name"], PREFIX + "11:22:33:44")])
        self.assertEqual([(r["type"], r["content"]) for r in self.cf.zones["z1"]],
                         [("A", IP4), ("AAAA", PREFIX + "11:22:33:44")])

    def test_no_zones_asks_both_endpoints_and_reports_zeros(self):
        self.assert_completed(self.zonekeeper(config()), report(NO_COUNTS, NO_COUNTS), ECHO_LINES)


class OrderTest(RunCase):
    def test_requests_go_zone_by_zone_and_host_by_host(self):
        a, b, c, d = (f"{x}.example.com" for x in "abcd")
        self.cf.add_zone("z1", [rec(a, "AAAA", "2001:db8::1", "a6"), rec(a, "A", OLD4, "a4"), rec(b, "A", IP4, "b4")])
        self.cf.add_zone("z2", [rec(d, "A", OLD4, "d4", zone_id="z2")])
        hosts = [host(x, type6=True, interface=x[0] + ":0:0:1") for x in (a, b, c)]
        # z2 wants a.example.com too, but sees only its own listing: a creation.
        result = self.zonekeeper(config(zone("z1", *hosts), zone("z2", host(d, type6=True, interface="d:0:0:1"),
                                                                  host(a))))
        self.assert_completed(result, report(a=(2, 2, 1, 0), aaaa=(3, 1, 0, 0)), ECHO_LINES + [
            api("GET", listing_path("z1")), api("PUT", record_path("z1", "a6")), api("PUT", record_path("z1", "a4")),
            api("POST", listing_path("z1")), api("POST", listing_path("z1")), api("POST", listing_path("z1")),
            api("GET", listing_path("z2")), api("PUT", record_path("z2", "d4")), api("POST", listing_path("z2")),
            api("POST", listing_path("z2"))])
        self.assertEqual(self.writes(result), [
            put("a6", "AAAA", a, PREFIX + "a:0:0:1"), put("a4", "A", a, IP4), post("AAAA", b, PREFIX + "b:0:0:1"),
            post("A", c, IP4), post("AAAA", c, PREFIX + "c:0:0:1"),
            put("d4", "A", d, IP4, "z2"), post("AAAA", d, PREFIX + "d:0:0:1", "z2"), post("A", a, IP4, "z2")])


class ReconcileTest(RunCase):
    def test_each_host_is_left_updated_or_created(self):
        both = host(H, type6=True, interface=IFACE)
        # (name, z1's listing, z1's hosts, refused writes (name, type), writes, A counts, AAAA counts)
        cases = [
            ("several A records of one host", [rec(H, "A", IP4, "h1"), rec(H, "A", OLD4, "h2")], [host(H)], [],
             [put("h2", "A", H, IP4)], (0, 1, 1, 0), NO_COUNTS),
            ("A flag off", [rec(H, "A", OLD4, "h4"), rec(H, "AAAA", AAAA, "h6")],
             [host(H, type4=False, type6=True, interface=IFACE)], [], [], NO_COUNTS, (0, 0, 1, 0)),
            ("AAAA flag off", [rec(H, "AAAA", "2001:db8::1", "h6"), rec(H, "A", IP4, "h4")], [host(H)], [], [],
             (0, 0, 1, 0), NO_COUNTS),
            ("both flags off", [rec(H, "A", OLD4, "h4")], [host(H, type4=False)], [], [], NO_COUNTS, NO_COUNTS),
            ("names differ in case or by a trailing dot",
             [rec("H.example.com", "A", OLD4, "u1"), rec(H + ".", "A", OLD4, "u2")], [host(H)], [],
             [post("A", H, IP4)], (1, 0, 0, 0), NO_COUNTS),
            ("the same host twice", [], [host(H), host(H)], [], [post("A", H, IP4), post("A", H, IP4)],
             (2, 0, 0, 0), NO_COUNTS),
            ("records of other types are passed over",
             [rec(H, "TXT", "v=spf1 -all", "t"), rec(H, "MX", "mail.example.com", "m"),
              rec(H, "CNAME", "g.example.com", "c"), rec(H, "aaaa", AAAA, "l")], [both], [],
             [post("A", H, IP4), post("AAAA", H, AAAA)], (1, 0, 0, 0), (1, 0, 0, 0)),
            ("refused update, later hosts still done", [rec(H, "A", OLD4, "h4"), rec(G, "A", OLD4, "g4")],
             [host(H), host(G)], [(H, "A")], [put("h4", "A", H, IP4), put("g4", "A", G, IP4)],
             (0, 1, 0, 1), NO_COUNTS),
            ("refused creation counts an error", [], [both], [(H, "AAAA")],
             [post("A", H, IP4), post("AAAA", H, AAAA)], (1, 0, 0, 0), (0, 0, 0, 1)),
            ("a zone with no hosts", [rec(H, "A", OLD4, "h4")], [], [], [], NO_COUNTS, NO_COUNTS),
            ("content that matches whatever the proxied flag",
             [rec(H, "A", IP4, "h4", proxied=True), rec(G, "A", IP4, "g4"), rec(H, "AAAA", AAAA, "h6", proxied=True)],
             [both, host(G)], [], [], (0, 0, 2, 0), (0, 0, 1, 0)),
            ("the same address written in upper case", [rec(H, "AAAA", AAAA.upper(), "h6")],
             [host(H, type4=False, type6=True, interface=IFACE)], [], [put("h6", "AAAA", H, AAAA)],
             NO_COUNTS, (0, 1, 0, 0)),
        ]
        for name, listing, hosts, refused, writes, a, aaaa in cases:
            with self.subTest(name):
                self.cf = FakeProvider(self.world)
                self.cf.add_zone("z1", listing)
                for refused_name, refused_type in refused:
                    self.cf.refuse(refused_name, refused_type)
                result = self.zonekeeper(config(zone("z1", *hosts)))
                self.assert_completed(result, report(a, aaaa), ECHO_LINES + [api("GET", listing_path("z1"))]
                                      + [api(method, path) for method, path, _ in writes])
                self.assertEqual(self.writes(result), writes)

    def test_host_without_interface_stops_where_its_aaaa_content_is_needed(self):
        # Each time the outdated A record comes first, so its update goes out before the stop.
        cases = [
            ("a listed AAAA record", [rec(H, "A", OLD4, "h4"), rec(H, "AAAA", AAAA, "h6")]),
            ("an AAAA creation", [rec(H, "A", OLD4, "h4")]),
        ]
        positions = {}
        for name, listing in cases:
            with self.subTest(name):
                self.cf.add_zone("z1", listing)
                result = self.zonekeeper(config(zone("z1", host(H, type6=True))))
                self.assert_stopped(result, "zonekeeper: <at>: a required value is missing\n", ECHO_LINES + [
                    api("GET", listing_path("z1")), api("PUT", record_path("z1", "h4"))])
                self.assertEqual(self.cf.zones["z1"][0]["content"], IP4)
                positions[name] = [result.position()]
        self.assert_positions(positions)

    def test_outcomes_are_counted_past_65535(self):
        self.cf.add_zone("z1", [rec(H, "A", IP4, str(i)) for i in range(65536)])
        result = self.zonekeeper(config(zone("z1", host(H))))
        self.assert_completed(result, report(a=(0, 0, 65536, 0)), ECHO_LINES + [api("GET", listing_path("z1"))])


class ListingTest(RunCase):
    def test_every_announced_page_is_listed(self):
        self.cf.per_page = 100
        names = [f"n{i}.example.com" for i in range(250)]
        self.cf.add_zone("z1", [rec(name, "A", OLD4 if i == 249 else IP4, f"r{i}") for i, name in enumerate(names)])
        hosts = [host(names[5]), host(names[150]), host(names[249]), host("new.example.com")]
        result = self.zonekeeper(config(zone("z1", *hosts)))
        self.assert_completed(result, report(a=(1, 1, 2, 0)), ECHO_LINES + [
            api("GET", listing_path("z1")), api("GET", listing_path("z1") + "?page=2"),
            api("GET", listing_path("z1") + "?page=3"), api("PUT", record_path("z1", "r249")),
            api("POST", listing_path("z1"))])

    def test_more_than_1000_pages_stop_the_run(self):
        self.world.api.script(json_reply({"result": [], "success": True, "result_info": {"total_pages": 1001}}),
                              method="GET", path=listing_path("z1"))
        result = self.zonekeeper(config(zone("z1", host(H))))
        self.assert_stopped(result, "zonekeeper: <at>: the listing announces 1001 pages, more than 1000\n",
                            ECHO_LINES + [api("GET", listing_path("z1"))])

    def test_identifiers_are_one_path_segment_each(self):
        # The update goes to the listed record's own zone_id and id, not to the configured zone.
        self.cf.add_zone("a%2Fb", [rec(H, "A", OLD4, "r?1#%", zone_id="c d/e")])
        updated = record_path("c%20d%2Fe", "r%3F1%23%25")
        self.world.api.script(json_reply({"success": True, "result": {}}), method="PUT", path=updated)
        result = self.zonekeeper(config(zone("a/b", host(H, type6=True, interface=IFACE))))
        self.assert_completed(result, report(a=(0, 1, 0, 0), aaaa=(1, 0, 0, 0)), ECHO_LINES + [
            api("GET", listing_path("a%2Fb")), api("PUT", updated), api("POST", listing_path("a%2Fb"))])

    def test_dot_identifiers_stop_before_the_request_that_would_carry_them(self):
        listed = ECHO_LINES + [api("GET", listing_path("z1"))]
        # (name, configured zone id, the listed record's zone_id and id, the identifier named, step, requests)
        cases = [
            ("zone id .", ".", None, ".", "listing", ECHO_LINES),
            ("zone id ..", "..", None, "..", "listing", ECHO_LINES),
            ("record id .", "z1", ("z1", "."), ".", "update", listed),
            ("record zone_id ..", "z1", ("..", "r1"), "..", "update", listed),
        ]
        positions = {}
        for name, zone_id, record, named, step, lines in cases:
            with self.subTest(name):
                if record:
                    self.cf.add_zone("z1", [rec(H, "A", OLD4, record[1], zone_id=record[0])])
                result = self.zonekeeper(config(zone(zone_id, host(H))))
                self.assert_stopped(result, f'zonekeeper: <at>: the identifier "{named}" cannot be part of a'
                                            ' request path\n', lines)
                positions.setdefault(step, []).append(result.position())
        self.assert_positions(positions)


if __name__ == "__main__":
    unittest.main()
