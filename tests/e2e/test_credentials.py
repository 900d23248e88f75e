"""End-to-end cases of how a run authenticates (API key and e-mail, or an API
token), what it says when the provider does not know them or the token is
no string, why a provider redirect can take the credentials nowhere else,
and runs whose hosts want one IP version, which ask only that version's echo
endpoint, so that the other's failures never matter.
"""

import unittest
from typing import NamedTuple

from cases import (ECHO_LINES, EMAIL, INTERFACE, IP4, IP6_REPLY, KEY, NO_COUNTS, PER_PAGE, SECOND4, SECOND6, TOKEN, TRACE,
                   TYPICAL_CONFIG, TYPICAL_LINES, TYPICAL_REPORT, Folder, WorldCase, api, config, created, host,
                   listing_line, listing_path, no_address, no_public_address, other_address, report, tls_closed,
                   zone)
from provider import FakeProvider
from world import (API_HOST, IPV4_HOST, IPV4_SECOND_HOST, IPV6_HOST, IPV6_SECOND_HOST, json_reply, redirect,
                   text)

CREDENTIALS = ("authorization", "x-auth-key", "x-auth-email")
BEARER = [("authorization", "Bearer " + TOKEN)]
KEY_AND_EMAIL = [("x-auth-key", KEY), ("x-auth-email", EMAIL)]
H = "h.example.com"
NO_ADDRESS = "<html>no address here</html>\n"  # an echo reply that holds no address


def credentials(request):
    return [(n.lower(), v) for n, v in request.headers if n.lower() in CREDENTIALS]


class TokenTest(WorldCase):
    def test_token_takes_the_place_of_key_and_email(self):
        # (name, api-key.json, the zone's e-mail, credentials of every provider request)
        cases = [
            ("token only", {"api_token": TOKEN}, EMAIL, BEARER),
            ("key and token", {"api_key": KEY, "api_token": TOKEN}, EMAIL, BEARER),
            ("token, key no string", {"api_key": 5, "api_token": TOKEN}, EMAIL, BEARER),
            ("token, e-mail with a control byte", {"api_token": TOKEN}, "a\x01@example.com", BEARER),
            ("key only", {"api_key": KEY}, EMAIL, KEY_AND_EMAIL),
        ]
        for name, key_file, email, sent in cases:
            with self.subTest(name):
                self.add_typical_zone()
                run_config = dict(TYPICAL_CONFIG, zones=[dict(TYPICAL_CONFIG["zones"][0], email=email)])
                result = self.zonekeeper(run_config, api_key=key_file)
                self.assert_completed(result, TYPICAL_REPORT, TYPICAL_LINES)
                self.assertEqual([credentials(r) for r in result.requests], [[], []] + [sent] * 4)

    def test_a_token_that_is_no_string_stops_before_any_request(self):
        # The key beside it is not used instead: a token written wrong is a mistake to show.
        for token in (None, 5, [TOKEN]):
            with self.subTest(token=token):
                folder = Folder()
                result = self.zonekeeper(TYPICAL_CONFIG, api_key={"api_key": KEY, "api_token": token}, prepare=folder)
                self.assert_stopped(
                    result, f"zonekeeper: {folder.path}/api-key.json: api_token is not a string\n", [])

    def test_credentials_the_provider_does_not_know_stop_the_run_with_its_reason(self):
        unknown_token, unknown_key = "tok-0bad0bad", "key-0bad0bad"
        other_zones_token, malformed_token = "tok-0e1se0", "tok 0bad"
        self.cf = FakeProvider(self.world, tokens={TOKEN: None, other_zones_token: ["z9"]}, keys=[(KEY, EMAIL)])
        token = "check the token in api-key.json and its permission Zone / DNS / Edit on this zone"
        key = "check the global API key in api-key.json and the zone's e-mail in config.json"
        # (name, api-key.json, the zone's e-mail, the provider's reasons, what to check)
        cases = [
            ("unknown token", {"api_token": unknown_token}, EMAIL, '9109 "Invalid access token"', token),
            ("token for other zones", {"api_token": other_zones_token}, EMAIL, '10000 "Authentication error"', token),
            ("malformed token", {"api_token": malformed_token}, EMAIL,
             '6003 "Invalid request headers", 6111 "Invalid format for Authorization header"', token),
            ("unknown key", {"api_key": unknown_key}, EMAIL, '9103 "Unknown X-Auth-Key or X-Auth-Email"', key),
            ("known key, another e-mail", {"api_key": KEY}, "other@example.com",
             '9103 "Unknown X-Auth-Key or X-Auth-Email"', key),
        ]
        for name, key_file, email, reasons, check in cases:
            with self.subTest(name):
                self.add_typical_zone()
                result = self.zonekeeper(config(zone("z1", host(H), email=email)), api_key=key_file)
                self.assert_stopped(result,
                                    f'zonekeeper: the provider refused the listing of the zone "z1": {reasons}\n'
                                    f"  {check}\n", ECHO_LINES[:1] + [listing_line("z1")])
                for secret in (unknown_token, unknown_key, other_zones_token, malformed_token):
                    self.assertNotIn(secret.encode(), result.stdout + result.stderr)

    def test_bad_byte_in_token_stops_before_the_listing(self):
        # The key's stop is here to show that the token's has a position of its own.
        cases = [("token with a carriage return", {"api_token": TOKEN + "\r"}),
                 ("key with a line feed", {"api_key": KEY + "\n"})]
        positions = {}
        for name, key_file in cases:
            with self.subTest(name):
                result = self.zonekeeper(TYPICAL_CONFIG, api_key=key_file)
                self.assert_stopped(result, "zonekeeper: used a failed result: invalid header value\n",
                                    ECHO_LINES)
                positions[name] = [result.position()]
        self.assert_positions(positions)


class RedirectTest(WorldCase):
    def test_provider_redirects_stay_within_the_api_origin(self):
        moved = "/client/v4/moved"
        sent = {"token": BEARER, "key": KEY_AND_EMAIL}
        key_files = {"token": {"api_token": TOKEN}, "key": {"api_key": KEY}}
        listing = json_reply({"result": [], "success": True})
        self.world.service("mirror.example.net").script(listing)
        self.world.api.script(listing, method="GET", path=moved)
        # The credentials go with every provider request, so a redirect elsewhere stops the run.
        # (name, credentials, Location of the listing's answer, whether it is followed)
        cases = [
            ("token, another host", "token", "https://mirror.example.net" + moved, False),
            ("key, another host", "key", "https://mirror.example.net" + moved, False),
            ("key, another port", "key", f"https://{API_HOST}:8443" + moved, False),
            ("token, same origin", "token", moved, True),
            ("key, same origin", "key", f"https://{API_HOST}" + moved, True),
            ("key, same origin with its port", "key", f"https://{API_HOST}:443" + moved, True),
        ]
        for name, kind, location, followed in cases:
            with self.subTest(name):
                self.world.api.script(redirect(location), method="GET", path=listing_path("z1"))
                result = self.zonekeeper(config(zone("z1")), api_key=key_files[kind])
                listed = [listing_line("z1")]
                if followed:
                    self.assert_completed(result, report(), listed + [api("GET", moved)])
                else:
                    target = location if location.startswith("https:") else f"https://{API_HOST}{location}"
                    self.assert_stopped(result, "zonekeeper: request failed\n  kind: redirect off origin\n"
                                        f"  url: https://{API_HOST}{listing_path('z1')}?per_page={PER_PAGE}\n"
                                        f"  cause: the answer redirects to {target}\n", listed)
                self.assertEqual([c.target for c in result.connections], [API_HOST + ":443"] * len(result.requests))
                self.assertEqual([credentials(r) for r in result.requests], [sent[kind]] * len(result.requests))


class OneVersion(NamedTuple):
    """An echo endpoint at fault, and a run whose hosts may not need its family."""
    name: str
    fault: object              # puts the fault in place at the endpoint's Service
    endpoint: str              # which endpoint: "ipv4" or "ipv6"
    hosts: list                # the zone's hosts
    status: int
    stdout: bytes
    lines: list                # the requests of the run
    connected: list            # the hosts connected to, in order
    stderr: str = ""


class OneVersionTest(WorldCase):
    def echo_as_usual(self):
        for service, reply in ((self.world.ipv4, IP4 + "\n"), (self.world.ipv6, IP6_REPLY)):
            service.tls_fault = None
            service.script(text(reply))

    def test_a_missing_address_matters_only_to_hosts_that_need_it(self):
        def unreachable(service):
            service.tls_fault = "close"

        def no_address_given(service):
            service.script(text(NO_ADDRESS))

        def other_address_given(service):
            service.script(text("2001:db8:5:6:1:2:3:5\n"))

        wants_a, wants_aaaa = host(H), host(H, type4=False, type6=True, interface=INTERFACE)
        created4, created6 = ([listing_line("z1"), *created("z1", type, H)] for type in ("A", "AAAA"))
        ipv6 = [IPV4_HOST, IPV6_HOST]
        # A family that no host wants is not asked at all.
        ipv4_only, ipv6_only = [IPV4_HOST] + [API_HOST] * 3, [IPV6_HOST] + [API_HOST] * 3
        # A failing echo service is followed by the second of its family, which the world leaves unscripted,
        # and the trace page, which it does not serve; a family that still has no address leaves its records
        # as they are while the other's are written.
        cases = [
            OneVersion("IPv6 unreachable, a host wants AAAA", fault=unreachable, endpoint="ipv6",
                       hosts=[wants_a, wants_aaaa], status=75, stdout=report(a=(1, 0, 0, 0)),
                       lines=ECHO_LINES[:1] + [SECOND6, TRACE] + created4,
                       connected=[*ipv6, IPV6_SECOND_HOST] + [API_HOST] * 4,
                       stderr=no_public_address("IPv6", tls_closed(IPV6_HOST), left=True)),
            OneVersion("IPv6 gives no address, a host wants AAAA", fault=no_address_given, endpoint="ipv6",
                       hosts=[wants_aaaa], status=75, stdout=b"Could not fetch IP6, quitting\n",
                       lines=[ECHO_LINES[1], SECOND6, TRACE], connected=[IPV6_HOST, IPV6_SECOND_HOST, API_HOST],
                       stderr=no_public_address("IPv6", no_address("IPv6", NO_ADDRESS))),
            # This network's address, so no other service is asked.
            OneVersion("IPv6 gives another address, a host wants AAAA", fault=other_address_given, endpoint="ipv6",
                       hosts=[wants_a, wants_aaaa], status=75, stdout=report(a=(1, 0, 0, 0)),
                       lines=ECHO_LINES + created4, connected=ipv6 + [API_HOST] * 3,
                       stderr=other_address("2001:db8:5:6:1:2:3:5", INTERFACE)),
            OneVersion("IPv6 unreachable, no host wants AAAA", fault=unreachable, endpoint="ipv6", hosts=[wants_a],
                       status=0, stdout=report(a=(1, 0, 0, 0)), lines=ECHO_LINES[:1] + created4, connected=ipv4_only),
            OneVersion("IPv6 gives no address, no host wants AAAA", fault=no_address_given, endpoint="ipv6",
                       hosts=[wants_a], status=0, stdout=report(a=(1, 0, 0, 0)), lines=ECHO_LINES[:1] + created4,
                       connected=ipv4_only),
            OneVersion("IPv6 gives another address, no host wants AAAA", fault=other_address_given, endpoint="ipv6",
                       hosts=[wants_a], status=0, stdout=report(a=(1, 0, 0, 0)), lines=ECHO_LINES[:1] + created4,
                       connected=ipv4_only),
            OneVersion("IPv4 gives no address, a host wants A", fault=no_address_given, endpoint="ipv4",
                       hosts=[wants_aaaa, wants_a], status=75, stdout=report(aaaa=(1, 0, 0, 0)),
                       lines=[ECHO_LINES[0], SECOND4, TRACE, ECHO_LINES[1]] + created6,
                       connected=[IPV4_HOST, IPV4_SECOND_HOST, API_HOST, IPV6_HOST] + [API_HOST] * 3,
                       stderr=no_public_address("IPv4", no_address("IPv4", NO_ADDRESS), left=True)),
            OneVersion("IPv4 unreachable, a host wants A", fault=unreachable, endpoint="ipv4", hosts=[wants_a],
                       status=75, stdout=b"Could not fetch IP4, quitting\n", lines=[SECOND4, TRACE],
                       connected=[IPV4_HOST, IPV4_SECOND_HOST, API_HOST],
                       stderr=no_public_address("IPv4", tls_closed(IPV4_HOST))),
            OneVersion("IPv4 unreachable, no host wants A", fault=unreachable, endpoint="ipv4", hosts=[wants_aaaa],
                       status=0, stdout=report(aaaa=(1, 0, 0, 0)), lines=ECHO_LINES[1:] + created6,
                       connected=ipv6_only),
            OneVersion("IPv4 gives no address, no host wants A", fault=no_address_given, endpoint="ipv4",
                       hosts=[wants_aaaa], status=0, stdout=report(aaaa=(1, 0, 0, 0)), lines=ECHO_LINES[1:] + created6,
                       connected=ipv6_only),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.echo_as_usual()
                case.fault(getattr(self.world, case.endpoint))
                self.cf.add_zone("z1", [])
                result = self.zonekeeper(config(zone("z1", *case.hosts)))
                self.assertEqual((result.status, result.stdout.decode(), result.stderr.decode()),
                                 (case.status, case.stdout.decode(), case.stderr))
                self.assertEqual([r.line for r in result.requests], case.lines)
                self.assertEqual([c.host for c in result.connections], case.connected)

    def test_no_echo_is_asked_when_no_host_wants_an_address(self):
        self.world.ipv4.tls_fault = "close"
        self.world.ipv6.script(text("\n"))
        self.cf.add_zone("z1", [])
        result = self.zonekeeper(config(zone("z1", host(H, type4=False))))
        self.assert_completed(result, report(NO_COUNTS, NO_COUNTS), [listing_line("z1")])
        self.assertEqual([c.host for c in result.connections], [API_HOST])


if __name__ == "__main__":
    unittest.main()
