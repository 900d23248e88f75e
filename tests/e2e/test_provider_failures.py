"""End-to-end cases of the provider client meeting answers it cannot use,
transport failures and header values it may not send.

Every case runs two zones: the first one's update goes through, the fault
strikes in the second zone (or at the very first provider request), so a
stop is seen to leave earlier writes in place and to send nothing after it.
"""

import re
import unittest

from cases import (ECHO_LINES, IP4, KEY, OLD4, WorldCase, api, config, host, listing_path,
                   record_path, report, zone)
from provider import FakeProvider
from world import API_HOST, json_reply, text

Z1_HOST, Z2_HOST, NEW_HOST = "home.example.com", "www.example.com", "new.example.com"
LIST1, LIST2 = listing_path("z1"), listing_path("z2")
PATCH2 = record_path("z2", "r2")
BEFORE = ECHO_LINES + [api("GET", LIST1), api("PATCH", record_path("z1", "r1"))]
ALL = BEFORE + [api("GET", LIST2), api("PATCH", PATCH2), api("POST", LIST2)]
FAULT_ROUTES = [("GET", LIST2), ("PATCH", PATCH2), ("POST", LIST2)]
CAUSE = "<cause>"  # a text of libcurl's, compared loosely


def decode_stop(path, cause, *provider_errors):
    return ("could not decode the answer\n  kind: decode\n  url: https://" + API_HOST + path
            + "\n  cause: " + cause + "".join("\n  provider error " + e for e in provider_errors))


def null_result(body):
    """The decoder's complaint about the null "result" of `body`."""
    return f'Error("invalid type: null, expected a sequence", line: 1, column: {body.index(b"null") + 4})'


def failed(description):
    return "used a failed result: " + description


AUTH_ERROR = b'{"success":false,"errors":[{"code":10000,"message":"Authentication error"}],"result":null}'
CHAINED_ERROR = (b'{"success":false,"errors":[{"code":1004,"message":"DNS Validation Error","error_chain":'
                 b'[{"code":9021,"message":"TTL must be between 60 and 86400 seconds, or 1 for Automatic."}]},'
                 b'{"code":7003,"message":"Could not route"}],"result":null}')
# What the provider answers a request whose key and e-mail it does not know.
UNKNOWN_KEY = (b'{"result":null,"success":false,"errors":[{"code":9103,'
               b'"message":"Unknown X-Auth-Key or X-Auth-Email"}],"messages":[]}')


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

    def assert_diagnostic(self, result, want):
        pattern = re.escape("zonekeeper: <at>: " + want + "\n").replace(re.escape(CAUSE), "[^\n]+")
        self.assertRegex(result.diagnostic(), "^" + pattern + "$")

    def test_each_failure_stops_the_run_at_its_own_step_or_is_counted(self):
        # (name, (method, path, reply) or None, api-key.json's key, z2's e-mail, requests, then one of:
        #  (the report, standard error) for a completed run, or (step, message) for a stop)
        cases = [
            ("listing an HTML page", ("GET", LIST2, text("<html>Bad Gateway</html>\n", status=502)), KEY, None,
             BEFORE + [api("GET", LIST2)],
             ("listing body", decode_stop(LIST2, 'Error("expected value", line: 1, column: 1)'))),
            ("listing a JSON error object", ("GET", LIST2, json_reply(AUTH_ERROR, status=403)), KEY, None,
             BEFORE + [api("GET", LIST2)],
             ("listing body", decode_stop(LIST2, 'Error("invalid type: null, expected a sequence", line: 1, '
                                                 'column: 89)', '10000: "Authentication error"'))),
            ("listing a JSON error object with an error chain", ("GET", LIST2, json_reply(CHAINED_ERROR, status=400)),
             KEY, None, BEFORE + [api("GET", LIST2)],
             ("listing body", decode_stop(LIST2, null_result(CHAINED_ERROR), '1004: "DNS Validation Error"',
                                          '9021: "TTL must be between 60 and 86400 seconds, or 1 for Automatic."',
                                          '7003: "Could not route"'))),
            ("listing with an e-mail the provider does not know", None, KEY, "other@example.com",
             BEFORE + [api("GET", LIST2)],
             ("listing body", decode_stop(LIST2, null_result(UNKNOWN_KEY),
                                          '9103: "Unknown X-Auth-Key or X-Auth-Email"'))),
            ("listing with success false and a good result",
             ("GET", LIST2, json_reply({"success": False, "result": [z2_record()]})), KEY, None,
             BEFORE + [api("GET", LIST2)],
             ("listing refused", "the listing failed\n  kind: refused\n  url: https://" + API_HOST + LIST2
              + '\n  cause: "success" is false')),
            ("listing cut short in the body", ("GET", LIST2, json_reply({"success": True, "result": []},
                                                                        drop="in_body")), KEY, None,
             BEFORE + [api("GET", LIST2)],
             ("listing body", "could not read the answer's body\n  kind: answer cut short\n  url: https://"
              + API_HOST + LIST2 + "\n  cause: " + CAUSE)),
            ("listing dropped before the head", ("GET", LIST2, text("", drop="before_head")), KEY, None,
             BEFORE + [api("GET", LIST2)],
             ("listing send", "request failed\n  kind: empty answer\n  url: https://" + API_HOST + LIST2
              + "\n  cause: " + CAUSE)),
            ("update answered with success false", ("PATCH", PATCH2, json_reply({"success": False}, status=400)),
             KEY, None, ALL, (report(a=(1, 1, 0, 1)),
                              'zonekeeper: the provider refused PATCH A "www.example.com": HTTP status 400\n')),
            ("update answered with success \"true\"", ("PATCH", PATCH2, json_reply({"success": "true"})), KEY,
             None, ALL[:-1], ("update verdict", "a required value is missing")),
            ("update answered with HTML", ("PATCH", PATCH2, text("<html>busy</html>", status=502)), KEY, None,
             ALL[:-1], ("update body", failed('error decoding the response body: '
                                             'Error("expected value", line: 1, column: 1)'))),
            ("creation answered without success", ("POST", LIST2, json_reply({"result": {}})), KEY, None, ALL,
             ("create verdict", "a required value is missing")),
            ("creation answered with an array", ("POST", LIST2, json_reply([{"success": True}])), KEY, None, ALL,
             ("create verdict", "a required value is missing")),
            ("creation cut short in the body", ("POST", LIST2, json_reply({"success": True}, drop="in_body")),
             KEY, None, ALL, ("create body", failed("answer cut short: " + CAUSE))),
            ("key with a line feed", None, KEY + "\n", None, ECHO_LINES,
             ("key", failed("invalid header value"))),
            ("e-mail with a control byte", None, KEY, "admin\x01@example.com", BEFORE,
             ("e-mail", failed("invalid header value"))),
        ]
        positions = {}
        for name, fault, key, email, lines, outcome in cases:
            with self.subTest(name):
                self.reset_world()
                if fault:
                    method, path, reply = fault
                    self.world.api.script(reply, method=method, path=path)
                second = zone("z2", host(Z2_HOST), host(NEW_HOST), **({"email": email} if email else {}))
                result = self.zonekeeper(config(zone("z1", host(Z1_HOST)), second), api_key={"api_key": key})
                if isinstance(outcome[0], bytes):
                    want_report, want_stderr = outcome
                    self.assert_completed(result, want_report, lines, want_stderr)
                    continue
                step, message = outcome
                self.assertEqual((result.status, result.stdout), (101, b""))
                self.assert_diagnostic(result, message)
                self.assertEqual([r.line for r in result.requests], lines)
                self.assert_no_secret(result)
                first_written = api("PATCH", record_path("z1", "r1")) in lines
                self.assertEqual(self.cf.zones["z1"][0]["content"], IP4 if first_written else OLD4)
                positions.setdefault(step, []).append(result.position())
        self.assert_positions(positions)

    def test_header_values_go_out_as_their_bytes(self):
        key, email = " " + KEY + "\t", "zo\u00eb@example.com"
        # The provider, like the world, reads header values without the blanks around them.
        self.reset_world(keys=[(KEY, email)])
        result = self.zonekeeper(config(zone("z1", host(Z1_HOST), email=email)), api_key={"api_key": key})
        self.assert_completed(result, report(a=(0, 1, 0, 0)), ECHO_LINES + [
            api("GET", LIST1), api("PATCH", record_path("z1", "r1"))])
        for request in result.requests[2:]:
            self.assertIn(b"\r\nx-auth-key: " + key.encode() + b"\r\n", request.head)
            self.assertIn(b"\r\nx-auth-email: zo\xc3\xab@example.com\r\n", request.head)


if __name__ == "__main__":
    unittest.main()
