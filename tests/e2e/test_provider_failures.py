"""End-to-end cases of the provider client meeting answers it cannot use,
transport failures, redirects, header values it may not send and answers
that quote the credentials back.

Every case runs two zones: the first one's update goes through, the fault
strikes in the second zone (or at the very first provider request), so a
stop is seen to leave earlier writes in place and to send nothing after it,
and a refused write to let the run go on to the next one.
"""

import json
import re
import unittest
from typing import NamedTuple

from cases import (ECHO_LINES, EMAIL, IP4, KEY, OLD4, PER_PAGE, TOKEN, WorldCase, api, completed_status, config,
                   created, host, listing_line, listing_path, record_path, report, zone)
from provider import FakeProvider
from world import API_HOST, json_reply, redirect, text

Z1_HOST, Z2_HOST, NEW_HOST = "home.example.com", "www.example.com", "new.example.com"
LIST1, LIST2 = listing_path("z1"), listing_path("z2")
LISTING2 = LIST2 + f"?per_page={PER_PAGE}"  # as the listing request of z2 asks for it
PATCH2 = record_path("z2", "r2")
# Every host wants A alone, so only the IPv4 echo is asked.
IPV4_ECHO = ECHO_LINES[:1]
BEFORE = IPV4_ECHO + [listing_line("z1"), api("PATCH", record_path("z1", "r1"))]
UPDATED2 = BEFORE + [listing_line("z2"), api("PATCH", PATCH2)]
ALL = UPDATED2 + created("z2", "A", NEW_HOST)
FAULT_ROUTES = [("GET", LIST2), ("PATCH", PATCH2), ("POST", LIST2)]
CAUSE = "<cause>"  # a text of libcurl's, compared loosely
MIRROR = "https://mirror.example.net/client/v4/moved"
# A key that JSON text must escape, so that it shows in two forms.
QUOTED_KEY = 'key-"7a"-\\-c4'
ESCAPED_KEY = json.dumps(QUOTED_KEY)[1:-1]


class Write(NamedTuple):
    """A write to the second zone, as the line of its refusal names it."""
    method_and_type: str
    name: str
    path: str


UPDATE2, CREATE2 = Write("PATCH A", Z2_HOST, PATCH2), Write("POST A", NEW_HOST, LIST2)


def stopped(headline, kind, path, cause, *provider_errors):
    """The standard error of a stop at the request to `path`."""
    return ("zonekeeper: " + headline + "\n  kind: " + kind + "\n  url: https://" + API_HOST + path
            + "\n  cause: " + cause + "".join("\n  provider error " + e for e in provider_errors) + "\n")


def off_origin(path):
    return stopped("request failed", "redirect off origin", path, "the answer redirects to " + MIRROR)


def decode_stop(path, cause, *provider_errors):
    return stopped("could not decode the answer", "decode", path, cause, *provider_errors)


def string_result(body, shown):
    """The decoder's complaint about the "result" of `body`, a string that shows there as `shown`."""
    end = body.index(shown.encode()) + len(shown) + 1
    return f'Error("invalid type: string \\"[redacted]\\", expected a sequence", line: 1, column: {end})'


# What a refused listing says to check, by the provider's code.
CHECK_TOKEN = "check the token in api-key.json and its permission Zone / DNS / Edit on this zone"
CHECK_KEY = "check the global API key in api-key.json and the zone's e-mail in config.json"
CHECK_ZONE_ID = "check the zone's id in config.json against its Zone ID in the provider's dashboard"


def listing_refused(zone_id, reasons, check=None):
    """The standard error of a stop at a listing that the provider refused for `reasons`."""
    return (f'zonekeeper: the provider refused the listing of the zone "{zone_id}": {reasons}\n'
            + (f"  {check}\n" if check else ""))


def failed(description):
    return "zonekeeper: used a failed result: " + description + "\n"


def refused(write, reasons):
    """The line of a refused `write`."""
    return f'zonekeeper: the provider refused {write.method_and_type} "{write.name}": {reasons}\n'


def no_verdict(write, status):
    return refused(write, f"the answer from https://{API_HOST}{write.path} holds no verdict (HTTP status {status})")


def unreadable(write, cause):
    return refused(write, f"the answer from https://{API_HOST}{write.path} could not be read: {cause}")


def refusal(message, code=6003):
    return {"result": None, "success": False, "errors": [{"code": code, "message": message}], "messages": []}


AUTH_ERROR = b'{"success":false,"errors":[{"code":10000,"message":"Authentication error"}],"result":null}'
CHAINED_ERROR = (b'{"success":false,"errors":[{"code":1004,"message":"DNS Validation Error","error_chain":'
                 b'[{"code":9021,"message":"TTL must be between 60 and 86400 seconds, or 1 for Automatic."}]},'
                 b'{"code":7003,"message":"Could not route"}],"result":null}')
KEY_ERROR = json.dumps(refusal("Invalid request headers: X-Auth-Key " + KEY)).encode()
KEY_RESULT = json.dumps({"success": True, "result": KEY}).encode()
QUOTED_RESULT = json.dumps({"success": True, "result": QUOTED_KEY}).encode()


class Failure(NamedTuple):
    """One case: what goes wrong, and what the run must do then."""
    name: str
    lines: list                # the requests the world sees, in order
    fault: tuple = None        # (method, path, replies...) scripted for the provider; None: none
    key_file: dict = None      # api-key.json; None: the usual key
    email: str = None          # the second zone's e-mail; None: the usual one
    stop: str = None           # the step the run stops at, whose position is its own; None: the run completes
    report: bytes = b""        # standard output of a run that completes
    stderr: str = ""           # the whole of standard error; CAUSE stands for a text of libcurl's


def z2_record():
    return FakeProvider.record(Z2_HOST, "A", OLD4, id="r2")


class ProviderFailureTest(WorldCase):
    def setUp(self):
        super().setUp()
        self.reset_world()

    def reset_world(self, keys=()):
        """The two zones as they were, with no fault scripted; the provider also
        takes the (key, e-mail) pairs `keys`."""
        for method, path in FAULT_ROUTES:
            self.world.api.script(method=method, path=path)
        self.cf = self.fresh_provider(keys)
        self.cf.add_zone("z1", [FakeProvider.record(Z1_HOST, "A", OLD4, id="r1")])
        self.cf.add_zone("z2", [z2_record()])

    def provider(self, request):
        """The provider's own answer, for a route that a case has scripted."""
        return self.cf.answer(request)

    def assert_stderr(self, result, want):
        pattern = re.escape(want).replace(re.escape(CAUSE), "[^\n]+")
        self.assertRegex(result.diagnostic(), "^" + pattern + "$")

    def test_each_failure_stops_the_run_at_its_own_step_or_is_counted(self):
        moved = f"https://{API_HOST}{{}}?moved"
        listed = BEFORE + [listing_line("z2")]
        cases = [
            Failure("listing an HTML page", fault=("GET", LIST2, text("<html>Forbidden</html>\n", status=403)),
                    lines=listed, stop="listing decode",
                    stderr=decode_stop(LISTING2, 'Error("expected value", line: 1, column: 1)')),
            Failure("listing a JSON error object", fault=("GET", LIST2, json_reply(AUTH_ERROR, status=403)),
                    lines=listed, stop="listing refused",
                    stderr=listing_refused("z2", '10000 "Authentication error"', CHECK_TOKEN)),
            Failure("listing a JSON error object with an error chain",
                    fault=("GET", LIST2, json_reply(CHAINED_ERROR, status=400)), lines=listed, stop="listing refused",
                    stderr=listing_refused("z2", '1004 "DNS Validation Error", 9021 "TTL must be between 60 and 86400 '
                                                 'seconds, or 1 for Automatic.", 7003 "Could not route"',
                                           CHECK_ZONE_ID)),
            Failure("listing with an e-mail the provider does not know", email="other@example.com", lines=listed,
                    stop="listing refused",
                    stderr=listing_refused("z2", '9103 "Unknown X-Auth-Key or X-Auth-Email"', CHECK_KEY)),
            Failure("listing with success false and a good result",
                    fault=("GET", LIST2, json_reply({"success": False, "result": [z2_record()]})), lines=listed,
                    stop="listing refused", stderr=listing_refused("z2", "HTTP status 200")),
            Failure("listing cut short in the body",
                    fault=("GET", LIST2, json_reply({"success": True, "result": []}, drop="in_body")), lines=listed,
                    stop="listing body",
                    stderr=stopped("could not read the answer's body", "answer cut short", LISTING2, CAUSE)),
            Failure("listing dropped before the head", fault=("GET", LIST2, text("", drop="before_head")),
                    lines=listed, stop="listing send",
                    stderr=stopped("request failed", "empty answer", LISTING2, CAUSE)),
            Failure("listing redirected to another host", fault=("GET", LIST2, redirect(MIRROR)), lines=listed,
                    stop="listing send", stderr=off_origin(LISTING2)),
            Failure("update redirected with 307 to another host",
                    fault=("PATCH", PATCH2, redirect(MIRROR, status=307)), lines=UPDATED2, stop="update send",
                    stderr=off_origin(PATCH2)),
            Failure("update answered with success false",
                    fault=("PATCH", PATCH2, json_reply({"success": False}, status=400)), lines=ALL,
                    report=report(a=(1, 1, 0, 1)), stderr=refused(UPDATE2, "HTTP status 400")),
            Failure("update answered with success \"true\"", fault=("PATCH", PATCH2, json_reply({"success": "true"})),
                    lines=ALL, report=report(a=(1, 1, 0, 1)), stderr=no_verdict(UPDATE2, 200)),
            Failure("update answered with HTML", fault=("PATCH", PATCH2, text("<html>denied</html>", status=403)),
                    lines=ALL, report=report(a=(1, 1, 0, 1)), stderr=no_verdict(UPDATE2, 403)),
            Failure("creation answered without success", fault=("POST", LIST2, json_reply({"result": {}})), lines=ALL,
                    report=report(a=(0, 2, 0, 1)), stderr=no_verdict(CREATE2, 200)),
            Failure("creation answered with an array", fault=("POST", LIST2, json_reply([{"success": True}])),
                    lines=ALL, report=report(a=(0, 2, 0, 1)), stderr=no_verdict(CREATE2, 200)),
            Failure("creation cut short in the body",
                    fault=("POST", LIST2, json_reply({"success": True}, drop="in_body")), lines=ALL,
                    report=report(a=(0, 2, 0, 1)), stderr=unreadable(CREATE2, "answer cut short: " + CAUSE)),
            # A redirect that would turn the write into a GET is not followed, though the
            # URL it names would take the write.
            *(Failure(f"update answered with {status}",
                      fault=("PATCH", PATCH2, redirect(moved.format(PATCH2), status), self.provider), lines=ALL,
                      report=report(a=(1, 1, 0, 1)), stderr=no_verdict(UPDATE2, status))
              for status in (301, 302, 303)),
            Failure("creation answered with 303", fault=("POST", LIST2, redirect(moved.format(LIST2), 303),
                                                         self.provider),
                    lines=ALL, report=report(a=(0, 2, 0, 1)), stderr=no_verdict(CREATE2, 303)),
            Failure("update answered with 307", fault=("PATCH", PATCH2, redirect(moved.format(PATCH2), 307),
                                                       self.provider),
                    lines=UPDATED2 + [api("PATCH", PATCH2 + "?moved")] + created("z2", "A", NEW_HOST),
                    report=report(a=(1, 2, 0, 0))),
            Failure("creation answered with 308", fault=("POST", LIST2, redirect(moved.format(LIST2), 308),
                                                         self.provider),
                    lines=ALL + [api("POST", LIST2 + "?moved")], report=report(a=(1, 2, 0, 0))),
            # What went wrong after a redirect is put down to the URL it led to.
            Failure("update answered with 307, then with HTML where it led",
                    fault=("PATCH", PATCH2, redirect(moved.format(PATCH2), 307), text("<html>gone</html>", status=404)),
                    lines=UPDATED2 + [api("PATCH", PATCH2 + "?moved")] + created("z2", "A", NEW_HOST),
                    report=report(a=(1, 1, 0, 1)),
                    stderr=refused(UPDATE2, f"the answer from {moved.format(PATCH2)} holds no verdict (HTTP status 404)")),
            Failure("creation answered with 308, then cut short where it led",
                    fault=("POST", LIST2, redirect(moved.format(LIST2), 308), json_reply({"success": True}, drop="in_body")),
                    lines=ALL + [api("POST", LIST2 + "?moved")], report=report(a=(0, 2, 0, 1)),
                    stderr=refused(CREATE2, f"the answer from {moved.format(LIST2)} could not be read: "
                                            "answer cut short: " + CAUSE)),
            Failure("creation answered with 307, then refused",
                    fault=("POST", LIST2, redirect(moved.format(LIST2), 307),
                           json_reply(refusal("Busy", 971), status=400)),
                    lines=ALL + [api("POST", LIST2 + "?moved")], report=report(a=(0, 2, 0, 1)),
                    stderr=refused(CREATE2, '971 "Busy"')),
            # The provider quotes a credential back; no output may show it.
            Failure("listing quoting the key in its reasons", fault=("GET", LIST2, json_reply(KEY_ERROR, status=400)),
                    lines=listed, stop="listing refused",
                    stderr=listing_refused("z2", '6003 "Invalid request headers: X-Auth-Key [redacted]"',
                                           CHECK_TOKEN)),
            Failure("listing whose result is the key", fault=("GET", LIST2, json_reply(KEY_RESULT)), lines=listed,
                    stop="listing decode", stderr=decode_stop(LISTING2, string_result(KEY_RESULT, KEY))),
            Failure("listing whose result is a key that JSON escapes", fault=("GET", LIST2, json_reply(QUOTED_RESULT)),
                    key_file={"api_key": QUOTED_KEY}, lines=listed, stop="listing decode",
                    stderr=decode_stop(LISTING2, string_result(QUOTED_RESULT, ESCAPED_KEY))),
            Failure("update refused, quoting the token",
                    fault=("PATCH", PATCH2,
                           json_reply(refusal("Invalid request headers: Bearer " + TOKEN), status=400)),
                    key_file={"api_token": TOKEN}, lines=ALL, report=report(a=(1, 1, 0, 1)),
                    stderr=refused(UPDATE2, '6003 "Invalid request headers: Bearer [redacted]"')),
            Failure("creation refused, quoting a key that JSON escapes",
                    fault=("POST", LIST2,
                           json_reply(refusal(f"Invalid request headers: X-Auth-Key {QUOTED_KEY}"), status=400)),
                    key_file={"api_key": QUOTED_KEY}, lines=ALL, report=report(a=(0, 2, 0, 1)),
                    stderr=refused(CREATE2, '6003 "Invalid request headers: X-Auth-Key [redacted]"')),
            Failure("key with a line feed", key_file={"api_key": KEY + "\n"}, lines=IPV4_ECHO, stop="key",
                    stderr=failed("invalid header value")),
            Failure("e-mail with a control byte", email="admin\x01@example.com", lines=BEFORE, stop="e-mail",
                    stderr=failed("invalid header value")),
        ]
        positions = {}
        for case in cases:
            with self.subTest(case.name):
                self.reset_world(keys=[(QUOTED_KEY, EMAIL)])
                if case.fault:
                    method, path, *replies = case.fault
                    self.world.api.script(*replies, method=method, path=path)
                second = zone("z2", host(Z2_HOST), host(NEW_HOST), **({"email": case.email} if case.email else {}))
                result = self.zonekeeper(config(zone("z1", host(Z1_HOST)), second), api_key=case.key_file)
                self.assertEqual([r.line for r in result.requests], case.lines)
                for secret in (QUOTED_KEY, ESCAPED_KEY):
                    self.assertNotIn(secret.encode(), result.stdout + result.stderr)
                self.assert_no_secret(result)
                # A redirect that is followed repeats the method and the body.
                for before, after in zip(result.requests, result.requests[1:]):
                    if after.target.endswith("?moved"):
                        self.assertEqual((after.method, after.body), (before.method, before.body))
                first_written = api("PATCH", record_path("z1", "r1")) in case.lines
                self.assertEqual(self.cf.zones["z1"][0]["content"], IP4 if first_written else OLD4)
                if case.stop:
                    self.assertEqual((result.status, result.stdout), (101, b""))
                    positions.setdefault(case.stop, []).append(result.position())
                else:
                    self.assertEqual((result.status, result.stdout.decode()),
                                     (completed_status(case.report), case.report.decode()))
                self.assert_stderr(result, case.stderr)
        self.assert_positions(positions)

    def test_a_listing_the_provider_refuses_after_a_write_leads_with_its_reason(self):
        """The provider's own answers where the first zone goes through; the
        credentials it does not know at all are test_credentials' cases."""
        # (name, the token's zones, the second zone's id, its reasons, what to check)
        cases = [
            ("a token without the second zone", ["z1"], "z2", '10000 "Authentication error"', CHECK_TOKEN),
            ("a zone id the provider does not know", None, "z9",
             f'7003 "Could not route to {listing_path("z9")}, perhaps your object identifier is invalid?"',
             CHECK_ZONE_ID),
        ]
        positions = set()
        for name, token_zones, second_id, reasons, check in cases:
            with self.subTest(name):
                self.cf = FakeProvider(self.world, tokens={TOKEN: token_zones}, keys=[(KEY, EMAIL)])
                self.cf.add_zone("z1", [FakeProvider.record(Z1_HOST, "A", OLD4, id="r1")])
                self.cf.add_zone("z2", [z2_record()])
                result = self.zonekeeper(config(zone("z1", host(Z1_HOST)), zone(second_id, host(Z2_HOST))),
                                         api_key={"api_token": TOKEN})
                self.assert_stopped(result, listing_refused(second_id, reasons, check),
                                    BEFORE + [listing_line(second_id)])
                self.assertEqual(self.cf.zones["z1"][0]["content"], IP4)
                positions.add(result.position())
        self.assertEqual(len(positions), 1, positions)

    def test_header_values_go_out_as_their_bytes(self):
        key, email = " " + KEY + "\t", "zo\u00eb@example.com"
        # The provider, like the world, reads header values without the blanks around them.
        self.reset_world(keys=[(KEY, email)])
        result = self.zonekeeper(config(zone("z1", host(Z1_HOST), email=email)), api_key={"api_key": key})
        self.assert_completed(result, report(a=(0, 1, 0, 0)), IPV4_ECHO + [
            listing_line("z1"), api("PATCH", record_path("z1", "r1"))])
        for request in result.requests[1:]:
            self.assertIn(b"\r\nx-auth-key: " + key.encode() + b"\r\n", request.head)
            self.assertIn(b"\r\nx-auth-email: zo\xc3\xab@example.com\r\n", request.head)


if __name__ == "__main__":
    unittest.main()
