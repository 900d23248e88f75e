"""End-to-end cases of the command line: what each option prints and which
requests it lets a start make (none for --help, --version and --check, no
write for --dry-run), that --check and --dry-run stop as a run stops, and
that a command line that cannot be used stops before anything is read or
asked, whatever it resembles.
"""

import copy
import unittest

from cases import (ECHO4, ECHO_LINES, IP4, KEY, OLD4, PREFIX, SECOND4, TOKEN, TRACE, TYPICAL_CONFIG, TYPICAL_HOST,
                   TYPICAL_LINES, TYPICAL_REPORT, USER_AGENT, ZONE_ID, Folder, WorldCase, api, config, created, host,
                   listing_line, look_up_line, no_address, no_public_address, record_path, report, zone)
from world import text

VERSION = USER_AGENT.replace("/", " ") + "\n"
USAGE = """\
usage: zonekeeper [-C DIR] [--dry-run] [-v | --verbose | -q | --quiet]
       zonekeeper [-C DIR] --check
       zonekeeper --help
       zonekeeper --version

Keeps the A and AAAA records of Cloudflare zones in step with this network's
public IPv4 address and IPv6 prefix. Without an option, makes one update run.

  -C DIR, --directory DIR
                 read the two files from DIR instead of the working directory
  --dry-run      do all that a run does but write: print each record that a run
                 would create or update, then the report
  -v, --verbose  before the report, print a line for each record looked at
  -q, --quiet    print only the records written, refused, withheld or left
                 stale, then the report; nothing when every record is current
  --check        load the two files, print each zone's name and number of
                 hosts, warn of values still to fill in, and make no request
  --help         print this text
  --version      print the version

Files, in the working directory or in DIR (the service reads /etc/zonekeeper):
  config.json    the zones and hosts to keep current
  api-key.json   the credential for the Cloudflare API

Exit statuses:
  0    the run is done and nothing was refused; --check: nothing to warn of
  1    the run is done, but a write was refused or a stale duplicate left;
       --check: a warning was given
  64   the command line cannot be used
  75   a temporary failure: no public address, a zone that changed while it
       was read, or Cloudflare asking to wait (429, 500 to 599)
  101  any other failure; --check: the files cannot be loaded

The full reference: man zonekeeper
"""
HINT = "; see zonekeeper --help\n"

HOME = TYPICAL_HOST["name"]
HOME6 = PREFIX + TYPICAL_HOST["interface"]
G = "g.example.com"
N = "n.example.com"
N6 = PREFIX + "aa:bb:cc:dd"
# home.example.com: its A record updated, its AAAA record created; g: its A
# record unchanged; n: the provider refuses both of its writes.
MIXED_CONFIG = config(zone("z1", TYPICAL_HOST, host(G), host(N, type6=True, interface="aa:bb:cc:dd")))
MIXED_LINES = ECHO_LINES + [listing_line("z1"), api("PATCH", record_path("z1", "r1")),
                            *created("z1", "AAAA", HOME), api("PATCH", record_path("z1", "n4")),
                            *created("z1", "AAAA", N)]
LISTED = ECHO_LINES + [listing_line("z1")]


def refused_line(method, type, name):
    return f'zonekeeper: the provider refused {method} {type} "{name}": 81057 "Record already exists."\n'


class OptionsCase(WorldCase):
    def start(self, args, config=TYPICAL_CONFIG, api_key=None, **kwargs):
        """One start with `args`; api-key.json holds KEY unless `api_key` says
        otherwise, and config None or api_key False leaves that file out."""
        key = None if api_key is False else api_key or {"api_key": KEY}
        return self.world.run(config=config, api_key=key, args=args, **kwargs)

    def add_typical_zone(self):
        self.cf.add_zone("z1", [self.cf.record(HOME, "A", OLD4, id="r1")])

    def add_mixed_zone(self):
        self.cf.add_zone("z1", [self.cf.record(HOME, "A", OLD4, id="r1"), self.cf.record(G, "A", IP4, id="g4"),
                                self.cf.record(N, "A", OLD4, id="n4")])
        self.cf.refuse(N)

    def assert_outcome(self, result, status, stdout, stderr="", requests=()):
        self.assertEqual((result.status, result.stdout.decode(), result.stderr.decode()), (status, stdout, stderr))
        self.assertEqual([r.line for r in result.requests], list(requests))
        self.assert_no_secret(result)


class TextTest(OptionsCase):
    def test_help_and_version_read_nothing_and_ask_nothing(self):
        # No file at all: a start that read one would stop with 101.
        for args, want in ((["--help"], USAGE), (["--version"], VERSION)):
            with self.subTest(args[0]):
                result = self.start(args, config=None, api_key=False)
                self.assert_outcome(result, 0, want)
                self.assertEqual(result.files, [])


# Zone ids as the provider gives them: 32 hexadecimal digits.
ID1, ID2, ID3 = "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "FEDCBA98765432100123456789ABCDEF", ZONE_ID
EXAMPLE_ID, EXAMPLE_EMAIL, EXAMPLE_TOKEN = ("0123456789abcdef0123456789abcdef", "user@example.com",
                                            "replace-with-your-scoped-api-token")
ID_WANTED = ": put in config.json the Zone ID that the zone's Overview page in the Cloudflare dashboard shows\n"
EMAIL_WANTED = ": put the Cloudflare account's e-mail in config.json\n"
TOKEN_WANTED = ": put in api-key.json a scoped API token with the permission Zone / DNS / Edit on each zone\n"


def not_an_id(zone_name, zone_id):
    return f'zonekeeper: the zone "{zone_name}" has the id "{zone_id}", which is not 32 hexadecimal digits' + ID_WANTED


class CheckTest(OptionsCase):
    def test_check_prints_each_zone_and_asks_nothing(self):
        zones = [zone(ID1, TYPICAL_HOST, host(G)), zone(ID2, host(N)), dict(zone(ID3), name="my zone")]
        for name, api_key in (("a key", None), ("a token", {"api_token": TOKEN})):
            with self.subTest(name):
                result = self.start(["--check"], config=config(*zones), api_key=api_key)
                self.assert_outcome(result, 0, "zone example.com 2 hosts\nzone example.com 1 host\n"
                                               'zone "my zone" 0 hosts\n')

    def test_check_warns_of_each_value_that_cannot_be_right_and_fails(self):
        example = config(zone(EXAMPLE_ID, TYPICAL_HOST, email=EXAMPLE_EMAIL))
        # (name, config.json, api-key.json, standard error); the status is 1 when it says anything, else 0
        cases = [
            ("the examples untouched", example, {"api_token": EXAMPLE_TOKEN},
             'zonekeeper: the zone "example.com" has the example\'s id "0123456789abcdef0123456789abcdef"'
             + ID_WANTED + 'zonekeeper: the zone "example.com" has the example\'s email "user@example.com"'
             + EMAIL_WANTED + 'zonekeeper: api_token is the example\'s "replace-with-your-scoped-api-token"'
             + TOKEN_WANTED),
            ("a zone id of 16 digits, then one of 33", config(zone("0123456789abcdef"), zone(ID1 + "0")), None,
             not_an_id("example.com", "0123456789abcdef") + not_an_id("example.com", ID1 + "0")),
            ("a zone id that is no hexadecimal", config(zone("z1")), None, not_an_id("example.com", "z1")),
            ("an empty e-mail", config(zone(ID1, email="")), None,
             'zonekeeper: the zone "example.com" has an empty email' + EMAIL_WANTED),
            ("an empty token", config(zone(ID1)), {"api_token": "", "api_key": KEY},
             "zonekeeper: api_token is empty" + TOKEN_WANTED),
            ("an empty key", config(zone(ID1)), {"api_key": ""},
             "zonekeeper: api_key is empty: put in api-key.json the account's global API key, or a scoped API token "
             "as api_token\n"),
            ("a key beside a token, empty but not used", config(zone(ID1)), {"api_token": TOKEN, "api_key": ""}, ""),
            ("all filled in", config(zone(ID1, TYPICAL_HOST), zone(ID2)), {"api_token": TOKEN}, ""),
        ]
        for name, config_file, key_file, stderr in cases:
            with self.subTest(name):
                result = self.start(["--check"], config=config_file, api_key=key_file)
                stdout = "".join(f"zone example.com {len(z['dns_entries'])} host"
                                 f"{'' if len(z['dns_entries']) == 1 else 's'}\n" for z in config_file["zones"])
                self.assert_outcome(result, 1 if stderr else 0, stdout, stderr)

    def test_check_stops_exactly_as_a_run_does(self):
        wants_aaaa = config(zone("z1", TYPICAL_HOST), ipv6_interface=" ")
        # (name, config.json or None, api-key.json or False: no file)
        cases = [
            ("no config.json", None, None),
            ("config.json undecodable", b'{"zones": 5}', None),
            ("ipv6_interface empty, a host wants AAAA", wants_aaaa, None),
            ("a host wants AAAA without an interface", config(zone("z1", host(HOME, type6=True))), None),
            ("an interface that is no interface identifier", config(zone("z1", dict(TYPICAL_HOST, interface="::1::"))),
             None),
            ("no api-key.json", TYPICAL_CONFIG, False),
            ("api_token no string", TYPICAL_CONFIG, {"api_token": 5}),
        ]
        for name, config_file, key_file in cases:
            with self.subTest(name):
                run_folder, check_folder = Folder(), Folder()
                run = self.start([], config=config_file, api_key=key_file, prepare=run_folder)
                check = self.start(["--check"], config=config_file, api_key=key_file, prepare=check_folder)
                # Each names the files in its own folder.
                check_stderr = check.stderr.replace(check_folder.path.encode(), b"<dir>")
                run_stderr = run.stderr.replace(run_folder.path.encode(), b"<dir>")
                self.assertEqual((check.status, check.stdout, check_stderr), (run.status, run.stdout, run_stderr))
                self.assertEqual((check.status, check.stdout, check.requests, run.requests), (101, b"", [], []))


class DryRunTest(OptionsCase):
    def test_a_dry_run_tells_the_writes_and_sends_none(self):
        would = (f"would update A {HOME} {OLD4} -> {IP4}\nwould create AAAA {HOME} {HOME6}\n",
                 f"would update A {N} {OLD4} -> {IP4}\nwould create AAAA {N} {N6}\n")
        counts = report(a=(0, 2, 1, 0), aaaa=(2, 0, 0, 0)).decode()
        cases = [
            ("--dry-run", ["--dry-run"], would[0] + would[1]),
            ("--dry-run -v", ["--dry-run", "-v"], would[0] + f"unchanged A {G} {IP4}\n" + would[1]),
            ("--verbose --dry-run", ["--verbose", "--dry-run"], would[0] + f"unchanged A {G} {IP4}\n" + would[1]),
        ]
        for name, args, lines in cases:
            with self.subTest(name):
                self.cf = self.fresh_provider()
                self.add_mixed_zone()
                before = copy.deepcopy(self.cf.zones)
                result = self.start(args, config=MIXED_CONFIG)
                # A dry run looks up what it would create, as a run does.
                self.assert_outcome(result, 0, lines + counts, requests=LISTED + [
                    look_up_line("z1", "AAAA", HOME), look_up_line("z1", "AAAA", N)])
                self.assertEqual(self.cf.zones, before)

    def test_a_dry_run_counts_what_a_run_makes(self):
        self.add_typical_zone()
        dry = self.start(["--dry-run"])
        self.assert_outcome(dry, 0, f"would update A {HOME} {OLD4} -> {IP4}\nwould create AAAA {HOME} {HOME6}\n"
                                    + TYPICAL_REPORT.decode(), requests=LISTED + [look_up_line("z1", "AAAA", HOME)])
        self.assert_outcome(self.start([]), 0, TYPICAL_REPORT.decode(), requests=TYPICAL_LINES)

    def test_a_dry_run_stops_where_a_run_stops(self):
        # (name, config, the stop's diagnostic, the requests of the run, and those of the dry run)
        listed4 = [ECHO4, listing_line("z1")]
        cases = [
            # The load refuses the host before anything is asked.
            ("a host that wants AAAA without an interface", config(zone("z1", host(HOME, type6=True))),
             f'zonekeeper: the host "{HOME}" wants an AAAA record, but has no interface\n', [], []),
            # The A record of z1 comes first; a run updates it before the stop at z2, a dry run writes nothing.
            ("a zone id that cannot be part of a path, after a zone with an update",
             config(zone("z1", host(HOME)), zone(".", host(G))),
             'zonekeeper: the identifier "." cannot be part of a request path\n',
             [*listed4, api("PATCH", record_path("z1", "r1"))], listed4),
        ]
        for name, stopping, diagnostic, run_lines, dry_lines in cases:
            with self.subTest(name):
                self.cf.add_zone("z1", [self.cf.record(HOME, "A", OLD4, id="r1")])
                run = self.start([], config=stopping)
                self.cf.add_zone("z1", [self.cf.record(HOME, "A", OLD4, id="r1")])
                dry = self.start(["--dry-run", "-v"], config=stopping)
                self.assertEqual((dry.status, dry.stdout, dry.stderr), (run.status, run.stdout, run.stderr))
                self.assertEqual((dry.status, dry.diagnostic()), (101, diagnostic))
                self.assertEqual([r.line for r in run.requests], run_lines)
                self.assertEqual([r.line for r in dry.requests], dry_lines)
                self.assertEqual(self.cf.zones["z1"][0]["content"], OLD4)

        # Without an IPv4 address, a run that wants only A records stops before any listing.
        self.world.ipv4.script(text("no address\n"))
        for args in ([], ["--dry-run"]):
            with self.subTest(args=args):
                self.assert_outcome(self.start(args, config=config(zone("z1", host(HOME)))), 75,
                                    "Could not fetch IP4, quitting\n",
                                    no_public_address("IPv4", no_address("IPv4", "no address\n")), [ECHO4, SECOND4, TRACE])


class VerboseTest(OptionsCase):
    def test_verbose_tells_each_record_before_the_report(self):
        lines = (f"updated A {HOME} {OLD4} -> {IP4}\ncreated AAAA {HOME} {HOME6}\nunchanged A {G} {IP4}\n"
                 f"refused update A {N} {OLD4} -> {IP4}\nrefused create AAAA {N} {N6}\n")
        counts = report(a=(0, 1, 1, 1), aaaa=(1, 0, 0, 1)).decode()
        for option in ("-v", "--verbose"):
            with self.subTest(option):
                self.cf = self.fresh_provider()
                self.add_mixed_zone()
                result = self.start([option], config=MIXED_CONFIG)
                self.assert_outcome(result, 1, lines + counts, refused_line("PATCH", "A", N)
                                    + refused_line("POST", "AAAA", N), MIXED_LINES)
                self.assertEqual([(r["name"], r["type"], r["content"]) for r in self.cf.zones["z1"]],
                                 [(HOME, "A", IP4), (G, "A", IP4), (N, "A", OLD4), (HOME, "AAAA", HOME6)])

    def test_without_options_or_after_a_bare_double_dash_a_run_tells_no_record(self):
        for args in ([], ["--"]):
            with self.subTest(args=args):
                self.cf = self.fresh_provider()
                self.add_typical_zone()
                self.assert_outcome(self.start(args), 0, TYPICAL_REPORT.decode(), requests=TYPICAL_LINES)


class UsageErrorTest(OptionsCase):
    def test_a_bad_command_line_stops_before_anything_is_read(self):
        cases = [
            (["--dry-rn"], 'unknown option "--dry-rn"'),
            (["--dry"], 'unknown option "--dry"'),
            (["--ver"], 'unknown option "--ver"'),
            (["--verbose=1"], 'unexpected value in "--verbose=1"'),
            (["-n"], 'unknown option "-n"'),
            (["-vn"], 'unknown option "-n" in "-vn"'),
            (["update"], 'unexpected argument "update"'),
            (["--dry-run", "now"], 'unexpected argument "now"'),
            (["--", "--dry-run"], 'unexpected argument "--dry-run"'),
            (["--check", "--dry-run"], '"--check" and "--dry-run" cannot be combined'),
            (["--check", "-v"], '"--check" and "-v" cannot be combined'),
            (["--help", "--version"], '"--help" and "--version" cannot be combined'),
            (["--dry-run", "--verbose", "--help"], '"--dry-run" and "--help" cannot be combined'),
            (["-q", "--verbose"], '"-q" and "--verbose" cannot be combined'),
            (["--check", "--quiet"], '"--check" and "--quiet" cannot be combined'),
            (["--quiet=yes"], 'unexpected value in "--quiet=yes"'),
            (["--check", "-C"], 'missing directory after "-C"'),
            (["--directory"], 'missing directory after "--directory"'),
            (["--dir", "conf"], 'unknown option "--dir"'),
            (["--directory="], 'empty directory in "--directory="'),
            (["-C", ""], 'empty directory after "-C"'),
            (["-C", ".", "--directory=."], 'more than one directory: "-C" and "--directory=."'),
            (["-C", ".", "."], 'unexpected argument "."'),
        ]
        self.add_typical_zone()
        before = copy.deepcopy(self.cf.zones)
        for args, problem in cases:
            with self.subTest(args=args):
                # With the files a run would update the zone; without them a
                # start that read one would stop with 101.
                for files in (TYPICAL_CONFIG, None):
                    result = self.start(args, config=files, api_key=None if files else False)
                    self.assert_outcome(result, 64, "", "zonekeeper: " + problem + HINT)
        self.assertEqual(self.cf.zones, before)

    def test_bytes_that_are_no_utf8_are_quoted_as_hex_escapes(self):
        # Standard error stays UTF-8 text: each byte that is no UTF-8 is shown
        # as \xNN, each byte of a sequence cut short too; UTF-8 stays as it is.
        cases = [
            ([b"--caf\xc3\xa9\xff"], 'unknown option "--caf\u00e9\\xff"'),
            ([b"--dry-run", b"\xe2\x82"], 'unexpected argument "\\xe2\\x82"'),
            ([b"-v\xff"], 'unknown option "-\\xff" in "-v\\xff"'),
            ([b"--check=\xe2\x82\"\xff"], 'unexpected value in "--check=\\xe2\\x82\\"\\xff"'),
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                result = self.start(args, config=None, api_key=False)
                # As bytes, so that raw ones show as they came.
                self.assertEqual((result.status, result.stdout, result.stderr),
                                 (64, b"", ("zonekeeper: " + problem + HINT).encode()))
                self.assertEqual(result.requests, [])


if __name__ == "__main__":
    unittest.main()
