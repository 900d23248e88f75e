"""Faults put into the requests of a run, and what the run must do then.

Every fault run uses one scenario whose requests go out in a fixed order,
KINDS: the IPv4 echo, the IPv6 echo, the zone's listing, the update (PATCH)
of its outdated A record, the look-up of its AAAA records, which finds none,
and the creation of its missing AAAA record. A look-up fails as the listing
does. Its one
host wants both record types unless a run says it wants only some FAMILIES;
the echo services and the write of a family it does not want are never asked.
An echo that gives no address is followed by the second echo service of its
family, which the scenario leaves unscripted (its 404 is no address either),
and the trace page, which it does not serve: the family has no address, and
one line on standard error gives the causes of the three. The run goes on
with the other family, when it is wanted and has its address, leaving the
requests of the missing family's records out, and ends with status 75 (over
1); else it ends there, with status 75 and `Could not fetch IP4, quitting`
(or IP6). A proxy fault breaks every connection from the faulted request on,
those of the other family too. A write
whose answer is no verdict (unreadable, no JSON object with a boolean
"success", a redirect that is not followed) counts as refused, as does one
the provider turns down: each prints its line on standard error and the run
goes on. A plan maps some of the kinds to a Fault. `Scenario(world).run(plan,
families)` runs the binary with the plan's faults in place, and
`predict(plan, families)` says from the plan alone what that run must do:
exit status, standard output, standard error (position masked), the requests
the world sees and the echo hosts it must not see at all. `mismatches(
prediction, result)` lists every way a run differs from it or from what
holds for any run: no signal, no sanitizer report, the API key in no output,
no run past the two 30-second limits. test_faults.py, test_faults_slow.py and
tests/soak/soak.py share these rules, so that they are written once.

    with World() as w:
        scenario = Scenario(w)
        plan = {"listing": FAULTS_BY_NAME["reset in the body"]}
        assert mismatches(predict(plan), scenario.run(plan)) == []
        plan = {"ipv6": FAULTS_BY_NAME["TLS alert in the handshake"]}
        assert mismatches(predict(plan, ("ipv4",)), scenario.run(plan, ("ipv4",))) == []
"""

import dataclasses
import random
import re

from cases import PER_PAGE, TRACE, no_public_address
from provider import TRACE_PATH
from provider import FakeProvider
from world import API_HOST, IPV4_HOST, IPV4_SECOND_HOST, IPV6_HOST, IPV6_SECOND_HOST, json_reply, redirect, text

KINDS = ("ipv4", "ipv6", "listing", "update", "look-up", "create")
FAMILIES = ("ipv4", "ipv6")

API_KEY = "zk-fault-key-5b8e1d7c"  # distinctive, so that it cannot show up by chance
EMAIL = "admin@example.com"
HOST = "h.example.com"
ZONE = "zone-1"
# Where a redirect off the origin points; it answers as the echo would.
MIRROR_HOST = "mirror.example.net"
_LISTING = f"/client/v4/zones/{ZONE}/dns_records"
# Each request of the scenario: method, host and target.
_REQUESTS = {
    "ipv4": ("GET", IPV4_HOST, "/ip"),
    "ipv6": ("GET", IPV6_HOST, "/ip"),
    "listing": ("GET", API_HOST, _LISTING + f"?per_page={PER_PAGE}"),
    "update": ("PATCH", API_HOST, _LISTING + "/rec-a"),
    "look-up": ("GET", API_HOST, _LISTING + f"?type=AAAA&name.exact={HOST}&per_page={PER_PAGE}"),
    "create": ("POST", API_HOST, _LISTING),
}
# The family each request serves; the listing serves both.
_FAMILY_OF = {"ipv4": "ipv4", "ipv6": "ipv6", "update": "ipv4", "look-up": "ipv6", "create": "ipv6"}
# Each family's name in diagnostics, and its second echo service: the request
# asked when the first gives no address.
_FAMILY_NAME = {"ipv4": "IPv4", "ipv6": "IPv6"}
_SECOND_HOST = {"ipv4": IPV4_SECOND_HOST, "ipv6": IPV6_SECOND_HOST}
_ECHO_REPLIES = {"ipv4": "198.51.100.7\n", "ipv6": "2001:db8:5:6:1:2:3:4\n"}

# The most of a provider answer's body, and of an echo reply, that the client reads.
ANSWER_BODY_LIMIT = 67108864
ECHO_BODY_LIMIT = 65536


def config(families=FAMILIES):
    return {"ipv6_interface": "1:2:3:4", "zones": [{
        "email": EMAIL, "name": "example.com", "id": ZONE,
        "dns_entries": [{"name": HOST, "type4": "ipv4" in families, "type6": "ipv6" in families,
                         "interface": "a:b:c:d"}]}]}


def asked(families):
    """The kinds of request that a run whose host wants `families` makes, in order."""
    return tuple(k for k in KINDS if k == "listing" or _FAMILY_OF[k] in families)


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


@dataclasses.dataclass(frozen=True)
class Unreadable:
    """The head arrived, the body could not be read."""
    kind: str
    cause: str = LIBRARY_TEXT


@dataclasses.dataclass(frozen=True)
class Garbage:
    """The answer arrived whole; its body is GARBAGE."""


@dataclasses.dataclass(frozen=True)
class TooLarge:
    """The answer's body goes on past the limit of its request (64 KiB for an
    echo, ANSWER_BODY_LIMIT for the provider) with white space, which leaves
    it good otherwise, and does not end."""


@dataclasses.dataclass(frozen=True)
class Refused:
    """The provider answers a write with "success": false; the run goes on."""
    reasons: str               # what the write's line on standard error says after the colon


@dataclasses.dataclass(frozen=True)
class Redirected:
    """The answer redirects with `status`: to "moved", the same URL with
    "?moved" added, which answers as the request itself would have been; to
    "mirror", MIRROR_HOST (another origin); or into "loop", /loop of the same
    host, which redirects to itself."""
    status: int
    to: str


@dataclasses.dataclass(frozen=True)
class Fault:
    """One fault: how the world puts it in, and what the client makes of it.

    Exactly one of `answer`, `tls` (a Service.tls_fault) and `proxy` (a
    Proxy.refuse) is set. `answer(normal, request)` returns the faulted Reply
    to `request`; `normal()` gives the one it would have got, and a fault
    that does not call it leaves the provider's records as they were. `tls`
    breaks every connection to the faulted request's host from it on, and
    `proxy` every connection of the run from it on.
    """
    name: str
    effect: object
    answer: object = None
    tls: str = None
    proxy: object = None
    kinds: tuple = KINDS
    slow: bool = False         # waits for a 30-second limit


def moved(target):
    """`target` with "moved" added to its query, which keeps what it asked for."""
    return target + ("&" if "?" in target else "?") + "moved"


def _moved(status):
    def answer(normal, request):
        if request.target.endswith("moved"):
            return normal()
        return redirect(f"https://{request.host}{moved(request.target)}", status)
    return answer


def _changed(**fields):
    """An answer: the normal Reply with `fields` changed."""
    return lambda normal, request: dataclasses.replace(normal(), **fields)


def _longer_than_sent(normal, request):
    reply = normal()
    return dataclasses.replace(reply, headers=[*reply.headers, ("Content-Length", str(len(reply.body) + 100))])


def _trickling(normal, request):
    # White space after the value keeps the body good, so only the time fails it.
    reply = normal()
    return dataclasses.replace(reply, body=reply.body + b" " * 64, trickle_body=1.0)


_REFUSAL = {"success": False, "errors": [{"code": 81057, "message": "Record already exists."}],
            "messages": [], "result": None}

FAULTS = [
    Fault("reset before the head", NoAnswer("empty answer"), answer=_changed(drop="before_head")),
    Fault("reset in the head", NoAnswer("answer cut short", "the connection closed inside the answer's head"),
          answer=_changed(drop="in_head")),
    Fault("reset in the body", Unreadable("answer cut short"), answer=_changed(drop="in_body")),
    Fault("chunked body cut short", Unreadable("answer cut short"), answer=_changed(chunked=True, drop="in_body")),
    Fault("Content-Length past the body", Unreadable("answer cut short"), answer=_longer_than_sent),
    Fault("TLS alert in the handshake", NoAnswer("TLS handshake failed"), tls="alert"),
    *(Fault(f"proxy refuses CONNECT with {status}", NoAnswer("connection broken"), proxy=status)
      for status in (403, 407, 502)),
    Fault("proxy closes on CONNECT", NoAnswer("connection broken"), proxy="close"),
    Fault("redirect loop", Redirected(302, "loop"),
          answer=lambda normal, request: redirect(f"https://{request.host}/loop")),
    *(Fault(f"{status} redirect to the same URL", Redirected(status, "moved"), answer=_moved(status))
      for status in (301, 302, 303, 307, 308)),
    Fault("307 redirect to another host", Redirected(307, "mirror"),
          answer=lambda normal, request: redirect(f"https://{MIRROR_HOST}/{request.host}", 307)),
    Fault("megabytes of garbage", Garbage(), answer=_changed(body=GARBAGE)),
    Fault("white space without end after the body", TooLarge(), answer=_changed(endless=b" \n")),
    Fault("write refused", Refused('81057 "Record already exists."'), kinds=("update", "create"),
          answer=lambda normal, request: json_reply(_REFUSAL, status=400)),
    Fault("body trickles a byte a second", Unreadable("timed out", "the body was not read within 30 seconds"),
          answer=_trickling, slow=True),
    Fault("head trickles a byte a second", NoAnswer("timed out", "no answer arrived within 30 seconds"),
          answer=_changed(trickle_head=1.0), slow=True),
]
FAULTS_BY_NAME = {f.name: f for f in FAULTS}


# --- prediction -------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Outcome:
    status: int
    stdout: bytes
    stderr: str                # masked; LIBRARY_TEXT matches any one line
    requests: tuple            # request lines, as in "GET api-ipv4.ip.sb/ip"
    unasked: tuple = ()        # hosts that no connection may reach

    def stderr_matches(self, masked):
        pieces = [re.escape(p) for p in self.stderr.split(LIBRARY_TEXT)]
        return re.fullmatch("[^\n]+".join(pieces), masked) is not None


@dataclasses.dataclass(frozen=True)
class _Step:
    """What one request of a run comes to: the request lines the world sees,
    and then either the reasons of a refused write, a stop (status, stdout,
    stderr), or neither."""
    lines: tuple
    refusal: str = None
    stop: tuple = None


def _line(kind):
    method, host, target = _REQUESTS[kind]
    return f"{method} {host}{target}"


def _url(kind):
    _, host, target = _REQUESTS[kind]
    return f"https://{host}{target}"


def _stop(message):
    return "zonekeeper: " + message + "\n"


def _transport(headline, kind, url, cause):
    return _stop(f"{headline}\n  kind: {kind}\n  url: {url}\n  cause: {cause}")


_COUNTS = ("created", "updated", "unchanged", "errors")


def _report(a, aaaa):
    """The report of the A and the AAAA counts, each in the order of _COUNTS."""
    lines = ["++++A Records+++", *(f"{n} {w}" for n, w in zip(a, _COUNTS)),
             "++AAAA Records++", *(f"{n} {w}" for n, w in zip(aaaa, _COUNTS))]
    return ("\n".join(lines) + "\n").encode()


def _echo_cause(effect):
    """Why an echo service gives no address when its request meets `effect`."""
    if isinstance(effect, (NoAnswer, Unreadable)):
        return f"{effect.kind}: {effect.cause}"
    # TooLarge, or Garbage, which is longer than the most of an echo reply that is read.
    return f"answer too large: the body holds more than {ECHO_BODY_LIMIT} bytes"


def _stop_at(kind, effect, url=None, alike=False):
    """(status, stdout, stderr) of a run whose `kind` request meets `effect`
    (at `url`, when that is not the request's own). At an echo, the family's
    line on standard error instead, as a function of whether the run goes
    on with the other family: the second service and the trace page fail
    next, `alike`, for the same cause, or as the unscripted service and the
    unserved page they are."""
    if kind in FAMILIES:
        cause = _echo_cause(effect)
        alike = {"second": cause, "third": cause} if alike else {}
        return lambda left: no_public_address(_FAMILY_NAME[kind], first=cause, first_at=url, left=left, **alike)
    url = url or _url(kind)
    if isinstance(effect, NoAnswer):
        return 101, b"", _transport("request failed", effect.kind, url, effect.cause)
    if isinstance(effect, TooLarge):
        return 101, b"", _transport("the answer's body is too large", "answer too large", url,
                                    f"the body holds more than {ANSWER_BODY_LIMIT} bytes")
    if isinstance(effect, Unreadable):
        return 101, b"", _transport("could not read the answer's body", effect.kind, url, effect.cause)
    return 101, b"", _transport("could not decode the answer", "decode", url,
                                'Error("expected value", line: 1, column: 1)')


# What the line of a refused write names: its method and record type.
_WRITTEN = {"update": "PATCH A", "create": "POST AAAA"}


def _follows(kind, status):
    """Whether the client follows a redirect with `status` that answers `kind`:
    a write is not turned into a GET, so it follows 307 and 308 alone."""
    return kind not in _WRITTEN or status in (307, 308)


def _redirected(kind, effect):
    method, host, target = _REQUESTS[kind]
    if not _follows(kind, effect.status):
        return _Step((_line(kind),), refusal=f"the answer from {_url(kind)} holds no verdict "
                                             f"(HTTP status {effect.status})")
    if effect.to == "moved":
        return _Step((_line(kind), f"{method} {host}{moved(target)}"))
    if effect.to == "mirror":
        if kind in FAMILIES:  # an echo may be redirected anywhere
            return _Step((_line(kind), f"GET {MIRROR_HOST}/{host}"))
        cause = f"the answer redirects to https://{MIRROR_HOST}/{host}"
        return _Step((_line(kind),), stop=_stop_at(kind, NoAnswer("redirect off origin", cause)))
    # The tenth redirect in a row fails the request, at the loop's URL.
    too_many = NoAnswer("too many redirects", "the answer was redirect number 10 in a row")
    return _Step((_line(kind), *[f"{method} {host}/loop"] * 9),
                 stop=_stop_at(kind, too_many, f"https://{host}/loop"))


def _step(kind, fault):
    """The _Step of the `kind` request when it meets `fault` (None: none)."""
    step = _first_step(kind, fault)
    if kind in FAMILIES and step.stop and not fault.proxy:
        # The echo gave no address: the second service of the family is asked, then the trace page.
        step = dataclasses.replace(step, lines=(*step.lines, f"GET {_SECOND_HOST[kind]}/", TRACE))
    return step


def _first_step(kind, fault):
    """The _Step of the `kind` request alone when it meets `fault` (None: none)."""
    if fault is None:
        return _Step((_line(kind),))
    effect = fault.effect
    if isinstance(effect, Redirected):
        return _redirected(kind, effect)
    lines = (_line(kind),) if fault.answer else ()  # a connection fault lets no request through
    if kind in _WRITTEN:
        if isinstance(effect, Refused):
            return _Step(lines, refusal=effect.reasons)
        if isinstance(effect, Garbage):
            return _Step(lines, refusal=f"the answer from {_url(kind)} holds no verdict (HTTP status 200)")
        if isinstance(effect, Unreadable):
            return _Step(lines, refusal=f"the answer from {_url(kind)} could not be read: "
                                        f"{effect.kind}: {effect.cause}")
    # A refusing proxy refuses the second echo service's connection too.
    return _Step(lines, stop=_stop_at(kind, effect, alike=fault.proxy is not None))


def goes_on(kind, fault):
    """Whether a run goes on past the `kind` request when it meets `fault`."""
    return _step(kind, fault).stop is None


def _missing_families(plan, families):
    """The wanted families whose echo services give no address under `plan`, and the request
    lines, the family lines (each a function of whether the other family goes on) and the proxy
    fault met on the way."""
    seen, lines, missing, broken = [], [], [], None
    for kind in (f for f in FAMILIES if f in families):
        fault = broken or plan.get(kind)
        step = _step(kind, fault)
        if broken:  # the proxy lets no request through
            step = dataclasses.replace(step, lines=())
        seen += step.lines
        if step.stop:
            missing.append(kind)
            lines.append(step.stop)
            if fault and fault.proxy:
                broken = fault
    return missing, seen, lines, broken


def predict(plan, families=FAMILIES):
    """The Outcome of a run with `plan` (kind -> Fault) whose host wants `families`."""
    unasked = tuple(host for f in FAMILIES if f not in families for host in (_REQUESTS[f][1], _SECOND_HOST[f]))
    missing, seen, family_lines, broken = _missing_families(plan, families)
    if missing and len(missing) == len([f for f in FAMILIES if f in families]):
        stderr = "".join(line(False) for line in family_lines)
        return Outcome(75, f"Could not fetch IP{missing[0][-1]}, quitting\n".encode(), stderr, tuple(seen), unasked)
    refusals = "".join(line(True) for line in family_lines)  # then the lines of the writes refused so far
    refused = set()
    for kind in asked(families):
        if kind in FAMILIES or _FAMILY_OF.get(kind) in missing:
            continue
        step = _step(kind, broken or plan.get(kind))
        seen += step.lines
        if step.refusal:
            refused.add(kind)
            refusals += f'zonekeeper: the provider refused {_WRITTEN[kind]} "{HOST}": {step.refusal}\n'
        if step.stop:
            status, stdout, stderr = step.stop
            return Outcome(status, stdout, refusals + stderr, tuple(seen), unasked)
    # A refused write, update or creation, is an error of its record type; a missing family counts nothing.
    none = (0, 0, 0, 0)
    wants = {f for f in families if f not in missing}
    a = none if "ipv4" not in wants else (0, 0, 0, 1) if "update" in refused else (0, 1, 0, 0)
    aaaa = none if "ipv6" not in wants else (0, 0, 0, 1) if "create" in refused else (1, 0, 0, 0)
    # A report that counts an error is a run with status 1, one without a family's address 75.
    status = 75 if missing else 1 if refused else 0
    return Outcome(status, _report(a, aaaa), refusals, tuple(seen), unasked)


def mismatches(outcome, result):
    """Every way `result` (a RunResult) differs from `outcome`, as lines; [] when none."""
    found = []
    if result.status < 0:
        found.append(f"ended by signal {-result.status}")
    elif result.status not in (0, 1, 75, 101):
        found.append(f"exit status {result.status} is none of 0, 1, 75 and 101")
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
    for host in outcome.unasked:
        if any(c.host == host for c in result.connections):
            found.append(f"a connection to {host}, which no host needs")
    for name, data in (("standard output", result.stdout), ("standard error", result.stderr)):
        if API_KEY.encode() in data:
            found.append(f"the API key is in {name}")
    if result.seconds >= RUN_SECONDS:
        found.append(f"the run took {result.seconds:.1f} s")
    return found


# --- the scenario in a world ------------------------------------------------

def _api_kind(kind, request):
    """The kind of a provider request sent with the method of `kind`: a GET is
    the listing, or the look-up when it asks for a type."""
    return "look-up" if kind == "listing" and "type" in request.query else kind


class Scenario:
    """The fault scenario installed in `world`: the echo replies, a fake
    provider holding the zone, and every route answering through the plan
    of the current run. One run at a time."""

    def __init__(self, world):
        self.world = world
        self.provider = FakeProvider(world, keys=[(API_KEY, EMAIL)])
        self._plan = {}
        self._asked = KINDS
        mirror = world.service(MIRROR_HOST)
        for kind in FAMILIES:
            service = world.service(_REQUESTS[kind][1])
            service.script(lambda request, kind=kind: self._answer(kind, request), path="/ip")
            mirror.script(lambda request, kind=kind: self._final(kind, text(_ECHO_REPLIES[kind])),
                          path="/" + service.host)
        for kind in ("listing", "update", "create"):
            world.api.script(lambda request, kind=kind: self._answer(_api_kind(kind, request), request),
                             method=_REQUESTS[kind][0])
        for service in (world.ipv4, world.ipv6, world.api):
            service.script(redirect(f"https://{service.host}/loop"), path="/loop")
        world.api.script(self._trace, path=TRACE_PATH)
        self._traced = []

    def run(self, plan, families=FAMILIES, **run_args):
        """Runs the binary once with `plan` (kind -> Fault), its host wanting
        `families`, and returns the RunResult. A TLS fault at an echo that is
        not asked is in place all along. One at a write that is not made is
        not, since the write's host answers the others too, and neither is a
        proxy fault at a request that is not made, which would break every
        other."""
        for service in (self.world.ipv4, self.world.ipv6, self.world.api):
            service.tls_fault = None
        self.world.proxy.refuse = None
        self.provider.add_zone(ZONE, [self.provider.record(HOST, "A", "192.0.2.1", id="rec-a")])
        self._plan = dict(plan)
        # The writes of a family without an address are not made, so their faults are never armed.
        missing = _missing_families(plan, families)[0]
        self._asked = tuple(k for k in asked(families) if k in FAMILIES or _FAMILY_OF.get(k) not in missing)
        self._traced = []
        for kind in FAMILIES:
            fault = plan.get(kind)
            if kind not in self._asked and fault and fault.tls:
                self.world.service(_REQUESTS[kind][1]).tls_fault = fault.tls
        self._arm(self._asked[0])
        run_args.setdefault("timeout", RUN_TIMEOUT)
        return self.world.run(config=config(families), api_key={"api_key": API_KEY}, **run_args)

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
        def normal():
            return text(_ECHO_REPLIES[kind]) if kind in FAMILIES else self.provider.answer(request)
        fault = self._plan.get(kind)
        reply = fault.answer(normal, request) if fault and fault.answer else normal()
        followed = 300 <= reply.status < 400 and _follows(kind, reply.status)
        if followed or not goes_on(kind, fault):
            return reply
        return self._final(kind, reply)

    def _trace(self, request):
        """The trace page, the last request of a family whose echo services give no address: the
        faults of the requests after the family's go in place now, as after a final answer."""
        failing = [f for f in FAMILIES if f in self._asked and not goes_on(f, self._plan.get(f))]
        kind = next((f for f in failing if f not in self._traced), None)
        if kind is None:  # a trace page the plan does not foresee, which mismatches() reports
            return self.provider.answer(request)
        self._traced.append(kind)
        return self._final(kind, self.provider.answer(request))

    def _final(self, kind, reply):
        """`reply`, the last answer to the `kind` request of a run that goes on
        past it. Each request has connections of its own, so the next one
        connects after this, and its connection fault goes in place now."""
        later = self._asked[self._asked.index(kind) + 1:]
        if later:
            self._arm(later[0])
        return reply
