"""End-to-end cases of whole runs: the requests a run sends, in which order,
with which headers and bodies, how each host's records are left, updated or
created, how names and addresses are matched, how the listing is paged and
when it cannot be used, how identifiers reach the path, what a refused
write prints, and the report that ends the run.
"""

import copy
import json
import unittest
from typing import NamedTuple

from cases import (ECHO4, ECHO6, ECHO_LINES, EMAIL, INTERFACE, IP4, KEY, NO_COUNTS, OLD4, PER_PAGE, PREFIX,
                   TYPICAL_CONFIG, TYPICAL_HOST, TYPICAL_LINES, TYPICAL_REPORT, USER_AGENT, ZONE_ID, Folder, WorldCase,
                   api, compact, config, create_body, created, echo_lines, host, listing_line, listing_path,
                   look_up_line, record_path, report, update_body, write_lines, zone)
from provider import FakeProvider
from world import API_HOST, IPV4_HOST, IPV6_HOST, json_reply, text

H = "h.example.com"
G = "g.example.com"
IFACE = "aa:bb:cc:dd"
AAAA = PREFIX + IFACE
LISTING = "https://" + API_HOST + listing_path("z1") + f"?per_page={PER_PAGE}"


def rec(name, type, content, id, **fields):
    return FakeProvider.record(name, type, content, id=id, **fields)


def patch(record_id, type, name, content, zone_id="z1", ttl=1):
    return ("PATCH", record_path(zone_id, record_id), update_body(type, name, content, ttl))


def post(type, name, content, zone_id="z1"):
    return ("POST", listing_path(zone_id), create_body(type, name, content))


def stale(type, record_id, name, content):
    """The line of standard error that tells of a stale duplicate left as it is."""
    return (f"zonekeeper: the {type} record {json.dumps(record_id)} of {json.dumps(name)} holds "
            f"{json.dumps(content)}, a stale address: another {type} record of the name holds the current "
            "one, so the old one can be deleted at the provider\n")


def refused(method, type, name, reasons):
    """The line of standard error that tells of one refused write."""
    quoted = json.dumps(name, ensure_ascii=False)
    return f"zonekeeper: the provider refused {method} {type} {quoted}: {reasons}\n"


def refusal(*errors, status=400):
    """A provider's answer refusing a write with `errors` (their items as given)."""
    return json_reply({"result": None, "success": False, "errors": list(errors), "messages": []}, status=status)


def error(code, message, *chain):
    item = {"code": code, "message": message}
    if chain:
        item["error_chain"] = list(chain)
    return item


TTL_STRING = error(9022, "TTL must be a number, not a string.")
TTL_RANGE = error(1004, "DNS Validation Error",
                  error(9021, "TTL must be between 60 and 86400 seconds, or 1 for Automatic."))
TTL_RANGE_TEXT = '1004 "DNS Validation Error", 9021 "TTL must be between 60 and 86400 seconds, or 1 for Automatic."'
IDENTICAL = error(81058, "An identical record already exists.")
ALREADY = '81057 "Record already exists."'  # FakeProvider.refuse's default reply
CNAME_THERE = '81053 "An A, AAAA, or CNAME record with that host already exists."'


class RunCase(WorldCase):
    # The members of each write's body, in order, with their JSON types.
    BODY_SHAPES = {"PATCH": [("type", str), ("name", str), ("content", str), ("ttl", int)],
                   "POST": [("type", str), ("name", str), ("content", str), ("ttl", int)]}

    def writes(self, result):
        """(method, path, body) of each write, after checking that the body is
        compact JSON of exactly the members of its method's shape, in order."""
        found = []
        for request in result.requests:
            if request.method != "GET":
                body = request.json()
                self.assertEqual(request.body, compact(body))
                self.assertEqual([(name, type(value)) for name, value in body.items()],
                                 self.BODY_SHAPES[request.method])
                found.append((request.method, request.path, body))
        return found


class Asked(NamedTuple):
    """A run whose hosts want some address families, and the echo endpoints it asks."""
    name: str
    zones: list
    lines: list                # the requests of the run
    a: tuple = NO_COUNTS       # the report's A counts
    aaaa: tuple = NO_COUNTS    # its AAAA counts


class TypicalRunTest(RunCase):
    def test_typical_run_on_the_wire(self):
        self.add_typical_zone()
        result = self.zonekeeper(TYPICAL_CONFIG)
        self.assert_completed(result, TYPICAL_REPORT, TYPICAL_LINES)

        def headers(host, body=None):
            own = [("accept", "*/*"), ("host", host), ("user-agent", USER_AGENT)]
            if host == API_HOST:
                own += [("x-auth-email", EMAIL), ("x-auth-key", KEY)]
            if body:
                own += [("content-length", str(len(compact(body)))), ("content-type", "application/json")]
            return sorted(own)

        a_body = update_body("A", TYPICAL_HOST["name"], IP4)
        aaaa_body = create_body("AAAA", TYPICAL_HOST["name"], PREFIX + "11:22:33:44")
        self.assertEqual([(r.version, sorted((n.lower(), v) for n, v in r.headers)) for r in result.requests],
                         [("HTTP/1.1", h) for h in (headers(IPV4_HOST), headers(IPV6_HOST), headers(API_HOST),
                                                    headers(API_HOST, a_body), headers(API_HOST),
                                                    headers(API_HOST, aaaa_body))])
        self.assertEqual([r.body for r in result.requests if r.method == "GET"], [b""] * 4)
        self.assertEqual(self.writes(result), [patch("r1", "A", TYPICAL_HOST["name"], IP4),
                                               post("AAAA", TYPICAL_HOST["name"], PREFIX + "11:22:33:44")])
        self.assertEqual([(r["type"], r["content"]) for r in self.cf.zones["z1"]],
                         [("A", IP4), ("AAAA", PREFIX + "11:22:33:44")])

    def test_an_echo_endpoint_is_asked_only_when_some_host_wants_its_family(self):
        only6 = host(H, type4=False, type6=True, interface=IFACE)
        listed = [listing_line("z1")]
        cases = [
            Asked("no zones", zones=[], lines=[]),
            Asked("a zone without hosts", zones=[zone("z1")], lines=listed),
            Asked("a host with both flags off", zones=[zone("z1", host(H, type4=False))], lines=listed),
            Asked("hosts that want A alone", zones=[zone("z1", host(H), host(G))], lines=[ECHO4] + listed,
                  a=(0, 0, 2, 0)),
            Asked("a host that wants AAAA alone", zones=[zone("z1", only6)], lines=[ECHO6] + listed,
                  aaaa=(0, 0, 1, 0)),
            Asked("A in one zone, AAAA in the next", zones=[zone("z1", host(G)), zone("z2", only6)],
                  lines=ECHO_LINES + listed + [listing_line("z2")], a=(0, 0, 1, 0), aaaa=(0, 0, 1, 0)),
        ]
        for case in cases:
            with self.subTest(case.name):
                for zone_id in ("z1", "z2"):
                    self.cf.add_zone(zone_id, [rec(H, "A", IP4, "h4"), rec(G, "A", IP4, "g4"),
                                               rec(H, "AAAA", AAAA, "h6")])
                self.assert_completed(self.zonekeeper(config(*case.zones)), report(case.a, case.aaaa), case.lines)


class OrderTest(RunCase):
    def test_requests_go_zone_by_zone_and_host_by_host(self):
        a, b, c, d = (f"{x}.example.com" for x in "abcd")
        self.cf.add_zone("z1", [rec(a, "AAAA", "2001:db8::1", "a6"), rec(a, "A", OLD4, "a4"), rec(b, "A", IP4, "b4")])
        self.cf.add_zone("z2", [rec(d, "A", OLD4, "d4")])
        hosts = [host(x, type6=True, interface=x[0] + ":1:1:1") for x in (a, b, c)]
        # z2 wants a.example.com too, but sees only its own listing: a creation.
        result = self.zonekeeper(config(zone("z1", *hosts), zone("z2", host(d, type6=True, interface="d:1:1:1"),
                                                                  host(a))))
        first = [patch("a6", "AAAA", a, PREFIX + "a:1:1:1"), patch("a4", "A", a, IP4),
                 post("AAAA", b, PREFIX + "b:1:1:1"), post("A", c, IP4), post("AAAA", c, PREFIX + "c:1:1:1")]
        second = [patch("d4", "A", d, IP4, "z2"), post("AAAA", d, PREFIX + "d:1:1:1", "z2"), post("A", a, IP4, "z2")]
        self.assert_completed(result, report(a=(2, 2, 1, 0), aaaa=(3, 1, 0, 0)), ECHO_LINES + [
            listing_line("z1"), *write_lines(first), listing_line("z2"), *write_lines(second)])
        self.assertEqual(self.writes(result), first + second)


class Reconciled(NamedTuple):
    """A zone's hosts reconciled with its listing, the one zone of a run that completes."""
    name: str
    listing: list              # the zone's records
    hosts: list
    refusals: list = ()        # (name, type) of the records whose writes the provider refuses
    writes: list = ()          # (method, path, body) of each write, in order
    a: tuple = NO_COUNTS       # the report's A counts
    aaaa: tuple = NO_COUNTS    # its AAAA counts
    stderr: list = ()          # the lines of standard error, those of the refused writes


class LoadStop(NamedTuple):
    """Hosts whose AAAA content cannot be made, which stop the load."""
    name: str
    hosts: list
    message: str               # the stop's message
    listing: list = ()         # the zone's records
    ipv6_interface: str = INTERFACE


def no_interface(name):
    return f"the host {json.dumps(name, ensure_ascii=False)} wants an AAAA record, but has no interface"


def no_identifier(interface, name):
    return (f"the interface {json.dumps(interface)} of the host {json.dumps(name)} is no interface identifier: "
            'write the groups that follow the prefix, such as ":10" or "0:0:0:10"')


class ReconcileTest(RunCase):
    def test_each_host_is_left_updated_or_created(self):
        both = host(H, type6=True, interface=IFACE)
        only6 = dict(host(H, type4=False, type6=True))
        cases = [
            # An update would make the two records identical, which the provider refuses.
            Reconciled("several A records of one host", listing=[rec(H, "A", IP4, "h1"), rec(H, "A", OLD4, "h2")],
                       hosts=[host(H)], a=(0, 0, 1, 1), stderr=[stale("A", "h2", H, OLD4)]),
            Reconciled("A flag off", listing=[rec(H, "A", OLD4, "h4"), rec(H, "AAAA", AAAA, "h6")],
                       hosts=[host(H, type4=False, type6=True, interface=IFACE)], aaaa=(0, 0, 1, 0)),
            Reconciled("AAAA flag off", listing=[rec(H, "AAAA", "2001:db8::1", "h6"), rec(H, "A", IP4, "h4")],
                       hosts=[host(H)], a=(0, 0, 1, 0)),
            Reconciled("both flags off", listing=[rec(H, "A", OLD4, "h4")], hosts=[host(H, type4=False)]),
            Reconciled("a name in other letter case is the same name", listing=[rec(H, "A", IP4, "h4")],
                       hosts=[host("H.Example.COM")], a=(0, 0, 1, 0)),
            Reconciled("a trailing dot makes no other name", listing=[rec(H, "A", OLD4, "h4"), rec(G, "A", IP4, "g4")],
                       hosts=[host(H + "."), host("G.example.com.")], writes=[patch("h4", "A", H, IP4)], a=(0, 1, 1, 0)),
            Reconciled("a creation names the host as the provider lists it", listing=[],
                       hosts=[host("New.Example.com.", type6=True, interface=IFACE)],
                       writes=[post("A", "new.example.com", IP4), post("AAAA", "new.example.com", AAAA)],
                       a=(1, 0, 0, 0), aaaa=(1, 0, 0, 0)),
            Reconciled("records of other types are passed over",
                       listing=[rec(H, "TXT", "v=spf1 -all", "t"), rec(H, "MX", "mail.example.com", "m"),
                                rec(H, "aaaa", AAAA, "l")],
                       hosts=[both], writes=[post("A", H, IP4), post("AAAA", H, AAAA)], a=(1, 0, 0, 0),
                       aaaa=(1, 0, 0, 0)),
            # A CNAME is no A record of its name either; the provider refuses one beside it.
            Reconciled("a CNAME of the host's name is passed over", listing=[rec(H, "CNAME", "g.example.com", "c")],
                       hosts=[both], writes=[post("A", H, IP4), post("AAAA", H, AAAA)], a=(0, 0, 0, 1),
                       aaaa=(0, 0, 0, 1),
                       stderr=[refused(method, type, H, CNAME_THERE) for method, type in (("POST", "A"),
                                                                                     ("POST", "AAAA"))]),
            Reconciled("refused update, later hosts still done",
                       listing=[rec(H, "A", OLD4, "h4"), rec(G, "A", OLD4, "g4")], hosts=[host(H), host(G)],
                       refusals=[(H, "A")], writes=[patch("h4", "A", H, IP4), patch("g4", "A", G, IP4)], a=(0, 1, 0, 1),
                       stderr=[refused("PATCH", "A", H, ALREADY)]),
            Reconciled("refused creation counts an error", listing=[], hosts=[both], refusals=[(H, "AAAA")],
                       writes=[post("A", H, IP4), post("AAAA", H, AAAA)], a=(1, 0, 0, 0), aaaa=(0, 0, 0, 1),
                       stderr=[refused("POST", "AAAA", H, ALREADY)]),
            Reconciled("a zone with no hosts", listing=[rec(H, "A", OLD4, "h4")], hosts=[]),
            Reconciled("content that matches whatever the proxied flag",
                       listing=[rec(H, "A", IP4, "h4", proxied=True), rec(G, "A", IP4, "g4"),
                                rec(H, "AAAA", AAAA, "h6", proxied=True)],
                       hosts=[both, host(G)], a=(0, 0, 2, 0), aaaa=(0, 0, 1, 0)),
            Reconciled("an AAAA address written otherwise is the same address",
                       listing=[rec(H, "AAAA", "2001:db8:5:6::10", "h6")], hosts=[dict(only6, interface="0:0:0:10")],
                       aaaa=(0, 0, 1, 0)),
            Reconciled("an interface in upper case is the same address", listing=[rec(H, "AAAA", AAAA, "h6")],
                       hosts=[dict(only6, interface=IFACE.upper())], aaaa=(0, 0, 1, 0)),
            Reconciled("AAAA writes send the address in its shortest form",
                       listing=[rec(H, "AAAA", "2001:db8:5:6::1", "h6")],
                       hosts=[dict(only6, interface="0:0:0:10"), dict(only6, name=G, interface="0:0:0:AB")],
                       writes=[patch("h6", "AAAA", H, "2001:db8:5:6::10"), post("AAAA", G, "2001:db8:5:6::ab")],
                       aaaa=(1, 1, 0, 0)),
            Reconciled("the interface of a host that wants no AAAA record is not read",
                       listing=[rec(H, "A", IP4, "h4")], hosts=[host(H, interface="0:0:0:10/64")], a=(0, 0, 1, 0)),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.cf = self.fresh_provider()
                self.cf.add_zone("z1", case.listing)
                for refused_name, refused_type in case.refusals:
                    self.cf.refuse(refused_name, refused_type)
                result = self.zonekeeper(config(zone("z1", *case.hosts)))
                self.assert_completed(result, report(case.a, case.aaaa), echo_lines(*case.hosts)
                                      + [listing_line("z1")] + write_lines(case.writes), "".join(case.stderr))
                self.assertEqual(self.writes(result), list(case.writes))

    def test_an_update_changes_the_content_alone(self):
        self.cf.add_zone("z1", [
            rec(H, "A", OLD4, "h4", proxied=True, ttl=300, comment="home router", tags=["site:home"]),
            rec(H, "AAAA", "2001:db8:5:6::1", "h6", proxied=True, ttl=3600, comment="nas", tags=["a", "b"])])
        before = copy.deepcopy(self.cf.zones["z1"])
        result = self.zonekeeper(config(zone("z1", host(H, type6=True, interface=IFACE))))
        self.assert_completed(result, report(a=(0, 1, 0, 0), aaaa=(0, 1, 0, 0)), ECHO_LINES + [
            listing_line("z1"), api("PATCH", record_path("z1", "h4")),
            api("PATCH", record_path("z1", "h6"))])
        # The TTL goes back as listed, so that it stays.
        self.assertEqual(self.writes(result), [patch("h4", "A", H, IP4, ttl=300),
                                               patch("h6", "AAAA", H, AAAA, ttl=3600)])
        after = self.cf.zones["z1"]
        self.assertEqual(after, [dict(old, content=content, modified_on=new["modified_on"])
                                 for old, new, content in zip(before, after, (IP4, AAAA))])

    def test_records_are_read_for_id_name_type_and_content_alone(self):
        self.cf.add_zone("z1", [rec(H, "A", OLD4, "h4"), rec(G, "A", OLD4, "g4")])
        # An object whose zone_id comes twice, with a proxied of no type the
        # provider uses; the array form, whose zone_id and proxied places hold
        # anything; records as listed today, a TXT without proxied among them.
        doubled = ('{"id":"h4","zone_id":"zX","name":"h.example.com","type":"A","content":"192.0.2.1",'
                   '"zone_id":"zY","zone_name":"example.org","proxied":"yes","locked":false}')
        arrayed = json.dumps(["g4", 7, G, "A", OLD4, {"no": "bool"}])
        today = [json.dumps(rec("t.example.com", type, content, id, comment="c", tags=["x"]))
                 for type, content, id in (("TXT", "v=spf1 -all", "t1"), ("A", IP4, "t4"))]
        body = ('{"result":[' + ",".join([doubled, arrayed, *today]) + '],"success":true,"errors":[],'
                '"messages":[],"result_info":{"page":1,"per_page":100,"count":4,"total_count":4,"total_pages":1}}')
        self.world.api.script(json_reply(body), method="GET", path=listing_path("z1"))
        result = self.zonekeeper(config(zone("z1", host(H), host(G), host("t.example.com"))))
        self.assert_completed(result, report(a=(0, 2, 1, 0)), [ECHO4] + [
            listing_line("z1"), api("PATCH", record_path("z1", "h4")),
            api("PATCH", record_path("z1", "g4"))])
        self.assertEqual([r["content"] for r in self.cf.zones["z1"]], [IP4, IP4])

    def test_a_host_whose_aaaa_content_cannot_be_made_stops_the_load(self):
        # Where the zone lists records, an outdated A record comes first; the load stops before any request.
        only6 = host(H, type4=False, type6=True)
        odd = PREFIX + "0:0:0:10/64"
        cases = [
            LoadStop("no interface, a listed AAAA record", hosts=[host(H, type6=True)], message=no_interface(H),
                     listing=[rec(H, "A", OLD4, "h4"), rec(H, "AAAA", AAAA, "h6")]),
            LoadStop("no interface, an AAAA creation", listing=[rec(H, "A", OLD4, "h4")], hosts=[host(H, type6=True)],
                     message=no_interface(H)),
            LoadStop("no interface, the name quoted as configured",
                     hosts=[host(H), host("N\u00e9.Example.com.", type6=True)],
                     message=no_interface("N\u00e9.Example.com.")),
            # Interfaces are groups: text that makes no address with the prefix is refused.
            LoadStop("an interface with a prefix length",
                     hosts=[dict(only6, interface="0:0:0:10/64"), dict(only6, name=G, interface="0:0:0:010/64")],
                     message=no_identifier("0:0:0:10/64", H),
                     listing=[rec(H, "A", OLD4, "h4"), rec(H, "AAAA", odd, "h6"), rec(G, "AAAA", odd, "g6")]),
            LoadStop("an interface of two gaps", hosts=[dict(only6, interface="::1::")],
                     message=no_identifier("::1::", H)),
            LoadStop("an interface of colons", hosts=[dict(only6, interface=":::")], message=no_identifier(":::", H)),
            LoadStop("an interface of nine groups", hosts=[dict(only6, interface="1:2:3:4:5:6:7:8:9")],
                     message=no_identifier("1:2:3:4:5:6:7:8:9", H)),
            LoadStop("an interface ending in an IPv4 address", hosts=[dict(only6, interface="ffff:1.2.3.4")],
                     message=no_identifier("ffff:1.2.3.4", H)),
            LoadStop("an interface with a zone index", hosts=[dict(only6, interface="::10%eth0")],
                     message=no_identifier("::10%eth0", H)),
            LoadStop("an interface of more groups than the prefix leaves", hosts=[dict(only6, interface="5:1:2:3:4")],
                     message=f'the interface "5:1:2:3:4" of the host "{H}" covers 5 groups, but the prefix leaves 4'),
            LoadStop("ipv6_interface no identifier", hosts=[host(H), dict(only6, name=G, interface=IFACE)],
                     ipv6_interface="1:2:3:4/64",
                     message=f'ipv6_interface "1:2:3:4/64" is no interface identifier, but the host "{G}" wants an '
                             'AAAA record: write the groups that end this machine\'s address, such as '
                             '"211:22ff:fe33:4455" or ":2"'),
        ]
        positions = []
        for case in cases:
            with self.subTest(case.name):
                self.cf.add_zone("z1", case.listing)
                before = copy.deepcopy(self.cf.zones)
                result = self.zonekeeper(config(zone("z1", *case.hosts), ipv6_interface=case.ipv6_interface))
                self.assert_stopped(result, f"zonekeeper: {case.message}\n", [])
                self.assertEqual(self.cf.zones, before)
                positions.append(result.position())
        # The load's one stop.
        self.assertEqual(set(positions), {positions[0]})
        self.assertRegex(positions[0], r"^src/main\.cc:[0-9]+$")

    def test_outcomes_are_counted_past_65535(self):
        self.cf.add_zone("z1", [rec(H, "A", IP4, str(i)) for i in range(65536)])
        result = self.zonekeeper(config(zone("z1", host(H))))
        pages = -(-65536 // PER_PAGE)
        self.assert_completed(result, report(a=(0, 0, 65536, 0)),
                              [ECHO4] + [listing_line("z1", page) for page in range(1, pages + 1)])


class RefusalTest(RunCase):
    def test_each_refused_write_prints_one_line_and_the_run_goes_on(self):
        quoted = "_say-hi.example.com"  # configured; its refusal shows it quoted
        # (name, the provider's answer to every write, what the lines say after the colon)
        cases = [
            ("a TTL given as a string", refusal(TTL_STRING), '9022 "TTL must be a number, not a string."'),
            ("an error and its chain", refusal(TTL_RANGE), TTL_RANGE_TEXT),
            ("several errors, each followed by its chain", refusal(TTL_RANGE, IDENTICAL, status=409),
             TTL_RANGE_TEXT + ', 81058 "An identical record already exists."'),
            ("a message that needs escaping", refusal(error(7, 'no "such"\tthing\n')), '7 "no \\"such\\"\\tthing\\n"'),
            ("no errors at all", json_reply({"success": False}, status=400), "HTTP status 400"),
            ("an empty errors array, status 200", refusal(status=200), "HTTP status 200"),
            ("errors none of which can be read",
             refusal({"code": "9022", "message": "m"}, {"code": 1.5, "message": "m"}, {"message": "m"},
                     {"code": 9022}, {"code": 9022, "message": None}, "9022", [9022, "m"], status=403),
             "HTTP status 403"),
            ("only the readable errors", refusal({"code": "1", "message": "m"}, IDENTICAL, {"message": "m"}),
             '81058 "An identical record already exists."'),
        ]
        for name, answer, reasons in cases:
            with self.subTest(name):
                self.cf = self.fresh_provider()
                self.cf.add_zone("z1", [rec(H, "A", OLD4, "h4"), rec(G, "A", IP4, "g4")])
                self.cf.refuse(reply=answer)
                result = self.zonekeeper(config(zone("z1", host(H, type6=True, interface=IFACE), host(G),
                                                      host(quoted))))
                self.assert_completed(result, report(a=(0, 0, 1, 2), aaaa=(0, 0, 0, 1)), ECHO_LINES + [
                    listing_line("z1"), api("PATCH", record_path("z1", "h4")),
                    *created("z1", "AAAA", H), *created("z1", "A", quoted)],
                    refused("PATCH", "A", H, reasons) + refused("POST", "AAAA", H, reasons)
                    + refused("POST", "A", quoted, reasons))
                self.assertEqual(self.cf.zones["z1"][0]["content"], OLD4)


class Quiet(NamedTuple):
    """A quiet run of one zone: only the records not already current are told."""
    name: str
    listing: list              # the zone's records
    stdout: bytes              # all of standard output
    stderr: str = ""
    lines: tuple = ()          # the writes after the listing, as request lines
    refusals: list = ()        # (name, type, reply or None) of the writes the provider refuses
    args: tuple = ("--quiet",)
    status: int = None         # None: that of the report (0 when none is printed)


class QuietRunTest(RunCase):
    def test_a_quiet_run_tells_only_what_it_changed_or_could_not(self):
        both = host(H, type6=True, interface=IFACE)
        current = [rec(H, "A", IP4, "h4"), rec(H, "AAAA", AAAA, "h6"), rec(G, "A", IP4, "g4")]
        stale_a = [rec(H, "A", OLD4, "h4"), rec(H, "AAAA", AAAA, "h6"), rec(G, "A", IP4, "g4")]
        limited = json_reply({"success": False, "errors": [{"code": 971, "message": "Please wait"}]}, status=429)
        update_h = api("PATCH", record_path("z1", "h4"))
        create = created("z1", "AAAA", H)
        cases = [
            Quiet("every record current", listing=current, stdout=b""),
            Quiet("a dry run, every record current", listing=current, stdout=b"", args=("--quiet", "--dry-run")),
            Quiet("an update and a creation", listing=[rec(H, "A", OLD4, "h4"), rec(G, "A", IP4, "g4")],
                  stdout=f"updated A {H} {OLD4} -> {IP4}\ncreated AAAA {H} {AAAA}\n".encode()
                  + report(a=(0, 1, 1, 0), aaaa=(1, 0, 0, 0)), lines=(update_h, *create)),
            Quiet("a refused update", listing=stale_a, refusals=[(H, "A", None)],
                  stdout=f"refused update A {H} {OLD4} -> {IP4}\n".encode() + report(a=(0, 0, 1, 1), aaaa=(0, 0, 1, 0)),
                  stderr=refused("PATCH", "A", H, ALREADY), lines=(update_h,)),
            Quiet("an update withheld after a rate limit", listing=[rec(H, "A", OLD4, "h4"), rec(G, "A", OLD4, "g4"),
                                                                   rec(H, "AAAA", AAAA, "h6")],
                  refusals=[(H, "A", limited)],
                  stdout=f"refused update A {H} {OLD4} -> {IP4}\nwithheld update A {G} {OLD4} -> {IP4}\n".encode()
                  + report(a=(0, 0, 0, 2), aaaa=(0, 0, 1, 0)),
                  stderr=refused("PATCH", "A", H,
                                 'HTTP status 429: 971 "Please wait"; nothing more is sent in this run'),
                  lines=(update_h,), status=75),
            Quiet("a stale duplicate", listing=current + [rec(H, "A", OLD4, "h4b")],
                  stdout=f"stale duplicate A {H} {OLD4}\n".encode() + report(a=(0, 0, 2, 1), aaaa=(0, 0, 1, 0)),
                  stderr=stale("A", "h4b", H, OLD4)),
            Quiet("a dry run of an update", listing=stale_a, args=("--quiet", "--dry-run"),
                  stdout=f"would update A {H} {OLD4} -> {IP4}\n".encode() + report(a=(0, 1, 1, 0), aaaa=(0, 0, 1, 0))),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.cf = self.fresh_provider()
                self.cf.add_zone("z1", case.listing)
                for refused_name, refused_type, reply in case.refusals:
                    self.cf.refuse(refused_name, refused_type, reply)
                result = self.zonekeeper(config(zone("z1", both, host(G))), args=case.args)
                self.assert_completed(result, case.stdout, ECHO_LINES + [listing_line("z1"), *case.lines],
                                      case.stderr, case.status)


class Unusable(NamedTuple):
    """A listing that stops the run, and the stop it gives."""
    name: str
    pages: list                # the listing's answers, page by page
    stop: str                  # the diagnostic after "zonekeeper: ", {url} the last page's; its first words
                               # name the step, whose stop position is its own


# What a refused listing says to check, by the provider's code.
CHECK_TOKEN = "check the token in api-key.json and its permission Zone / DNS / Edit on this zone"
CHECK_ZONE_ID = "check the zone's id in config.json against its Zone ID in the provider's dashboard"


def refused_listing(reasons, check=None):
    """The stop of a listing of z1 that the provider refused, after "zonekeeper: "."""
    return f'the provider refused the listing of the zone "z1": {reasons}\n' + (f"  {check}\n" if check else "")


class DotId(NamedTuple):
    """An identifier of dots, which no request path may carry."""
    name: str
    named: str                 # the identifier the stop names
    step: str                  # the step that stops, whose position is its own
    lines: list                # the requests before the stop
    zone_id: str = "z1"        # the configured zone id
    record_id: str = None      # the listed record's id; None: the zone is not listed


class ListingTest(RunCase):
    def test_every_announced_page_is_listed(self):
        names = [f"n{i}.example.com" for i in range(250)]
        hosts = [host(names[5]), host(names[150]), host(names[249]), host("new.example.com")]
        # (name, records per page, whether result_info carries total_pages): the provider serves pages
        # smaller than asked, and says so.
        cases = [("total_pages", 100, True), ("no total_pages: total_count over per_page", 120, False)]
        for name, per_page, total_pages in cases:
            with self.subTest(name):
                self.cf = self.fresh_provider()
                self.cf.page_size_cap, self.cf.total_pages = per_page, total_pages
                self.cf.add_zone("z1", [rec(n, "A", OLD4 if i == 249 else IP4, f"r{i}") for i, n in enumerate(names)])
                result = self.zonekeeper(config(zone("z1", *hosts)))
                self.assert_completed(result, report(a=(1, 1, 2, 0)), [ECHO4] + [
                    listing_line("z1"), listing_line("z1", 2), listing_line("z1", 3),
                    api("PATCH", record_path("z1", "r249")), *created("z1", "A", "new.example.com")])

    def test_the_page_count_comes_from_result_info(self):
        # (name, per page: (records, result_info or None for none))
        cases = [
            ("total_pages and total_count", [(1, {"total_pages": 3, "total_count": 3, "per_page": 1})] * 3),
            ("total_pages 0 of an empty zone", [(0, {"total_pages": 0, "total_count": 0, "per_page": 100})]),
            ("total_count over per_page, rounded up", [(2, {"page": 1, "total_count": 3, "per_page": 2}),
                                                      (1, {"page": 2, "total_count": 3, "per_page": 2})]),
            ("total_count 0", [(0, {"total_count": 0, "per_page": 100})]),
            ("a short page of its own per_page", [(4, {"per_page": 5})]),
            ("an empty result_info", [(0, {})]),
            ("no result_info", [(0, None)]),
        ]
        for name, pages in cases:
            with self.subTest(name):
                replies = []
                for number, (count, info) in enumerate(pages, 1):
                    answer = {"result": [rec(f"n{number}-{i}.example.com", "A", IP4, f"r{number}-{i}")
                                         for i in range(count)],
                              "success": True, "errors": [], "messages": []}
                    if info is not None:
                        answer["result_info"] = info
                    replies.append(json_reply(answer))
                self.world.api.script(*replies, method="GET", path=listing_path("z1"))
                result = self.zonekeeper(config(zone("z1")))
                self.assert_completed(result, report(),
                                      [listing_line("z1", page) for page in range(1, len(pages) + 1)])

    def test_a_listing_that_cannot_be_used_stops_the_run(self):
        def listing(info=None, success=True, errors=(), records=0):
            answer = {"result": [rec(f"n{i}.example.com", "A", IP4, f"r{i}") for i in range(records)],
                      "success": success, "errors": list(errors), "messages": []}
            if info is not None:
                answer["result_info"] = info
            return json_reply(answer)

        auth = error(10000, "Authentication error")
        routed = error(7003, "Could not route to /zones/z1/dns_records, perhaps your object identifier is invalid?")
        cases = [
            Unusable("per_page 0", pages=[listing({"total_count": 250, "per_page": 0})],
                     stop='the listing failed\n  kind: page count\n  url: {url}\n  cause: "per_page" is 0\n'),
            Unusable("success false, result empty", pages=[listing(success=False, errors=[auth])],
                     stop=refused_listing('10000 "Authentication error"', CHECK_TOKEN)),
            Unusable("success false, no errors", pages=[listing({"total_pages": 1}, success=False)],
                     stop=refused_listing("HTTP status 200")),
            Unusable("success false, errors with a chain", pages=[listing(success=False, errors=[TTL_RANGE, routed])],
                     stop=refused_listing(f'{TTL_RANGE_TEXT}, 7003 "{routed["message"]}"', CHECK_ZONE_ID)),
            Unusable("success false on page 2", pages=[listing({"total_pages": 3, "per_page": 1}, records=1),
                                                       listing(success=False, errors=[auth])],
                     stop=refused_listing('10000 "Authentication error"', CHECK_TOKEN)),
        ]
        positions = {}
        for case in cases:
            with self.subTest(case.name):
                pages = case.pages
                self.world.api.script(*pages, method="GET", path=listing_path("z1"))
                result = self.zonekeeper(config(zone("z1", host(H))))
                suffix = f"&page={len(pages)}" if len(pages) > 1 else ""
                self.assert_stopped(result, "zonekeeper: " + case.stop.format(url=LISTING + suffix),
                                    [ECHO4] + [listing_line("z1", page) for page in range(1, len(pages) + 1)])
                positions.setdefault(case.stop.split(":")[0], []).append(result.position())
        self.assert_positions(positions)

    def test_page_counts_that_are_no_counts_make_the_listing_undecodable(self):
        cases = [
            ("total_pages a string", {"total_pages": "2"}, 'invalid type: string \\"2\\"'),
            ("total_pages a fraction", {"total_pages": 2.5}, "invalid type: floating point `2.5`"),
            ("total_pages negative", {"total_pages": -1}, "invalid type: integer `-1`"),
            ("total_count null", {"total_count": None}, "invalid type: null"),
            ("per_page a string", {"per_page": "100"}, 'invalid type: string \\"100\\"'),
        ]
        for name, info, found in cases:
            with self.subTest(name):
                body = json.dumps({"result": [], "success": True, "result_info": info})
                column = len(body) - 2  # the count's last byte, before the two closing braces
                self.world.api.script(json_reply(body), method="GET", path=listing_path("z1"))
                result = self.zonekeeper(config(zone("z1", host(H))))
                self.assert_stopped(result, "zonekeeper: could not decode the answer\n  kind: decode\n"
                                            f"  url: {LISTING}\n  cause: Error(\"{found}, expected a non-negative "
                                            f'integer", line: 1, column: {column})\n',
                                    [ECHO4, listing_line("z1")])

    def test_more_than_10000_pages_stop_the_run(self):
        cases = [("total_pages", {"total_pages": 10001}), ("total_count over per_page", {"total_count": 1000001,
                                                                                         "per_page": 100})]
        positions = {"more than 10000 pages": []}
        for name, info in cases:
            with self.subTest(name):
                self.world.api.script(json_reply({"result": [], "success": True, "result_info": info}),
                                      method="GET", path=listing_path("z1"))
                result = self.zonekeeper(config(zone("z1", host(H))))
                self.assert_stopped(result, "zonekeeper: the listing announces 10001 pages, more than 10000\n",
                                    [ECHO4, listing_line("z1")])
                positions["more than 10000 pages"].append(result.position())
        self.assert_positions(positions)

    def test_identifiers_are_one_path_segment_each(self):
        # Listing, update and creation all go to the configured zone, the update to the listed id.
        self.cf.add_zone("a%2Fb", [rec(H, "A", OLD4, "r?1#%")])
        updated = record_path("a%2Fb", "r%3F1%23%25")
        self.world.api.script(json_reply({"success": True, "result": {}}), method="PATCH", path=updated)
        result = self.zonekeeper(config(zone("a/b", host(H, type6=True, interface=IFACE))))
        self.assert_completed(result, report(a=(0, 1, 0, 0), aaaa=(1, 0, 0, 0)), ECHO_LINES + [
            listing_line("a%2Fb"), api("PATCH", updated), *created("a%2Fb", "AAAA", H)])

    def test_dot_identifiers_stop_before_the_request_that_would_carry_them(self):
        listed = [ECHO4, listing_line("z1")]
        cases = [
            DotId("zone id .", zone_id=".", named=".", step="listing", lines=[ECHO4]),
            DotId("zone id ..", zone_id="..", named="..", step="listing", lines=[ECHO4]),
            DotId("record id .", record_id=".", named=".", step="update", lines=listed),
            DotId("record id ..", record_id="..", named="..", step="update", lines=listed),
        ]
        positions = {}
        for case in cases:
            with self.subTest(case.name):
                if case.record_id:
                    self.cf.add_zone("z1", [rec(H, "A", OLD4, case.record_id)])
                result = self.zonekeeper(config(zone(case.zone_id, host(H))))
                self.assert_stopped(result, f'zonekeeper: the identifier "{case.named}" cannot be part of a'
                                            ' request path\n', case.lines)
                positions.setdefault(case.step, []).append(result.position())
        self.assert_positions(positions)


if __name__ == "__main__":
    unittest.main()


SETTINGS = {"proxied": True, "ttl": 300, "comment": "home"}
QUOTED_TTL = '"300"'
# The members of a stored record that a creation's settings give.
STORED = ("type", "name", "content", "proxied", "ttl", "comment")


def stored(record):
    return {key: record[key] for key in STORED}


class SettingsTest(RunCase):
    """The proxied, ttl and comment that a host or its zone sets: sent when a
    record is created, never when one is updated."""

    def created_bodies(self, result):
        return [request.json() for request in result.requests if request.method == "POST"]

    def test_a_created_record_has_the_hosts_settings_and_keeps_them(self):
        self.cf.add_zone("z1", [])
        configured = config(zone("z1", dict(host(H), **SETTINGS)))
        result = self.zonekeeper(configured, args=["--verbose"])
        self.assert_completed(
            result, f'created A {H} {IP4} proxied true ttl 300 comment "home"\n'.encode() + report(a=(1, 0, 0, 0)),
            [ECHO4, listing_line("z1"), *created("z1", "A", H)])
        self.assertEqual([r.body for r in result.requests if r.method == "POST"],
                         [compact({"type": "A", "name": H, "content": IP4, "ttl": 300, "proxied": True,
                                   "comment": "home"})])
        [record] = self.cf.zones["z1"]
        self.assertEqual(stored(record), {"type": "A", "name": H, "content": IP4, **SETTINGS})

        again = self.zonekeeper(configured)
        self.assert_completed(again, report(a=(0, 0, 1, 0)), [ECHO4, listing_line("z1")])

        before = copy.deepcopy(record)
        self.world.ipv4.script(text(OLD4 + "\n"))
        moved = self.zonekeeper(configured)
        self.assert_completed(moved, report(a=(0, 1, 0, 0)),
                              [ECHO4, listing_line("z1"), api("PATCH", record_path("z1", record["id"]))])
        self.assertEqual(self.writes(moved), [patch(record["id"], "A", H, OLD4, ttl=300)])
        [after] = self.cf.zones["z1"]
        self.assertEqual(after, dict(before, content=OLD4, modified_on=after["modified_on"]))

    def test_a_hosts_own_setting_wins_over_its_zones(self):
        self.cf.add_zone("z1", [rec(G, "A", OLD4, "g4", ttl=3600, comment="kept")])
        zone_settings = {"proxied": True, "ttl": 120, "comment": "zone"}
        hosts = [dict(host("a.example.com", type6=True, interface=IFACE), comment="own"),
                 dict(host("b.example.com"), proxied=False, ttl=1),
                 host("c.example.com"),
                 dict(host(G), proxied=False, ttl=60, comment="not sent")]
        result = self.zonekeeper(config(dict(zone("z1", *hosts), **zone_settings)))
        self.assert_completed(result, report(a=(3, 1, 0, 0), aaaa=(1, 0, 0, 0)), ECHO_LINES + [
            listing_line("z1"), *created("z1", "A", "a.example.com"), *created("z1", "AAAA", "a.example.com"),
            *created("z1", "A", "b.example.com"), *created("z1", "A", "c.example.com"),
            api("PATCH", record_path("z1", "g4"))])
        self.assertEqual([stored(r) for r in self.cf.zones["z1"]], [
            {"type": "A", "name": G, "content": IP4, "proxied": False, "ttl": 3600, "comment": "kept"},
            {"type": "A", "name": "a.example.com", "content": IP4, "proxied": True, "ttl": 120, "comment": "own"},
            {"type": "AAAA", "name": "a.example.com", "content": AAAA, "proxied": True, "ttl": 120,
             "comment": "own"},
            {"type": "A", "name": "b.example.com", "content": IP4, "proxied": False, "ttl": 1, "comment": "zone"},
            {"type": "A", "name": "c.example.com", "content": IP4, **zone_settings}])
        [update] = [r for r in result.requests if r.method == "PATCH"]
        self.assertEqual(update.json(), {"type": "A", "name": G, "content": IP4, "ttl": 3600})

    def test_nothing_is_sent_that_is_not_configured(self):
        self.cf.add_zone("z1", [])
        hosts = [dict(host("a.example.com"), proxied=None, ttl=None, comment=None),
                 dict(host("b.example.com"), proxied=False), dict(host("c.example.com"), comment="")]
        result = self.zonekeeper(config(zone("z1", *hosts)))
        self.assert_completed(result, report(a=(3, 0, 0, 0)), [ECHO4, listing_line("z1")] + [
            line for h in hosts for line in created("z1", "A", h["name"])])
        self.assertEqual(self.created_bodies(result), [
            create_body("A", "a.example.com", IP4), dict(create_body("A", "b.example.com", IP4), proxied=False),
            dict(create_body("A", "c.example.com", IP4), comment="")])
        self.assertEqual([(r["proxied"], r["ttl"], r["comment"]) for r in self.cf.zones["z1"]],
                         [(False, 1, None), (False, 1, None), (False, 1, "")])

    def test_a_dry_run_tells_the_settings_each_creation_would_give(self):
        self.cf.add_zone("z1", [rec(G, "A", OLD4, "g4")])
        hosts = [dict(host(H, type6=True, interface=IFACE), **SETTINGS),
                 dict(host(G), **SETTINGS), dict(host("a.example.com"), comment='say "hi"\u00e9')]
        result = self.zonekeeper(config(zone("z1", *hosts)), args=["--dry-run"])
        self.assert_completed(result, (
            f'would create A {H} {IP4} proxied true ttl 300 comment "home"\n'
            f'would create AAAA {H} {AAAA} proxied true ttl 300 comment "home"\n'
            f"would update A {G} {OLD4} -> {IP4}\n"
            f'would create A a.example.com {IP4} comment "say \\"hi\\"\u00e9"\n').encode()
            + report(a=(2, 1, 0, 0), aaaa=(1, 0, 0, 0)), ECHO_LINES + [
                listing_line("z1"), look_up_line("z1", "A", H), look_up_line("z1", "AAAA", H),
                look_up_line("z1", "A", "a.example.com")])
        self.assertEqual([r["id"] for r in self.cf.zones["z1"]], ["g4"])

    def test_what_the_provider_will_not_store_is_a_refused_write(self):
        long_comment = "x" * 101
        cases = [
            # 30 is the Enterprise plan's least TTL; on the others the provider refuses it.
            ("a ttl under 60", {"ttl": 30}, TTL_RANGE_TEXT),
            ("a comment over the free plan's 100 characters", {"comment": long_comment},
             '1004 "DNS Validation Error", 9023 "Comment too long: at most 100 characters."'),
        ]
        for name, settings, reasons in cases:
            with self.subTest(name):
                self.cf = self.fresh_provider()
                self.cf.add_zone("z1", [])
                result = self.zonekeeper(config(zone("z1", dict(host(H), **settings))), args=["--verbose"])
                line = f"refused create A {H} {IP4} " + " ".join(
                    f"{key} {json.dumps(value)}" for key, value in settings.items()) + "\n"
                self.assert_completed(result, line.encode() + report(a=(0, 0, 0, 1)),
                                      [ECHO4, listing_line("z1"), *created("z1", "A", H)],
                                      refused("POST", "A", H, reasons))
                self.assertEqual(self.cf.zones["z1"], [])
        # A zone of a larger plan takes the comment.
        self.cf = self.fresh_provider()
        self.cf.comment_limit = 500
        self.cf.add_zone("z1", [])
        result = self.zonekeeper(config(zone("z1", dict(host(H), comment="x" * 500))))
        self.assert_completed(result, report(a=(1, 0, 0, 0)), [ECHO4, listing_line("z1"), *created("z1", "A", H)])
        self.assertEqual([r["comment"] for r in self.cf.zones["z1"]], ["x" * 500])

    def test_settings_the_provider_cannot_store_stop_the_load_and_check(self):
        string_ttl = json.dumps(config(zone(ZONE_ID, dict(host(H), ttl="300"))))
        range_wanted = (" is out of range: write 1 for automatic, or a number of seconds from 30 to 86400 (from 60 "
                        "unless the zone is on the Enterprise plan)")
        cases = [
            ("a ttl of 29 on a host", config(zone(ZONE_ID, dict(host(H), ttl=29))),
             f'the ttl 29 of the host "{H}"' + range_wanted),
            ("a ttl of 86401 on a zone", config(dict(zone(ZONE_ID, host(H)), ttl=86401)),
             'the ttl 86401 of the zone "example.com"' + range_wanted),
            ("a comment of 501 bytes", config(zone(ZONE_ID, dict(host(H), comment="\u00e9" * 250 + "x"))),
             f'the comment of the host "{H}" is 501 bytes long: write one of at most 500 bytes (at most 100 '
             "characters on the free plan)"),
            ("a comment with a C1 control", config(dict(zone(ZONE_ID, host(H)), comment="a\u0085b")),
             'the comment "a\\u0085b" of the zone "example.com" holds the control character U+0085: write one '
             "without control characters (U+0000 to U+001F, U+007F to U+009F)"),
            ("a ttl given as a string", string_ttl.encode(),
             '<dir>/config.json: Error("invalid type: string \\"300\\", expected a non-negative integer", line: 1, '
             f"column: {string_ttl.index(QUOTED_TTL) + len(QUOTED_TTL)})"),
        ]
        for name, configured, message in cases:
            with self.subTest(name):
                for args in ([], ["--check"]):
                    folder = Folder()
                    result = self.zonekeeper(configured, args=args, prepare=folder)
                    self.assert_stopped(result, "zonekeeper: " + message.replace("<dir>", folder.path) + "\n", [])
