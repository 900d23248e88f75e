"""End-to-end cases of how a run reads a zone's listing and what it writes
from it: one reader for the whole answer, whatever members it skips; a
listing that is complete or a stop before any write, however the provider
pages it and whatever changes between two pages; several A records of one
name; the body of an update; records of other types without content; and
records whose id is empty.
"""

import copy
import re
import unittest
from typing import Callable, NamedTuple

from cases import (ECHO4, ECHO_LINES, IP4, OLD4, PER_PAGE, PREFIX, WorldCase, api, compact, config, created, host,
                   listing_line, listing_path, look_up_line, record_path, report, zone)
from provider import ABSENT, FakeProvider, asked_page
from world import json_reply

H, G, N = "h.example.com", "g.example.com", "n.example.com"
OLD4B = "192.0.2.2"
LISTING = listing_path("z1")
LISTED = [ECHO4, listing_line("z1")]
INCOMPLETE = re.compile(r'zonekeeper: the listing of the zone "z1" does not add up: [^\n]+\n')
UNDECODABLE = "could not decode the answer"


def rec(name, type, content, id, **fields):
    return FakeProvider.record(name, type, content, id=id, **fields)


def fillers(start, stop):
    """A records of names no host has, to fill pages."""
    return [rec(f"f{i}.example.com", "A", IP4, f"f{i}") for i in range(start, stop)]


def text(obj):
    """`obj` as compact JSON bytes; bytes stay as they are."""
    return obj if isinstance(obj, bytes) else compact(obj)


def page(records, info=None, **members):
    """A listing answer of `records` (dicts or JSON bytes) with `info` as its
    result_info (a dict, or bytes as they are; None: no result_info) and
    further envelope `members`."""
    body = b'{"result":[' + b",".join(map(text, records)) + b'],"success":true,"errors":[],"messages":[]'
    for name, value in members.items():
        body += b',"' + name.encode() + b'":' + text(value)
    if info is not None:
        body += b',"result_info":' + text(info)
    return json_reply(body + b"}")


def info(page_number, per_page, count, total_count=None, total_pages=None):
    found = {"page": page_number, "per_page": per_page, "count": count}
    if total_count is not None:
        found["total_count"] = total_count
    if total_pages is not None:
        found["total_pages"] = total_pages
    return found


def by_page(*pages):
    """A listing route that answers page n with pages[n - 1], and an empty page past them."""
    def answer(request):
        number = asked_page(request) or 1
        return pages[number - 1] if number <= len(pages) else page([])
    return answer


# How a stale duplicate's line tells what became of the record kept at the current address.
KEPT = {"holds": "another A record of the name holds the current one, so the old one can be deleted at the provider",
        "would": "another A record of the name would be updated to the current one, so the old one could then be "
                 "deleted at the provider",
        "failed": "the current one could not be written to another A record of the name"}


def stale_line(record_id, name, content, kept="holds"):
    return f'zonekeeper: the A record "{record_id}" of "{name}" holds "{content}", a stale address: {KEPT[kept]}\n'


def is_page(request):
    """Whether `request` asks for a page of the zone's listing, not for a look-up."""
    return request.method == "GET" and request.path == LISTING and "type" not in request.query


class ListingCase(WorldCase):
    def script_listing(self, *pages, stored=()):
        """The zone's listing answers `pages`; the provider holds `stored`
        for the writes, which go to it."""
        self.world.api.script(by_page(*pages), method="GET", path=LISTING)
        self.cf.add_zone("z1", stored)

    def writes(self, result):
        """(method, path, body) of each write the provider was sent."""
        return [(r.method, r.path, r.body) for r in result.requests if r.method != "GET"]

    def pages_asked(self, result):
        return [asked_page(r) for r in result.requests if is_page(r)]

    def assert_incomplete(self, result):
        """The stop of a listing that does not add up: status 75, nothing on
        standard output, its one line, and no request but listing pages."""
        self.assertEqual((result.status, result.stdout), (75, b""))
        self.assertRegex(result.stderr.decode("utf-8", "backslashreplace"), "^" + INCOMPLETE.pattern + r"\Z")
        self.assertEqual(self.writes(result), [])
        self.assertEqual([r.line for r in result.requests if r.line != ECHO4 and not is_page(r)], [])
        self.assert_no_secret(result)

    def assert_undecodable(self, result, lines=LISTED):
        """A fatal stop at the listing: status 101, no report, the decoder's
        headline, and no request after `lines`."""
        self.assertEqual((result.status, result.stdout), (101, b""))
        self.assertIn(UNDECODABLE, result.diagnostic())
        self.assertEqual([r.line for r in result.requests], lines)


class ReaderTest(ListingCase):
    def test_members_the_decoder_skips_do_not_end_the_reading_of_two_pages(self):
        d, e = "d.example.com", "e.example.com"
        deep = b"[" * 200 + b"]" * 200
        first = [
            b'{"id":"g4","name":"g.example.com","type":"A","content":"192.0.2.1","comment":1e400,"ttl":1}',
            b'{"id":"d4","name":"d.example.com","type":"A","content":"198.51.100.7","meta":{"note":"a\xff\xfeb"}}',
            b'{"id":"e4","name":"e.example.com","data":' + deep + b',"type":"A","content":"198.51.100.7"}',
        ]
        self.script_listing(page(first, info(1, 3, 3, 4, 2)), page([rec(H, "A", IP4, "h4")], info(2, 3, 1, 4, 2)),
                            stored=[rec(G, "A", OLD4, "g4")])
        result = self.zonekeeper(config(zone("z1", host(G), host(d), host(e), host(H))))
        self.assert_completed(result, report(a=(0, 1, 3, 0)), LISTED + [
            listing_line("z1", 2), api("PATCH", record_path("z1", "g4"))])

    def test_a_result_info_that_is_no_object_or_holds_a_bad_count_stops_the_run(self):
        good = info(1, 100, 1, 1, 1)
        cases = [(f"result_info {shown}", shown) for shown in (b"null", b"[]", b'"1"', b"1", b"true")]
        cases += [(f"{member} {compact(bad).decode()}", dict(good, **{member: bad}))
                  for member in good for bad in (1.5, -1, "2")]
        for name, shown in cases:
            with self.subTest(name):
                self.script_listing(page([rec(H, "A", OLD4, "h4")], shown))
                self.assert_undecodable(self.zonekeeper(config(zone("z1", host(H)))))

    def test_a_write_answer_with_a_number_out_of_range_still_gives_its_verdict(self):
        answers = [
            b'{"success":true,"result":{"id":"h4","ttl":1e400},"errors":[],"messages":[]}',
            b'{"result":{"ttl":-1e400},"success":true}',
            b'{"success":true,"errors":[],"messages":[1e400]}',
        ]
        for answer in answers:
            with self.subTest(answer):
                self.cf.add_zone("z1", [rec(H, "A", OLD4, "h4")])
                self.world.api.script(json_reply(answer), method="PATCH", path=record_path("z1", "h4"))
                result = self.zonekeeper(config(zone("z1", host(H))))
                self.assert_completed(result, report(a=(0, 1, 0, 0)), LISTED + [api("PATCH", record_path("z1", "h4"))])


class Incomplete(NamedTuple):
    """A listing that does not add up, however the run reads it."""
    name: str
    prepare: Callable          # (test) -> None: scripts the listing or sets the provider up


class Walked(NamedTuple):
    """A listing without totals that a run walks page by page, and completes."""
    name: str
    settings: dict             # FakeProvider members
    records: list
    pages: set                 # the pages asked for


class Shape(NamedTuple):
    """How the provider answers a listing."""
    name: str
    settings: dict             # FakeProvider members


class Change(NamedTuple):
    """What changes in the zone once page 1 has been answered."""
    name: str
    change: Callable           # (records) -> None; None: nothing


def repeated_first_page(test):
    first = [rec(H, "A", OLD4, "h4"), rec("f.example.com", "A", IP4, "f")]
    test.script_listing(page(first, info(1, 2, 2, 4, 2)), page(first, info(2, 2, 2, 4, 2)))


def provider_with(settings, records, change=None):
    """A `prepare` that sets the provider up with `settings`, the zone's
    `records` and `change` after page 1."""
    def prepare(test):
        for name, value in settings.items():
            setattr(test.cf, name, value)
        test.cf.add_zone("z1", copy.deepcopy(records))
        if change:
            test.cf.after_page(1, change)
    return prepare


class CompletenessTest(ListingCase):
    def test_a_listing_that_does_not_add_up_stops_the_run_before_any_write(self):
        boundary = fillers(0, 2) + [rec(H, "A", OLD4, "h4")] + fillers(3, 5)
        no_totals = {"page_size_cap": 2, "total_pages": False, "total_count": False}
        cases = [
            Incomplete("total_pages contradicts total_count at per_page", lambda test: test.script_listing(
                page([rec(H, "A", OLD4, "h4"), rec("f.example.com", "A", IP4, "f")], info(1, 2, 2, 5, 2)),
                page(fillers(1, 3), info(2, 2, 2, 5, 2)), page(fillers(3, 4), info(3, 2, 1, 5, 2)))),
            Incomplete("page 2 empty while total_count says more", lambda test: test.script_listing(
                page([rec(H, "A", OLD4, "h4"), rec("f.example.com", "A", IP4, "f")], info(1, 2, 2, 4, 2)),
                page([], info(2, 2, 0, 4, 2)))),
            Incomplete("a record added between page 1 and page 2",
                       provider_with({"page_size_cap": 2}, boundary,
                                     lambda records: records.insert(0, rec("new.example.com", "A", IP4, "x")))),
            Incomplete("a record deleted between page 1 and page 2",
                       provider_with({"page_size_cap": 2}, boundary, lambda records: records.pop(0))),
            Incomplete("totals left out, a host's record listed on page 1 and page 2",
                       provider_with(no_totals, fillers(0, 1) + [rec(H, "A", OLD4, "h4")] + fillers(2, 4),
                                     lambda records: records.insert(0, rec("new.example.com", "A", IP4, "x")))),
            Incomplete("a page that repeats page 1", repeated_first_page),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.cf = self.fresh_provider()
                case.prepare(self)
                self.assert_incomplete(self.zonekeeper(config(zone("z1", host(H)))))

    def test_a_listing_without_totals_is_walked_to_its_first_short_page(self):
        no_totals = {"page_size_cap": 2, "total_pages": False, "total_count": False}
        # Without result_info, a page holding fewer records than asked for is the last.
        cases = [
            Walked("totals left out, page 2 short", no_totals, fillers(0, 2) + [rec(H, "A", OLD4, "h4")], {1, 2}),
            Walked("totals left out, page 2 full, page 3 empty", no_totals,
                   fillers(0, 3) + [rec(H, "A", OLD4, "h4")], {1, 2, 3}),
            Walked("no result_info, a page of as many records as asked for and one on page 2", {"result_info": False},
                   fillers(0, PER_PAGE) + [rec(H, "A", OLD4, "h4")], {1, 2}),
            Walked("no result_info, a page of as many records as asked for and none after", {"result_info": False},
                   fillers(0, PER_PAGE - 1) + [rec(H, "A", OLD4, "h4")], {1, 2}),
            Walked("cursor style, page 2 short", {"page_size_cap": 2, "cursor": True},
                   fillers(0, 2) + [rec(H, "A", OLD4, "h4")], {1, 2}),
            Walked("cursor style, page 2 full, page 3 empty", {"page_size_cap": 2, "cursor": True},
                   [rec(H, "A", OLD4, "h4")] + fillers(1, 4), {1, 2, 3}),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.cf = self.fresh_provider()
                provider_with(case.settings, case.records)(self)
                result = self.zonekeeper(config(zone("z1", host(H))))
                self.assertEqual((result.status, result.diagnostic(), result.stdout), (0, "", report(a=(0, 1, 0, 0))))
                self.assertEqual(set(self.pages_asked(result)), case.pages)
                self.assertEqual([(method, path) for method, path, _ in self.writes(result)],
                                 [("PATCH", record_path("z1", "h4"))])

    def test_an_empty_zone_may_announce_no_page_or_one(self):
        for total_pages in (0, 1):
            with self.subTest(total_pages=total_pages):
                self.script_listing(page([], info(1, 100, 0, 0, total_pages)))
                result = self.zonekeeper(config(zone("z1", host(H))))
                self.assert_completed(result, report(a=(1, 0, 0, 0)), LISTED + created("z1", "A", H))

    def test_no_listing_shape_makes_a_write_that_the_complete_listing_would_not(self):
        # h sits last on page 1, g first on page 2, k second on page 2; n has no record.
        k = "k.example.com"
        records = (fillers(0, 99) + [rec(H, "A", OLD4, "h4"), rec(G, "A", OLD4B, "g4"), rec(k, "A", IP4, "k4")]
                   + fillers(102, 150))
        run_config = config(zone("z1", host(H), host(G), host(k), host(N)))
        added = rec("new.example.com", "A", IP4, "x")
        # Pages of 100, fewer than asked for; without result_info page 1 then looks like the last.
        shapes = [
            Shape("every total", {}),
            Shape("no total_pages", {"total_pages": False}),
            Shape("no total_count", {"total_count": False}),
            Shape("no totals", {"total_pages": False, "total_count": False}),
            Shape("no result_info", {"result_info": False}),
            Shape("cursor style", {"cursor": True}),
        ]
        changes = [
            Change("nothing", None),
            Change("a record added before the boundary", lambda listed: listed.insert(0, copy.deepcopy(added))),
            Change("a record deleted before the boundary", lambda listed: listed.pop(0)),
            Change("a record added at the end", lambda listed: listed.append(copy.deepcopy(added))),
            Change("a record deleted at the end", lambda listed: listed.pop()),
        ]
        provider_with({}, records)(self)
        complete = self.zonekeeper(run_config)
        self.assertEqual((complete.status, complete.diagnostic(), complete.stdout),
                         (0, "", report(a=(1, 2, 1, 0))))
        self.assertEqual([(method, path) for method, path, _ in self.writes(complete)],
                         [("PATCH", record_path("z1", "h4")), ("PATCH", record_path("z1", "g4")),
                          ("POST", LISTING)])
        for shape in shapes:
            for change in changes:
                with self.subTest(f"{shape.name}, {change.name}"):
                    self.cf = self.fresh_provider()
                    provider_with({"page_size_cap": 100, **shape.settings}, records, change.change)(self)
                    result = self.zonekeeper(run_config)
                    if result.status == 75 and change.change:
                        self.assert_incomplete(result)
                    else:
                        self.assertEqual((result.status, result.diagnostic(), result.stdout),
                                         (0, "", complete.stdout))
                        self.assertEqual(self.writes(result), self.writes(complete))


class Duplicates(NamedTuple):
    """A host whose name has several listed A records."""
    name: str
    listing: list
    args: list                 # the command line
    lines: str                 # standard output before the report
    a: tuple                   # the report's A counts
    writes: list               # (method, path) of each write
    stale: tuple               # (id, content) of the record that the line names
    kept: str = "holds"        # what the line tells of the record kept at the current address (KEPT)
    refused: bool = False      # the provider refuses the update of the kept record
    status: int = 1


class DuplicateTest(ListingCase):
    def test_a_stale_a_record_beside_the_current_one_is_told_and_counted(self):
        current, stale, other = rec(H, "A", IP4, "h1"), rec(H, "A", OLD4, "h2"), rec(H, "A", OLD4B, "h3")
        stale_first = rec(H, "A", OLD4, "h1")
        patched = [("PATCH", record_path("z1", "h1"))]
        cases = [
            Duplicates("the current one first", [current, stale], [], "", (0, 0, 1, 1), [], ("h2", OLD4)),
            Duplicates("the stale one first", [stale, current], [], "", (0, 0, 1, 1), [], ("h2", OLD4)),
            Duplicates("two stale: the first is updated", [stale_first, other], [], "", (0, 1, 0, 1), patched,
                       ("h3", OLD4B)),
            Duplicates("--verbose", [current, stale], ["--verbose"],
                       f"unchanged A {H} {IP4}\nstale duplicate A {H} {OLD4}\n", (0, 0, 1, 1), [], ("h2", OLD4)),
            Duplicates("--verbose, two stale", [stale_first, other], ["--verbose"],
                       f"updated A {H} {OLD4} -> {IP4}\nstale duplicate A {H} {OLD4B}\n", (0, 1, 0, 1), patched,
                       ("h3", OLD4B)),
            Duplicates("--dry-run", [stale, current], ["--dry-run"], "", (0, 0, 1, 1), [], ("h2", OLD4)),
            Duplicates("--dry-run, two stale", [stale_first, other], ["--dry-run"],
                       f"would update A {H} {OLD4} -> {IP4}\n", (0, 1, 0, 1), [], ("h3", OLD4B), kept="would"),
            Duplicates("two stale, the update refused", [stale_first, other], [], "", (0, 0, 0, 2), patched,
                       ("h3", OLD4B), kept="failed", refused=True),
            Duplicates("two stale, the stale one first, the update refused", [other, stale_first], [], "",
                       (0, 0, 0, 2), [("PATCH", record_path("z1", "h3"))], ("h1", OLD4), kept="failed",
                       refused=True),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.cf = self.fresh_provider()
                self.cf.add_zone("z1", copy.deepcopy(case.listing))
                if case.refused:
                    self.cf.refuse(H, "A")
                result = self.zonekeeper(config(zone("z1", host(H))), args=case.args)
                # A stale address stays published: the report counts it, and so does the status. Its line
                # comes after the kept record's write, as that went.
                refusal = 'zonekeeper: the provider refused PATCH A "h.example.com": 81057 "Record already exists."\n'
                self.assertEqual((result.status, result.diagnostic(), result.stdout.decode()),
                                 (case.status, (refusal if case.refused else "")
                                  + stale_line(case.stale[0], H, case.stale[1], case.kept),
                                  case.lines + report(a=case.a).decode()))
                self.assertEqual([(method, path) for method, path, _ in self.writes(result)], case.writes)
                stored = {r["id"]: r["content"] for r in self.cf.zones["z1"]}
                self.assertEqual(stored[case.stale[0]], case.stale[1])


class UpdateBodyTest(ListingCase):
    def test_an_update_sends_type_name_and_ttl_as_listed_the_content_and_nothing_else(self):
        iface = "aa:bb:cc:dd"
        self.cf.add_zone("z1", [
            rec(H, "A", OLD4, "h4", proxied=True, ttl=300, comment="home router", tags=["site:home"],
                settings={"ipv6_only": True}),
            rec(H, "AAAA", "2001:db8:5:6::1", "h6", proxied=True, ttl=3600, comment="nas", tags=["a", "b"])])
        before = copy.deepcopy(self.cf.zones["z1"])
        result = self.zonekeeper(config(zone("z1", host("H.Example.COM.", type6=True, interface=iface))))
        self.assert_completed(result, report(a=(0, 1, 0, 0), aaaa=(0, 1, 0, 0)), ECHO_LINES + [
            listing_line("z1"), api("PATCH", record_path("z1", "h4")), api("PATCH", record_path("z1", "h6"))])
        self.assertEqual(self.writes(result), [
            ("PATCH", record_path("z1", "h4"),
             b'{"type":"A","name":"h.example.com","content":"198.51.100.7","ttl":300}'),
            ("PATCH", record_path("z1", "h6"),
             b'{"type":"AAAA","name":"h.example.com","content":"' + (PREFIX + iface).encode() + b'","ttl":3600}')])
        after = self.cf.zones["z1"]
        self.assertEqual(after, [dict(old, content=content, modified_on=new["modified_on"])
                                 for old, new, content in zip(before, after, (IP4, PREFIX + iface))])


class ContentTest(ListingCase):
    def test_records_of_other_types_may_come_without_content(self):
        srv = {"priority": 10, "weight": 5, "port": 5060, "target": "sip.example.com"}
        others = [
            ("SRV of a host's name, content null", rec(H, "SRV", None, "s1", data=srv)),
            ("SRV of another name, content missing", rec("_sip._tcp.example.com", "SRV", ABSENT, "s2", data=srv)),
            ("OPENPGPKEY of a host's name, content missing", rec(H, "OPENPGPKEY", ABSENT, "p1")),
            ("OPENPGPKEY of another name, content null", rec("x._openpgpkey.example.com", "OPENPGPKEY", None, "p2")),
        ]
        for name, other in others:
            with self.subTest(name):
                self.cf.add_zone("z1", [rec(H, "A", OLD4, "h4"), other, rec(G, "A", IP4, "g4")])
                result = self.zonekeeper(config(zone("z1", host(H), host(G))))
                self.assert_completed(result, report(a=(0, 1, 1, 0)), LISTED + [api("PATCH", record_path("z1", "h4"))])

    def test_an_a_record_without_content_stops_the_run(self):
        for name in (H, "other.example.com"):
            with self.subTest(name):
                self.cf.add_zone("z1", [rec(G, "A", OLD4, "g4"), rec(name, "A", None, "n4")])
                self.assert_undecodable(self.zonekeeper(config(zone("z1", host(G), host(H)))))

    def test_an_a_record_of_a_host_with_an_empty_id_stops_the_run_before_any_write(self):
        for content in (OLD4, IP4):
            with self.subTest(content=content):
                self.cf.add_zone("z1", [rec(G, "A", OLD4, "g4"), rec(H, "A", content, "")])
                result = self.zonekeeper(config(zone("z1", host(G), host(H))))
                self.assertEqual((result.status, result.stdout), (101, b""))
                self.assertIn("empty id", result.diagnostic())
                self.assertEqual([r.line for r in result.requests], LISTED)
                self.assertEqual(self.cf.zones["z1"][0]["content"], OLD4)


class Moved(NamedTuple):
    """A change of the zone once the first listing request has been answered."""
    name: str
    records: list              # the zone before the change
    change: Callable           # (records) -> None
    a: tuple                   # the report's A counts of a run that completes
    writes: list               # (method, path) of each write of a run that completes
    stops: tuple = ()          # the shapes whose totals show the change: the run stops, status 75


class NoSecondRecordTest(ListingCase):
    def test_no_listing_shape_and_no_change_between_two_requests_leaves_a_second_record(self):
        # Pages of 2, fewer than asked for. h sits first on page 2; the change moves it to page 1, which
        # was read, or deletes a record before it, or adds h's record where the listing has looked.
        # Whatever the listing missed, the look-up before the creation finds.
        records = fillers(0, 2) + [rec(H, "A", OLD4, "h4")] + fillers(3, 5)
        shapes = [
            Shape("every total", {"page_size_cap": 2}),
            Shape("no totals", {"page_size_cap": 2, "total_pages": False, "total_count": False}),
            # Page 1 is taken for the last: h is never listed.
            Shape("no result_info", {"page_size_cap": 2, "result_info": False}),
            Shape("cursor style", {"page_size_cap": 2, "cursor": True}),
        ]
        patched = [("PATCH", record_path("z1", "h4"))]
        changes = [
            # The totals stay as they were, so no shape shows it.
            Moved("page to page: one record deleted before the edge, one added after it", records,
                  lambda listed: (listed.pop(0), listed.append(rec("new.example.com", "A", IP4, "x"))),
                  a=(0, 1, 0, 0), writes=patched),
            # Page 2 gives another total_count than page 1.
            Moved("page to page: one record deleted before the edge", records, lambda listed: listed.pop(0),
                  a=(0, 1, 0, 0), writes=patched, stops=("every total",)),
            # The zone is one page: the change comes between the listing and the look-up.
            Moved("listing to look-up: the host's record added by another updater", fillers(0, 1),
                  lambda listed: listed.append(rec(H, "A", IP4, "other")), a=(0, 0, 1, 0), writes=[]),
        ]
        for shape in shapes:
            for change in changes:
                with self.subTest(f"{shape.name}, {change.name}"):
                    self.cf = self.fresh_provider()
                    provider_with(shape.settings, change.records)(self)
                    self.cf.after_request(is_page, change.change)
                    result = self.zonekeeper(config(zone("z1", host(H))))
                    if shape.name in change.stops:
                        self.assert_incomplete(result)
                    else:
                        self.assertEqual((result.status, result.diagnostic(), result.stdout),
                                         (0, "", report(a=change.a)))
                        self.assertEqual([(method, path) for method, path, _ in self.writes(result)], change.writes)
                        self.assertIn(look_up_line("z1", "A", H), [r.line for r in result.requests])
                    self.assertEqual(len([r for r in self.cf.zones["z1"] if (r["name"], r["type"]) == (H, "A")]), 1)


if __name__ == "__main__":
    unittest.main()
