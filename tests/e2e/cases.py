"""Shared pieces of the end-to-end cases: configuration builders, the
expected report and write bodies, and a test case that gives every test a
fresh world whose echo endpoints answer with the usual addresses and whose
provider is a FakeProvider that knows the key, e-mail and token used here.
Outputs are compared whole; the key and the token are looked for in them.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import unittest
import urllib.parse

from provider import FakeProvider
from world import API_HOST, IPV4_HOST, IPV4_SECOND_HOST, IPV6_HOST, IPV6_SECOND_HOST, World, text

IP4 = "198.51.100.7"
IP6_REPLY = "2001:db8:5:6:1:2:3:4\n"
INTERFACE = "1:2:3:4"          # this machine's, cut off the IPv6 reply
PREFIX = "2001:db8:5:6:"
OLD4 = "192.0.2.1"
KEY = "key-5e1f0c9d"           # must never show in stdout or stderr
EMAIL = "admin@example.com"
TOKEN = "tok-8d2b61aa"         # nor this
ECHO4 = f"GET {IPV4_HOST}/ip"
ECHO6 = f"GET {IPV6_HOST}/ip"
ECHO_LINES = [ECHO4, ECHO6]
# The echo services asked when the first of their family gives no public address.
SECOND4 = f"GET {IPV4_SECOND_HOST}/"
SECOND6 = f"GET {IPV6_SECOND_HOST}/"
# The provider's trace page, asked last in either family.
TRACE_URL = f"https://{API_HOST}/cdn-cgi/trace"
TRACE = f"GET {API_HOST}/cdn-cgi/trace"
NO_COUNTS = (0, 0, 0, 0)
# The URLs of each family's echo services, in the order a run asks them.
ECHO_URLS = {"IPv4": (f"https://{IPV4_HOST}/ip", f"https://{IPV4_SECOND_HOST}/"),
             "IPv6": (f"https://{IPV6_HOST}/ip", f"https://{IPV6_SECOND_HOST}/")}
QUOTED_BYTES = 40  # how much of a reply that is no address the line quotes
# A zone id of the form the provider gives, which --check does not warn of.
ZONE_ID = "8d3c5e0f2a7b4c1d9e6f0a3b5c7d9e1f"


def _project_version():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(zonekeeper VERSION ([0-9.]+)", f.read()).group(1)


# What every request of a run names as its agent: the echo service turns away
# requests that name none, or curl or wget.
USER_AGENT = "zonekeeper/" + _project_version()


def host(name, type4=True, type6=False, interface=None):
    """A dns_entries item; `interface` None leaves the member out."""
    entry = {"name": name, "type4": type4, "type6": type6}
    if interface is not None:
        entry["interface"] = interface
    return entry


def echo_lines(*hosts):
    """The echo requests of a run whose hosts are `hosts`: a family that no host wants is not asked."""
    return [line for line, wants in zip(ECHO_LINES, ("type4", "type6")) if any(h[wants] for h in hosts)]


def quoted_start(reply):
    """The first QUOTED_BYTES of `reply` (whole characters only) as a JSON string, and "..." when
    that is not all of it."""
    data = reply.encode()
    if len(data) <= QUOTED_BYTES:
        return json.dumps(reply, ensure_ascii=False)
    end = QUOTED_BYTES
    while end > 0 and data[end] & 0xC0 == 0x80:
        end -= 1
    return json.dumps(data[:end].decode(), ensure_ascii=False) + "..."


def no_address(family, reply, status=200):
    """Why an echo service whose reply (as text) is no address of `family` ("IPv4" or "IPv6") gives none."""
    return f"HTTP status {status} and no {family} address: {quoted_start(reply)}"


# Why a second echo service that the world does not script gives no address.
UNSCRIPTED = {family: no_address(family, "not found\n", 404) for family in ECHO_URLS}


# Why a trace page that the world does not serve gives no address.
UNSERVED_TRACE = 'HTTP status 404 and no trace page: "not found\\n"'


def no_public_address(family, first, second=None, first_at=None, third=UNSERVED_TRACE, left=False):
    """The line on standard error of a run whose three echo services of `family` give no public
    address: the first because of `first` (at `first_at`, a URL a redirect led it to), the second
    because of `second` (None: it is unscripted), the trace page because of `third`; `left`: the
    run went on with the other family, leaving this one's records as they are."""
    urls = ECHO_URLS[family]
    at = f", redirected to {first_at}" if first_at else ""
    records = "; the A records are left as they are" if family == "IPv4" else "; the AAAA records are left as they are"
    return (f"zonekeeper: no public {family} address: {urls[0]}{at}: {first}; "
            f"{urls[1]}: {UNSCRIPTED[family] if second is None else second}; "
            f"{TRACE_URL}: {third}{records if left else ''}\n")


# Why an echo request fails, in libcurl's and OpenSSL's words, when the
# server answers the TLS handshake with a fatal alert ("OpenSSL/<v>" stands
# for the library's version, as test_client.outcome shows it) ...
TLS_ALERT = "TLS handshake failed: OpenSSL/<v>: error:0A000410:SSL routines::sslv3 alert handshake failure"


def tls_closed(host):
    """... and when the server at `host` hangs up after the ClientHello."""
    return f"TLS handshake failed: OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to {host}:443"


def other_address(address, interface, left=True):
    """The line on standard error of a run whose IPv6 echo gives `address` (as the run writes it),
    which does not end with the configured `interface`; `left`: the run went on with IPv4,
    leaving the AAAA records as they are."""
    records = "; the AAAA records are left as they are" if left else ""
    return (f"zonekeeper: the IPv6 address {json.dumps(address)} does not end with ipv6_interface "
            f"{json.dumps(interface)}{records}\n")


def zone(zone_id, *hosts, email=EMAIL):
    return {"email": email, "name": "example.com", "id": zone_id, "dns_entries": list(hosts)}


def config(*zones, **members):
    return {"ipv6_interface": INTERFACE, "zones": list(zones), **members}


def report(a=NO_COUNTS, aaaa=NO_COUNTS):
    """The ten report lines for (created, updated, unchanged, errors) of A and AAAA."""
    lines = []
    for header, counts in (("++++A Records+++", a), ("++AAAA Records++", aaaa)):
        lines.append(header)
        lines += [f"{n} {what}" for n, what in zip(counts, ("created", "updated", "unchanged", "errors"))]
    return ("\n".join(lines) + "\n").encode()


def mount_namespace_refused():
    """Why the binary cannot get a mount namespace of its own here, or None
    when it can: it needs root and unshare, and a chroot whose / is no mount
    point refuses one."""
    if os.geteuid() != 0:
        return "needs root for a mount namespace"
    if not shutil.which("unshare"):
        return "needs unshare (util-linux)"
    done = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
    return None if done.returncode == 0 else "unshare --mount is refused here"


def binding_over(folder, source, target):
    """A script in `folder` that runs the binary, with its arguments, in a
    mount namespace of its own where the file `source` is bound over
    `target`, so that the system's own file stays as it is."""
    path = os.path.join(folder, "zonekeeper")
    inner = f'mount --bind "$0" {shlex.quote(target)} && exec "$@"'
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nexec unshare --mount sh -c {shlex.quote(inner)} {shlex.quote(source)} "
                f"{shlex.quote(os.path.abspath(os.environ['ZONEKEEPER_BIN']))} \"$@\"\n")
    os.chmod(path, 0o755)
    return path


def completed_status(report_text):
    """The exit status of a run done whose output ends with `report_text`: 1
    when the report counts an error, else 0."""
    errors = re.findall(rb"^(\d+) errors$", report_text, re.M)
    return 1 if any(int(n) for n in errors) else 0


def listing_path(zone_id):
    return f"/client/v4/zones/{zone_id}/dns_records"


def record_path(zone_id, record_id):
    return f"/client/v4/zones/{zone_id}/dns_records/{record_id}"


def api(method, path):
    """A provider request as `Request.line` shows it."""
    return f"{method} {API_HOST}{path}"


# The records each listing request asks for.
PER_PAGE = 5000


def listing_line(zone_id, page=1):
    """A listing request of `zone_id`, which asks for its page size, as `Request.line` shows it."""
    return api("GET", listing_path(zone_id) + f"?per_page={PER_PAGE}" + (f"&page={page}" if page > 1 else ""))


def look_up_line(zone_id, type, name, page=1):
    """The look-up of the `type` records of `name` (as the provider lists it) before their creation."""
    query = f"?type={type}&name.exact={urllib.parse.quote(name, safe='-._~*')}&per_page={PER_PAGE}"
    return api("GET", listing_path(zone_id) + query + (f"&page={page}" if page > 1 else ""))


def created(zone_id, type, name):
    """The requests of a creation: the look-up that finds no record, then the POST."""
    return [look_up_line(zone_id, type, name), api("POST", listing_path(zone_id))]


def write_lines(writes):
    """The requests of `writes`, each (method, path, body) as a test expects it: a creation (a POST
    to a zone's listing path) goes out after its look-up, which finds no record."""
    lines = []
    for method, path, body in writes:
        if method == "POST":
            zone_id = re.fullmatch(r"/client/v4/zones/([^/]+)/dns_records", path).group(1)
            lines.append(look_up_line(zone_id, body["type"], body["name"]))
        lines.append(api(method, path))
    return lines


def create_body(type, name, content):
    """A creation's body; ttl 1, a number, is automatic."""
    return {"type": type, "name": name, "content": content, "ttl": 1}


def update_body(type, name, content, ttl=1):
    """An update's body: the record's type, name and TTL as listed, and the content; nothing else
    of the record changes."""
    return {"type": type, "name": name, "content": content, "ttl": ttl}


# The typical run: one host wanting A and AAAA, whose zone lists its A record
# with an old address and no AAAA record; one update and one creation.
TYPICAL_HOST = host("home.example.com", type6=True, interface="11:22:33:44")
TYPICAL_CONFIG = config(zone("z1", TYPICAL_HOST))
TYPICAL_LINES = ECHO_LINES + [listing_line("z1"), api("PATCH", record_path("z1", "r1")),
                              *created("z1", "AAAA", TYPICAL_HOST["name"])]
TYPICAL_REPORT = report(a=(0, 1, 0, 0), aaaa=(1, 0, 0, 0))


class Folder:
    """A `prepare` for World.run that notes the run's folder as the binary
    names it (its real path) in `path`, then does there what `then` does."""

    def __init__(self, then=None):
        self.path, self._then = None, then

    def __call__(self, cwd):
        self.path = os.path.realpath(cwd)
        if self._then:
            self._then(cwd)


class WorldCase(unittest.TestCase):
    """A fresh world per test; the world's own failures fail the test."""

    def setUp(self):
        self.world = World()
        self.addCleanup(self.world.close)
        self.addCleanup(lambda: self.assertEqual(self.world.errors, []))
        self.world.ipv4.script(text(IP4 + "\n"))
        self.world.ipv6.script(text(IP6_REPLY))
        self.cf = self.fresh_provider()

    def fresh_provider(self, keys=()):
        """A provider with no zones that takes KEY with EMAIL, TOKEN, and the (key, e-mail) pairs `keys`."""
        return FakeProvider(self.world, tokens=[TOKEN], keys=[(KEY, EMAIL), *keys])

    def add_typical_zone(self):
        self.cf.add_zone("z1", [self.cf.record(TYPICAL_HOST["name"], "A", OLD4, id="r1")])

    def zonekeeper(self, config, api_key=None, **kwargs):
        """One run; api-key.json holds KEY unless `api_key` says otherwise."""
        return self.world.run(config=config, api_key=api_key or {"api_key": KEY}, **kwargs)

    def assert_completed(self, result, want_report, want_lines, want_stderr="", want_status=None):
        """A completed run: the report, standard error exactly `want_stderr`
        (the refusal lines), the requests `want_lines`, neither the key nor
        the token in any output, and `want_status`: by default that of the
        report, 1 when it counts an error, else 0."""
        if want_status is None:
            want_status = completed_status(want_report)
        self.assertEqual((result.status, result.diagnostic(), result.stdout.decode()),
                         (want_status, want_stderr, want_report.decode()))
        self.assertEqual([r.line for r in result.requests], want_lines)
        self.assert_no_secret(result)

    def assert_stopped(self, result, want_diagnostic, want_lines):
        """A fatal stop: status 101, the whole diagnostic, no report, no
        request after `want_lines`, and neither the key nor the token in any output."""
        self.assertEqual((result.status, result.stdout, result.diagnostic()), (101, b"", want_diagnostic))
        self.assertEqual([r.line for r in result.requests], want_lines)
        self.assert_no_secret(result)

    def assert_no_secret(self, result):
        for secret in (KEY, TOKEN):
            self.assertNotIn(secret.encode(), result.stdout + result.stderr)

    def assert_positions(self, positions):
        """`positions` maps a stop's label to the positions seen for it: one
        per label, and no two labels alike."""
        for label, seen in positions.items():
            self.assertEqual(len(set(seen)), 1, label)
        firsts = [seen[0] for seen in positions.values()]
        self.assertEqual(len(set(firsts)), len(firsts), positions)


def compact(obj):
    """`obj` as compact JSON with non-ASCII as UTF-8, the form write bodies take."""
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode()
