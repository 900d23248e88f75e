"""End-to-end tests of the limit on an answer's head: its status line and
header lines may hold 64 KiB together, and the trailer lines after a chunked
body count on into the same 64 KiB. A head past it, in one line or in many,
fails the request as a broken connection does: at an echo service it is
that service's failure, at the listing or a write it stops the run.
"""

import dataclasses
import unittest
from typing import NamedTuple

from cases import PER_PAGE, ECHO4, IP4, OLD4, WorldCase, api, config, host, listing_line, listing_path, record_path, report, zone
from cases import TRACE
from test_addresses import ECHO4_SECOND, URL4, URL4_SECOND, no_address
from world import API_HOST, text

H = "h.example.com"
ONE_HOST = config(zone("z1", host(H)))
LISTING, UPDATE = listing_path("z1"), record_path("z1", "r1")
LIST_LINE, UPDATE_LINE = listing_line("z1"), api("PATCH", UPDATE)
HEAD_CAUSE = "the status line and the header lines hold more than 65536 bytes"
TRAILER_CAUSE = "the head and the trailer lines after the body hold more than 65536 bytes"


def lines_of(count, size):
    """`count` header lines of `size` bytes each, line break included."""
    return [(f"X-Pad-{i:04d}", "a" * (size - 14)) for i in range(count)]


# Heads of 200 KiB: one line longer than libcurl holds, and many short lines.
HEADS = [("one header line of 200 KiB", [("X-Pad", "a" * (200 << 10))]),
         ("2,000 header lines of 100 bytes", lines_of(2000, 100))]
# What follows a short chunked body: the same two, and lines without end.
TRAILERS = [("one trailer line of 200 KiB", {"trailers": [("X-T", "b" * (200 << 10))]}),
            ("2,000 trailer lines of 100 bytes", {"trailers": lines_of(2000, 100)}),
            ("trailer lines without end", {"endless_trailer": b"X-T: " + b"b" * 95})]


def stop(url, cause):
    return (f"zonekeeper: request failed\n  kind: the answer's head is too large\n  url: {url}\n"
            f"  cause: {cause}\n")


class Place(NamedTuple):
    """Where the large head is sent, and what the run makes of it."""
    name: str
    echo: tuple               # the echo services that send it: "ipv4", "ipv4_second"
    api: str                  # the method of the provider's answers that carry it, or None
    status: int
    stdout: str
    stderr: str
    lines: list


def places(cause):
    """Where the large head is sent, when the request fails with `cause`."""
    line = "the answer's head is too large: " + cause
    return [
        Place("at the first echo service", ("ipv4",), None, 0, report(a=(0, 1, 0, 0)).decode(), "",
              [ECHO4, ECHO4_SECOND, LIST_LINE, UPDATE_LINE]),
        Place("at both echo services", ("ipv4", "ipv4_second"), None, 75, "Could not fetch IP4, quitting\n",
              no_address("IPv4", line, line), [ECHO4, ECHO4_SECOND, TRACE]),
        Place("at the listing", (), "GET", 101, "", stop(f"https://{API_HOST}{LISTING}?per_page={PER_PAGE}", cause), [ECHO4, LIST_LINE]),
        Place("at the update", (), "PATCH", 101, "", stop(f"https://{API_HOST}{UPDATE}", cause),
              [ECHO4, LIST_LINE, UPDATE_LINE]),
    ]


class HeadLimitTest(WorldCase):
    def answer_with(self, fields, echo=("ipv4", "ipv4_second"), api=("GET", "PATCH")):
        """Has the replies of the echo services `echo` and the provider's answers
        to the methods `api` take the Reply `fields` as well (their headers
        added to the reply's own); the others answer as usual."""
        for name in ("ipv4", "ipv4_second"):
            reply = text(IP4 + "\n")
            getattr(self.world, name).script(self.with_fields(reply, fields) if name in echo else reply)
        for method in ("GET", "PATCH"):
            extra = fields if method in api else {}
            self.world.api.script(lambda request, extra=extra: self.with_fields(self.cf.answer(request), extra),
                                  method=method)
        self.cf.add_zone("z1", [self.cf.record(H, "A", OLD4, id="r1")])

    @staticmethod
    def with_fields(reply, fields):
        headers = [*reply.headers, *fields.get("headers", [])]
        return dataclasses.replace(reply, **{**fields, "headers": headers})

    def assert_fails_at_each_place(self, name, fields, cause):
        for place in places(cause):
            with self.subTest(f"{name} {place.name}"):
                self.answer_with(fields, place.echo, (place.api,))
                result = self.zonekeeper(ONE_HOST)
                self.assertEqual((result.status, result.stdout.decode(), result.diagnostic()),
                                 (place.status, place.stdout, place.stderr))
                self.assertEqual([r.line for r in result.requests], place.lines)
                self.assert_no_secret(result)

    def test_a_head_over_64_kib_fails_the_request_as_a_broken_connection(self):
        for head, headers in HEADS:
            self.assert_fails_at_each_place(head, {"headers": headers}, HEAD_CAUSE)

    def test_trailers_past_64_kib_fail_the_request_as_a_large_head_does(self):
        for trailers, fields in TRAILERS:
            self.assert_fails_at_each_place(trailers, {"chunked": True, **fields}, TRAILER_CAUSE)

    def test_a_short_head_and_trailers_of_60_kb_are_read(self):
        self.answer_with({"headers": lines_of(20, 100), "chunked": True, "trailers": lines_of(580, 100)})
        self.assert_completed(self.zonekeeper(ONE_HOST), report(a=(0, 1, 0, 0)), [ECHO4, LIST_LINE, UPDATE_LINE])
        self.assertEqual(self.cf.zones["z1"][0]["content"], IP4)

    def test_a_head_of_60_kb_is_read(self):
        self.answer_with({"headers": lines_of(600, 100)})
        self.assert_completed(self.zonekeeper(ONE_HOST), report(a=(0, 1, 0, 0)), [ECHO4, LIST_LINE, UPDATE_LINE])
        self.assertEqual(self.cf.zones["z1"][0]["content"], IP4)


if __name__ == "__main__":
    unittest.main()
