"""End-to-end tests of the exit status as a monitor reads it: 0 for a run
with nothing refused, 1 for one whose report counts an error, and 75 where
Cloudflare asks to try later, a rate limit (429) or a failure of its own
(500 to 599), at the listing or at a write; and of the priority that each
line of standard error carries where it is the journal's stream.
"""

import json
import os
import tempfile
import time
import unittest

from cases import (ECHO4, IP4, OLD4, WorldCase, api, config, created, host, listing_line, listing_path, record_path,
                   report, zone)
from test_loading import FullPipe
from world import API_HOST, Request, json_reply, text

H, G = "h.example.com", "g.example.com"
WAIT = "971 \"Please wait and consider throttling your request speed\""


class StatusCase(WorldCase):
    def assert_status(self, result, status, want_report, want_stderr, want_lines):
        self.assertEqual((result.status, result.stdout.decode(), result.diagnostic()),
                         (status, want_report.decode() if want_report else "", want_stderr))
        self.assertEqual([r.line for r in result.requests], want_lines)
        self.assert_no_secret(result)


class CompletedRunTest(StatusCase):
    def test_a_report_that_counts_an_error_ends_with_status_1(self):
        refused = ('zonekeeper: the provider refused PATCH A "h.example.com": 81057 "Record already exists."\n')
        stale = ('zonekeeper: the A record "h2" of "h.example.com" holds "192.0.2.1", a stale address: another A '
                 'record of the name holds the current one, so the old one can be deleted at the provider\n')
        listed = listing_line("z1")
        # (name, the zone's records, refused (name, type), arguments, status, report, stderr, requests)
        cases = [
            ("nothing refused", [self.cf.record(H, "A", OLD4, id="h1")], None, (), 0, report(a=(0, 1, 0, 0)), "",
             [ECHO4, listed, api("PATCH", record_path("z1", "h1"))]),
            ("an update refused", [self.cf.record(H, "A", OLD4, id="h1")], (H, "A"), (), 1, report(a=(0, 0, 0, 1)),
             refused, [ECHO4, listed, api("PATCH", record_path("z1", "h1"))]),
            ("a stale duplicate left", [self.cf.record(H, "A", IP4, id="h1"), self.cf.record(H, "A", OLD4, id="h2")],
             None, (), 1, report(a=(0, 0, 1, 1)), stale, [ECHO4, listed]),
            ("a dry run with a stale duplicate",
             [self.cf.record(H, "A", IP4, id="h1"), self.cf.record(H, "A", OLD4, id="h2")], None, ("--dry-run",),
             1, report(a=(0, 0, 1, 1)), stale, [ECHO4, listed]),
            ("a dry run of a write", [self.cf.record(H, "A", OLD4, id="h1")], (H, "A"), ("--dry-run",), 0,
             b"would update A h.example.com 192.0.2.1 -> 198.51.100.7\n" + report(a=(0, 1, 0, 0)), "",
             [ECHO4, listed]),
        ]
        for name, records, refused_write, args, status, want_report, stderr, lines in cases:
            with self.subTest(name):
                self.cf = self.fresh_provider()
                self.cf.add_zone("z1", records)
                if refused_write:
                    self.cf.refuse(*refused_write)
                result = self.zonekeeper(config(zone("z1", host(H))), args=args)
                self.assert_status(result, status, want_report, stderr, lines)


class LaterTest(StatusCase):
    def two_zones(self):
        self.cf.add_zone("z1", [self.cf.record(H, "A", OLD4, id="h1")])
        self.cf.add_zone("z2", [])
        return config(zone("z1", host(H), host(G)), zone("z2", host("z.example.com")))

    def test_a_listing_answered_later_stops_before_any_write(self):
        cases = [
            ("the rate limit", None, "HTTP status 429: " + WAIT + "; retry after 300 s"),
            ("an edge's page", text("<html><title>502 Bad Gateway</title></html>", status=502), "HTTP status 502"),
            ("a failure with reasons",
             json_reply({"success": False, "errors": [{"code": 10001, "message": "service unavailable"}]},
                        status=503, headers=[("Retry-After", "30")]),
             'HTTP status 503: 10001 "service unavailable"; retry after 30 s'),
        ]
        for name, reply, said in cases:
            with self.subTest(name):
                self.cf = self.fresh_provider()
                configured = self.two_zones()
                if reply is None:
                    self.cf.rate_limit = 0
                else:
                    self.world.api.script(reply, method="GET", path=listing_path("z1"))
                result = self.zonekeeper(configured)
                self.assert_status(result, 75, None,
                                   f'zonekeeper: the listing of the zone "z1" was answered with {said}\n',
                                   [ECHO4, listing_line("z1")])

    def test_after_a_write_answered_429_nothing_more_is_sent(self):
        self.cf.rate_limit = 2  # the listing and the first write
        self.cf.refuse(H, "A", json_reply({"success": True}, status=429, headers=[("Retry-After", "300")]))
        result = self.zonekeeper(self.two_zones(), args=("--verbose",))
        lines = ("refused update A h.example.com 192.0.2.1 -> 198.51.100.7\n"
                 "withheld create A g.example.com 198.51.100.7\n").encode()
        self.assert_status(result, 75, lines + report(a=(0, 0, 0, 2)),
                           'zonekeeper: the provider refused PATCH A "h.example.com": HTTP status 429; retry after '
                           '300 s; nothing more is sent in this run\n',
                           [ECHO4, listing_line("z1"), api("PATCH", record_path("z1", "h1"))])

    def test_a_write_the_provider_failed_is_refused_and_the_run_goes_on(self):
        self.cf.refuse(H, "A", json_reply({"success": True, "result": {}}, status=503))
        result = self.zonekeeper(self.two_zones())
        self.assert_status(result, 75, report(a=(2, 0, 0, 1)),
                           'zonekeeper: the provider refused PATCH A "h.example.com": HTTP status 503\n',
                           [ECHO4, listing_line("z1"), api("PATCH", record_path("z1", "h1")),
                            *created("z1", "A", G), listing_line("z2"), *created("z2", "A", "z.example.com")])

    def test_the_rate_limit_of_the_fake_is_the_real_answer(self):
        self.cf.rate_limit = 0
        reply = self.cf.answer(Request(API_HOST, "GET", listing_path("z1"), "HTTP/1.1", [], b"", b""))
        self.assertEqual((reply.status, json.loads(reply.body)), (429, {
            "result": None, "success": False, "messages": [],
            "errors": [{"code": 971, "message": "Please wait and consider throttling your request speed"}]}))
        self.assertEqual([(n, v) for n, v in reply.headers if n != "Content-Type"],
                         [("Retry-After", "300"), ("Ratelimit", '"default";r=0;t=300'),
                          ("Ratelimit-Policy", '"default";q=1200;w=300')])


class FullStandardError(FullPipe):
    """A full pipe as the world's runner takes a standard error: a file whose
    whole content, after the run, is all the pipe gave its reader."""

    def fileno(self):
        return self.write_end

    def seek(self, offset):
        pass

    def read(self):
        if self._reader is None:  # nothing was read while the run lasted
            self.read_when(lambda: None)
        return self.close()


class FullStandardErrorTest(StatusCase):
    """Standard error a non-blocking pipe already full when the run starts,
    as a caller that shares its own with the run may leave it."""

    def refused_twice(self):
        self.cf.add_zone("z1", [self.cf.record(H, "A", OLD4, id="h1"), self.cf.record(G, "A", OLD4, id="g1")])
        for name in (H, G):
            self.cf.refuse(name, "A")
        return config(zone("z1", host(H), host(G)))

    def refused(self, name):
        return f'zonekeeper: the provider refused PATCH A "{name}": 81057 "Record already exists."\n'

    def test_a_full_standard_error_is_waited_for(self):
        configured = self.refused_twice()
        pipe = FullStandardError()
        pipe.read_when(self.a_second_after_the_first_write)
        result = self.zonekeeper(configured, stderr=pipe)
        self.assert_status(result, 1, report(a=(0, 0, 0, 2)),
                           "f" * len(pipe.filler) + self.refused(H) + self.refused(G),
                           [ECHO4, listing_line("z1"), api("PATCH", record_path("z1", "h1")),
                            api("PATCH", record_path("z1", "g1"))])

    def test_a_standard_error_full_for_ten_seconds_is_given_up_and_the_run_goes_on(self):
        configured = self.refused_twice()
        pipe = FullStandardError()
        result = self.zonekeeper(configured, stderr=pipe)
        self.assert_status(result, 1, report(a=(0, 0, 0, 2)), "f" * len(pipe.filler),
                           [ECHO4, listing_line("z1"), api("PATCH", record_path("z1", "h1")),
                            api("PATCH", record_path("z1", "g1"))])

    def a_second_after_the_first_write(self):
        deadline = time.monotonic() + 60
        while not any(r.method == "PATCH" for r in self.world.requests) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(1)


class JournalTest(StatusCase):
    def test_each_line_of_standard_error_carries_its_priority_only_in_the_journal(self):
        refused = 'zonekeeper: the provider refused PATCH A "h.example.com": 81057 "Record already exists."'
        stale = ('zonekeeper: the A record "g2" of "g.example.com" holds "192.0.2.1", a stale address: another A '
                 'record of the name holds the current one, so the old one can be deleted at the provider')
        listed = [ECHO4, listing_line("z1")]
        # (name, api-key.json, the listing's reply or None for the provider's own, status,
        #  standard output, the lines of standard error with their priorities, requests)
        scenarios = [
            ("a refused write and a stale duplicate", None, None, 1, report(a=(0, 0, 1, 2)),
             [(4, refused), (5, stale)], listed + [api("PATCH", record_path("z1", "h1"))]),
            ("a stop of two lines", {"api_token": "tok-00000000"}, None, 101, b"",
             [(3, 'zonekeeper: the provider refused the listing of the zone "z1": 9109 "Invalid access token"'),
              (3, "  check the token in api-key.json and its permission Zone / DNS / Edit on this zone")], listed),
            ("a stop for now", None, text("<html>503</html>", status=503), 75, b"",
             [(4, 'zonekeeper: the listing of the zone "z1" was answered with HTTP status 503')], listed),
        ]
        # (name, what JOURNAL_STREAM names: "file", "other" or None for nothing, whether stderr is the
        #  file, whether the lines are marked)
        streams = [
            ("the journal's stream", "file", True, True),
            ("another stream named", "other", True, False),
            ("a file not named", None, True, False),
            ("a pipe, the file named", "file", False, False),
        ]
        for scenario, key_file, reply, status, stdout, lines, requests in scenarios:
            for stream, named, to_file, marked in streams:
                with self.subTest(scenario=scenario, stream=stream), tempfile.TemporaryFile() as f:
                    self.cf = self.fresh_provider()
                    self.cf.add_zone("z1", [self.cf.record(H, "A", OLD4, id="h1"), self.cf.record(G, "A", IP4, id="g1"),
                                            self.cf.record(G, "A", OLD4, id="g2")])
                    self.cf.refuse(H, "A")
                    self.world.api.script(*([reply] if reply else []), method="GET", path=listing_path("z1"))
                    at = os.fstat(f.fileno())
                    journal = {"file": f"{at.st_dev}:{at.st_ino}", "other": f"{at.st_dev}:{at.st_ino + 1}",
                               None: None}[named]
                    result = self.zonekeeper(config(zone("z1", host(H), host(G))), api_key=key_file,
                                             env={"JOURNAL_STREAM": journal}, stderr=f if to_file else None)
                    want = "".join((f"<{priority}>" if marked else "") + line + "\n" for priority, line in lines)
                    self.assert_status(result, status, stdout, want, requests)
                    self.assertEqual(result.position() is not None, status == 101)


if __name__ == "__main__":
    unittest.main()
