"""Faults put into the requests of a run, and what the run must do then.

Every fault run uses one scenario whose five requests go out in a fixed
order, KINDS: the IPv4 echo, the IPv6 echo, the zone's listing, the update
(PATCH) of its outdated A record and the creation of its missing AAAA record.
A write the provider refuses prints its line on standard error. A plan maps
some of these kinds to a Fault. `Scenario(world).run(plan)` runs the binary
with the plan's faults in place, and `predict(plan)` says from the plan alone
what that run must do: exit status, standard output, standard error (position
masked) and the requests the world sees. `mismatches(prediction, result)`
lists every way a run differs from it or from what holds for any run: no
signal, no sanitizer report, the API key in no output, no run past the two
30-second limits. test_faults.py, test_faults_slow.py and tests/soak/soak.py
share these rules, so that they are written once.

    with World() as w:
        scenario = Scenario(w)
        plan = {"listing": FAULTS_BY_NAME["reset in the body"]}
        assert mismatches(predict(plan), scenario.run(plan)) == []
"""

import dataclasses
import random
import re

from provider import FakeProvider
from world import API_HOST, IPV4_HOST, IPV6_HOST, json_reply, redirect, text

KINDS = ("ipv4", "ipv6", "listing", "update", "create")

API_KEY = "zk-fault-key-5b8e1d7c"  # distinctive, so that it cannot show up by chance
EMAIL = "admin@example.com"
HOST = "h.example.com"
ZONE = "zone-1"
_LISTING = f"/client/v4/zones/{ZONE}/dns_records"
# Each request of the scenario: method, host and path.
_REQUESTS = {
    "ipv4": ("GET", IPV4_HOST, "/ip"),
    "ipv6": ("GET", IPV6_HOST, "/ip"),
    "listing": ("GET", API_HOST, _LISTING),
    "update": ("PATCH", API_HOST, _LISTING + "/rec-a"),
    "create": ("POST", API_HOST, _LISTING),
}

CONFIG = {"ipv6_interface": "1:2:3:4", "zones": [{
    "email": EMAIL, "name": "example.com", "id": ZONE,
    "dns_entries": [{"name": HOST, "type4": True, "type6": True, "interface": "a:b:c:d"}]}]}

# Limits of one run: two 30-second limits and some slack.
RUN_SECONDS = 61
RUN_TIMEOUT = 70

# Stands, in a predicted standard error, for a text worded by libcurl or
# OpenSSL (which differs between versions); it matches any one line.
LIBRARY_TEXT = "<library text>"

# Several megabytes that no JSON value and no address can begin with.
GARBAGE = b"<" + random.Random(7).randbytes(3 << 20)


# --- what the client makes of a fault ---------------------------------------

@dataclasses.dataclass(frozen=True)
class NoAnswer:
    """The request fails before an answer's head has arrived."""
    kind: str
    cause: str = LIBRARY_TEXT
    loop: bool = False         # the failing URL is the redirect loop's


@dataclasses.dataclass(frozen=True)
class Unreadable:
    """The head arrived, the body could not be read."""
    kind: str
    cause: str = LIBRARY_TEXT


@dataclasses.dataclass(frozen=True)
class Garbage:
    """The answer arrived whole; its body is GARBAGE."""


@dataclasses.dataclass(frozen=True)
class Refused:
    """The provider answers a write with "success": false; the run goes on."""
    reasons: str               # what the write's line on standard error says after the colon


@dataclasses.dataclass(frozen=True)
class Fault:
    """One fault: how the world puts it in, and what the client makes of it.

    Exactly one of `answer` (turns the normal Reply and the host into the
    faulted one), `tls` (a Service.tls_fault) and `proxy` (a Proxy.refuse) is
    set. The last two break every connection from the faulted request on,
    which is the same thing here, since the first fault ends the run.
    """
    name: str
    effect: object
    answer: object = None
    tls: str = None
    proxy: object = None
    kinds: tuple = KINDS
    slow: bool = False         # waits for a 30-second limit


def _loop_at(host):
    """A redirect into the loop of `host`: /loop redirects to itself."""
    return redirect(f"https://{host}/loop")


FAULTS = [
    Fault("reset before the head", NoAnswer("empty answer"),
          answer=lambda r, host: dataclasses.replace(r, drop="before_head")),
    Fault("reset in the head", NoAnswer("answer cut short", "the connection closed inside the answer's head"),
          answer=lambda r, host: dataclasses.replace(r, drop="in_head")),
    Fault("reset in the body", Unreadable("answer cut short"),
          answer=lambda r, host: dataclasses.replace(r, drop="in_body")),
    Fault("chunked body cut short", Unreadable("answer cut short"),
          answer=lambda r, host: dataclasses.replace(r, chunked=True, drop="in_body")),
    Fault("Content-Length past the body", Unreadable("answer cut short"),
          answer=lambda r, host: dataclasses.replace(
              r, headers=[*r.headers, ("Content-Length", str(len(r.body) + 100))])),
    Fault("TLS alert in the handshake", NoAnswer("TLS handshake failed"), tls="alert"),
    *(Fault(f"proxy refuses CONNECT with {status}", NoAnswer("connection broken"), proxy=status)
      for status in (403, 407, 502)),
    Fault("proxy closes on CONNECT", NoAnswer("connection broken"), proxy="close"),
    Fault("redirect loop", NoAnswer("too many redirects", "the answer was redirect number 10 in a row",
                                    loop=True), answer=lambda r, host: _loop_at(host)),
    Fault("megabytes of garbage", Garbage(), answer=lambda r, host: dataclasses.replace(r, body=GARBAGE)),
    Fault("write refused", Refused('81057 "Record already exists."'), kinds=("update", "create"),
          answer=lambda r, host: json_reply({"success": False, "errors": [
              {"code": 81057, "message": "Record already exists."}], "messages": [], "result": None})),
    # White space after the value keeps the body good, so only the time fails it.
    Fault("body trickles a byte a second", Unreadable("timed out", "the body was not read within 30 seconds"),
          answer=lambda r, host: dataclasses.replace(r, body=r.body + b" " * 64, trickle_body=1.0),
          slow=True),
    Fault("head trickles a byte a second", NoAnswer("timed out", "no answer arrived within 30 seconds"),
          answer=lambda r, host: dataclasses.replace(r, trickle_head=1.0), slow=True),
]
FAULTS_BY_NAME = {f.name: f for f in FAULTS}


# --- prediction -------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Outcome:
    status: int
    stdout: bytes
    stderr: str                # masked; LIBRARY_TEXT matches any one line
    requests: tuple            # request lines, as in "GET api-ipv4.ip.sb/ip"

    def stderr_matches(self, masked):
        pieces = [re.escape(p) for p in self.stderr.split(LIBRARY_TEXT)]
        return re.fullmatch("[^\n]+".join(pieces), masked) is not None


def _line(kind):
    method, host, path = _REQUESTS[kind]
    return f"{method} {host}{path}"


def _stop(message):
    return "zonekeeper: <at>: " + message + "\n"


def _transport(headline, kind, url, cause):
    return _stop(f"{headline}\n  kind: {kind}\n  url: {url}\n  cause: {cause}")


_COUNTS = ("created", "updated", "unchanged", "errors")


def _report(a, aaaa):
    """The report of the A and the AAAA counts, each in the order of _COUNTS."""
    lines = ["++++A Records+++", *(f"{n} {w}" for n, w in zip(a, _COUNTS)),
             "++AAAA Records++", *(f"{n} {w}" for n, w in zip(aaaa, _COUNTS))]
    return ("\n".join(lines) + "\n").encode()


def _stop_at(kind, effect):
    """(status, stdout, stderr) of a run whose `kind` request meets `effect`."""
    if kind in ("ipv4", "ipv6"):
        if isinstance(effect, Unreadable):
            prefix = "0.0.0.0" if kind == "ipv4" else ":"
            return 101, b"", _stop(f"{prefix}: {effect.kind}: {effect.cause}")
        # No answer, or an answer that is no address: the endpoint is unreachable.
        return 75, f"Could not fetch IP{kind[-1]}, quitting\n".encode(), ""
    _, host, path = _REQUESTS[kind]
    url = f"https://{host}{path}"
    if isinstance(effect, NoAnswer):
        url = f"https://{host}/loop" if effect.loop else url
        return 101, b"", _transport("request failed", effect.kind, url, effect.cause)
    garbage_error = 'Error("expected value", line: 1, column: 1)'
    if kind == "listing":
        if isinstance(effect, Unreadable):
            return 101, b"", _transport("could not read the answer's body", effect.kind, url, effect.cause)
        return 101, b"", _transport("could not decode the answer", "decode", url, garbage_error)
    if isinstance(effect, Unreadable):
        return 101, b"", _stop(f"used a failed result: {effect.kind}: {effect.cause}")
    return 101, b"", _stop("used a failed result: error decoding the response body: " + garbage_error)


# What the line of a refused write names: its method and record type.
_WRITTEN = {"update": "PATCH A", "create": "POST AAAA"}


def predict(plan):
    """The Outcome of a run with `plan` (kind -> Fault)."""
    seen = []
    refusals = ""  # the lines of the writes refused so far, which a later stop follows
    for kind in KINDS:
        fault = plan.get(kind)
        if fault is None or isinstance(fault.effect, Refused):
            seen.append(_line(kind))
            if fault:
                refusals += f'zonekeeper: the provider refused {_WRITTEN[kind]} "{HOST}": {fault.effect.reasons}\n'
            continue
        if fault.answer:  # the request itself reached the world
            seen.append(_line(kind))
            if isinstance(fault.effect, NoAnswer) and fault.effect.loop:
                seen += [f"GET {_REQUESTS[kind][1]}/loop"] * 9
        status, stdout, stderr = _stop_at(kind, fault.effect)
        return Outcome(status, stdout, refusals + stderr, tuple(seen))
    # A refused write, update or creation, is an error of its record type.
    refused = {kind for kind, fault in plan.items() if isinstance(fault.effect, Refused)}
    a = (0, 0, 0, 1) if "update" in refused else (0, 1, 0, 0)
    aaaa = (0, 0, 0, 1) if "create" in refused else (1, 0, 0, 0)
    return Outcome(0, _report(a, aaaa), refusals, tuple(seen))


def mismatches(outcome, result):
    """Every way `result` (a RunResult) differs from `outcome`, as lines; [] when none."""
    found = []
    if result.status < 0:
        found.append(f"ended by signal {-result.status}")
    elif result.status not in (0, 75, 101):
        found.append(f"exit status {result.status} is none of 0, 75 and 101")
    if result.status != outcome.status:
        found.append(f"exit status {result.status}, predicted {outcome.status}")
    if b"Sanitizer" in result.stderr or b"runtime error:" in result.stderr:
        found.append("a sanitizer report on standard error")
    if result.stdout != outcome.stdout:
        found.append(f"standard output {result.stdout!r}, predicted {outcome.stdout!r}")
    if not outcome.stderr_matches(result.diagnostic()):
        found.append(f"standard error {result.diagnostic()!r}, predicted {outcome.stderr!r}")
    lines = tuple(r.line for r in result.requests)
    if lines != outcome.requests:
        found.append(f"requests {list(lines)}, predicted {list(outcome.requests)}")
    for name, data in (("standard output", result.stdout), ("standard error", result.stderr)):
        if API_KEY.encode() in data:
            found.append(f"the API key is in {name}")
    if result.seconds >= RUN_SECONDS:
        found.append(f"the run took {result.seconds:.1f} s")
    return found


# --- the scenario in a world ------------------------------------------------

class Scenario:
    """The fault scenario installed in `world`: the echo replies, a fake
    provider holding the zone, and every route answering through the plan
    of the current run. One run at a time."""

    def __init__(self, world):
        self.world = world
        self.provider = FakeProvider(world, keys=[(API_KEY, EMAIL)])
        self._plan = {}
        world.ipv4.script(lambda request: self._answer("ipv4", request), path="/ip")
        world.ipv6.script(lambda request: self._answer("ipv6", request), path="/ip")
        for kind in ("listing", "update", "create"):
            world.api.script(lambda request, kind=kind: self._answer(kind, request), method=_REQUESTS[kind][0])
        for service in (world.ipv4, world.ipv6, world.api):
            service.script(_loop_at(service.host), path="/loop")

    def run(self, plan, **run_args):
        """Runs the binary once with `plan` (kind -> Fault) and returns the RunResult."""
        for service in (self.world.ipv4, self.world.ipv6, self.world.api):
            service.tls_fault = None
        self.world.proxy.refuse = None
        self.provider.add_zone(ZONE, [self.provider.record(HOST, "A", "192.0.2.1", id="rec-a")])
        self._plan = dict(plan)
        self._arm(KINDS[0])
        run_args.setdefault("timeout", RUN_TIMEOUT)
        return self.world.run(config=CONFIG, api_key={"api_key": API_KEY}, **run_args)

    def _arm(self, kind):
        """Puts in place the connection fault of the `kind` request, if it has one."""
        fault = self._plan.get(kind)
        if fault is None:
            return
        if fault.tls:
            self.world.service(_REQUESTS[kind][1]).tls_fault = fault.tls
        if fault.proxy:
            self.world.proxy.refuse = fault.proxy

    def _answer(self, kind, request):
        if kind == "ipv4":
            reply = text("198.51.100.7\n")
        elif kind == "ipv6":
            reply = text("2001:db8:5:6:1:2:3:4\n")
        else:
            reply = self.provider.answer(request)
        fault = self._plan.get(kind)
        # Each request has a connection of its own, so the next connection is
        # the next request's, unless this one's fault ends the run here (a
        # redirect loop still makes connections of its own).
        goes_on = fault is None or isinstance(fault.effect, Refused)
        if goes_on and kind != KINDS[-1]:
            self._arm(KINDS[KINDS.index(kind) + 1])
        return fault.answer(reply, request.host) if fault and fault.answer else reply
