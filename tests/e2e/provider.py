"""A fake Cloudflare API v4 DNS-records service for end-to-end tests.

It keeps zones in memory (zone id -> list of record dicts, in listing order)
and answers, on the world's api.cloudflare.com service:

    GET   /client/v4/zones/<zone>/dns_records         the listing, paged
    POST  /client/v4/zones/<zone>/dns_records         create a record (fresh hex id)
    GET   /client/v4/zones/<zone>/dns_records/<id>    one record
    PUT   /client/v4/zones/<zone>/dns_records/<id>    overwrite it
    PATCH /client/v4/zones/<zone>/dns_records/<id>    change only the fields sent
    GET   /cdn-cgi/trace                              the trace page, without credentials

The trace page's lines give in ip= the `trace_ips` entry of the family that
the request reached the world in (Request.family), h= the host and warp=off;
a family without an entry gets 404 "not found\n", as an unscripted service.

    from world import World, text
    from provider import ABSENT, FakeProvider

    with World() as w:
        cf = FakeProvider(w, tokens=["t"], keys=[("k", "admin@example.com")])
        cf.add_zone("z1", [cf.record("a.example.com", "A", "192.0.2.1", id="r1",
                                     proxied=True, comment="home", tags=["site:home"]),
                           cf.record("_sip._tcp.example.com", "SRV", ABSENT)],
                    name="example.com")
        cf.refuse("b.example.com", "AAAA")    # that write gets "success": false
        cf.per_page = 2                       # the page size when the query names none
        cf.total_count = False                # result_info without total_count
        cf.after_page(1, lambda records: records.pop(0))   # a deletion between pages 1 and 2
        ... w.run(...) ...
        assert cf.zones["z1"][0]["content"] == "198.51.100.7"

Records. `FakeProvider.record(name, type, content, id=None, proxied=None,
ttl=1, comment=None, tags=(), settings=None, **extra)` is a record as the
provider lists it today: id (fresh 32 hex digits unless given; "" stays
""), name (see Names), type, content (AAAA in RFC 5952 form when it parses;
None lists null, ABSENT leaves the member out), proxiable, proxied (False
unless given for A, AAAA and CNAME; absent for other types unless given),
ttl, settings (those of the type, {"ipv4_only": false, "ipv6_only": false}
on A and AAAA, {"flatten_cname": false} on CNAME, {} on others, updated
with `settings`), meta, comment, tags, created_on and modified_on, then
comment_modified_on when the comment is not None and tags_modified_on when
there are tags; no zone_id or zone_name. `extra` members are added as they
are, so that a test can put odd ones in. `zones[zone_id]` holds the stored
dicts; a write changes a stored dict in place.

Names are stored and listed as the provider does: lower case, one trailing
dot dropped, each label that is not ASCII in its A-label form (Python's
"idna" codec; a label it cannot convert stays as sent, lower-cased). A zone
added with a `name` also makes names full: a written name that is neither
the zone's name nor ends with "." and the zone's name gets them appended,
and "@" is the zone's name.

Rate limit. With `cf.rate_limit` set to N, the requests after the first N
(all of them, whatever they ask) get HTTP 429 with code 971 "Please wait and
consider throttling your request speed" and the headers Retry-After (300),
Ratelimit and Ratelimit-Policy, as the provider answers for five minutes
once a user has passed 1,200 requests; None (the default) sets no limit.

Credentials are checked next on every request. `tokens` is an iterable of
tokens that may use every zone, or a dict of token -> the zone ids it may
use (None: every zone); `keys` holds (key, e-mail) pairs, which may use
every zone. An Authorization header decides alone: unless it is "Bearer "
(the scheme in any case) and a token of the RFC 6750 form (letters,
digits, "-._~+/", then "="s) the answer is HTTP 400 with 6003 "Invalid request headers" carrying 6111
"Invalid format for Authorization header" in "error_chain"; a well-formed
token that is not in `tokens` gets 403 with 9109 "Invalid access token",
and a known one gets 403 with 10000 "Authentication error" on a zone it
may not use. Without it, X-Auth-Key and X-Auth-Email must form a pair in
`keys`, else 403 with 9103 when either was sent and 9106 when neither was.

Listing. `?per_page=` (1 to 5,000,000, default `cf.per_page`, 100) and
`?page=` (from 1) select a page; a page past the end is empty and a value
out of range gets 400 with code 9208. `cf.page_size_cap` N serves pages of
at most N records whatever was asked (result_info's per_page then says N).
`?type=` (exact) and `?name.exact=` (compared in A-label form, any case)
filter the records before they are paged; total_count and total_pages still
count the whole zone, as the provider documents. result_info carries page,
per_page, count, total_count and total_pages; `cf.total_count` and
`cf.total_pages` False leave those out, `cf.result_info` False the whole
member. With `cf.cursor` True the answers take the cursor style:
result_info holds count, per_page and cursor (the token of the page after
this one, on every page, the last included), and no page and no totals;
`?cursor=<token>` then selects a page as `?page=` does, which still works;
`asked_page(request)` tells which page a listing request asked for.
`after_page(page, change, zone=None)` calls `change(records)` once, with the
zone's stored list, right after page `page` of that zone's listing (None: of
any zone) was answered, so that a test can add, delete or change records
between two page requests and shift the pages that follow.
`after_request(match, change, zone=None)` does the same after the first
request of any kind for which `match(request)` is true (a listing page, a
look-up, a write), so the zone can change between any two requests.

Writes. The body must be a JSON object (else 400 with 9207), POST and PUT
need type, name and content, proxied must be a boolean, comment a string or
null, tags a list of strings and settings an object (else 9207 too). A write
is refused with 400, and changes nothing, when its ttl is a string (9022), a
number but no integer (9208) or an integer neither 1 nor 60..86400 (1004
"DNS Validation Error" carrying 9021 in "error_chain"), when its comment
is longer than `cf.comment_limit` characters (100, the free plan's; 500 on
the largest plans; 1004 carrying 9023 "Comment too long", a code the
provider's notes do not give, so this fake's own), when the content of
an A or AAAA record is no address of that family (9005, 9006), when the
record would equal another of its zone in type, name and content (81058),
when an A or AAAA record would stand beside a CNAME of its name (81053 "An
A, AAAA, or CNAME record with that host already exists.") and when a CNAME
and any other record would share a name (81054 "A CNAME record with that
host already exists."). A record id that is not in the zone gets 404
with 81044. AAAA contents are stored in RFC 5952 form. PUT gives every
field the body leaves out its default (proxied False, ttl 1, comment null,
tags empty, the type's settings); PATCH changes only the fields it carries
(settings member by member); both set modified_on, and comment_modified_on
or tags_modified_on when the body carries a comment or tags. The answer is
{"success": true, "result": <the record as stored>, ...}, and the world's
log shows that record under the request. A record keeps the proxied, ttl
and comment that its write gave, and lists them so; the provider's notes
say nothing of a proxied record's TTL, so none is changed for it. Other methods get 405 with 7001.

Routes that a test scripts on `w.api` itself (with a method or a path) take
precedence, so a listing made of arbitrary bytes is
`w.api.script(json_reply(b"..."), method="GET", path="/client/v4/zones/z1/dns_records")`.
`refuse(name, type, reply)` makes a write (POST, PUT or PATCH) whose record
would have that name and type (None: any) get `reply`, by default a 400
"success": false envelope with 81057, and change nothing. Unknown zones get
7003, unknown routes 7000; every answer is compact JSON, as the provider's.
"""

import base64
import copy
import datetime
import ipaddress
import json
import re
import threading
import uuid

from world import API_HOST, json_reply, text

# A record content given as this is left out of the record.
ABSENT = object()

TRACE_PATH = "/cdn-cgi/trace"


def trace_page(ip, agent, host=API_HOST, warp="off"):
    """The trace page as the provider writes it, for a caller at `ip` naming `agent`."""
    return (f"fl=1f1\nh={host}\nip={ip}\nts=1767225600.123\nvisit_scheme=https\nuag={agent}\n"
            f"colo=FRA\nhttp=http/1.1\nloc=DE\ntls=TLSv1.3\nsni=plaintext\nwarp={warp}\ngateway=off\n")


_ROUTE = re.compile(r"/client/v4/zones/([^/]+)/dns_records(?:/([^/]+))?")
_PROXIABLE = ("A", "AAAA", "CNAME")
_ADDRESS = {"A": (ipaddress.IPv4Address, 9005, "Content for A record must be a valid IPv4 address."),
            "AAAA": (ipaddress.IPv6Address, 9006, "Content for AAAA record must be a valid IPv6 address.")}
_SETTINGS = {"A": {"ipv4_only": False, "ipv6_only": False}, "AAAA": {"ipv4_only": False, "ipv6_only": False},
             "CNAME": {"flatten_cname": False}}
_MAX_PER_PAGE = 5_000_000
# RFC 6750's b64token, the form of a bearer token.
_BEARER_TOKEN = re.compile(r"[A-Za-z0-9._~+/-]+=*")
_CURSOR = re.compile(r"page:([1-9][0-9]*)")


def _compact(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False)


def _error(status, code, message, chain=None, headers=()):
    error = {"code": code, "message": message}
    if chain:
        error["error_chain"] = [{"code": c, "message": m} for c, m in chain]
    return json_reply(_compact({"result": None, "success": False, "errors": [error], "messages": []}),
                      status=status, headers=headers)


def _invalid_body():
    return _error(400, 9207, "Request body is invalid.")


def _now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def _a_label(label):
    if label.isascii():
        return label.lower()
    try:
        return label.encode("idna").decode("ascii")
    except UnicodeError:
        return label.lower()


def _stored_name(name, zone_name=None):
    """`name` as the provider stores it; with `zone_name`, also made full."""
    name = name[:-1] if name.endswith(".") else name
    name = ".".join(_a_label(label) for label in name.split("."))
    if zone_name is None:
        return name
    if name == "@":
        return zone_name
    return name if name == zone_name or name.endswith("." + zone_name) else name + "." + zone_name


def _stored_content(type, content):
    if type == "AAAA" and isinstance(content, str):
        try:
            return ipaddress.IPv6Address(content).compressed
        except ValueError:
            pass
    return content


def _settings(type, given=None):
    return {**_SETTINGS.get(type, {}), **copy.deepcopy(given or {})}


def _is_address(kind, content):
    # ipaddress takes "fe80::1%eth0" for an address; the provider does not.
    if not isinstance(content, str) or "%" in content:
        return False
    try:
        kind(content)
    except ValueError:
        return False
    return True


def _well_typed(body):
    """Whether the members that the provider types have the right JSON types (ttl aside)."""
    checks = {"type": lambda v: isinstance(v, str), "name": lambda v: isinstance(v, str),
              "content": lambda v: isinstance(v, str), "proxied": lambda v: isinstance(v, bool),
              "comment": lambda v: v is None or isinstance(v, str),
              "tags": lambda v: isinstance(v, list) and all(isinstance(t, str) for t in v),
              "settings": lambda v: isinstance(v, dict)}
    return all(check(body[key]) for key, check in checks.items() if key in body)


def _ttl_refusal(ttl):
    # bool is an int to Python but not a number to JSON.
    if isinstance(ttl, str):
        return _error(400, 9022, "TTL must be a number, not a string.")
    if not isinstance(ttl, int) or isinstance(ttl, bool):
        return _error(400, 9208, "Failed to parse. ttl must be a number.")
    if ttl != 1 and not 60 <= ttl <= 86400:
        return _error(400, 1004, "DNS Validation Error",
                      [(9021, "TTL must be between 60 and 86400 seconds, or 1 for Automatic.")])
    return None


def _neighbour_refusal(record, others):
    """The refusal of `record` beside `others`, the other records of its name, or None."""
    cname = record.get("type") == "CNAME"
    if not cname and not any(r.get("type") == "CNAME" for r in others) or cname and not others:
        return None
    if record.get("type") in _ADDRESS:
        return _error(400, 81053, "An A, AAAA, or CNAME record with that host already exists.")
    return _error(400, 81054, "A CNAME record with that host already exists.")


def _page_number(query, name, default, highest):
    text = query.get(name, [str(default)])[0]
    if not text.isascii() or not text.isdigit() or not 1 <= int(text) <= highest:
        return None
    return int(text)


def _cursor(page):
    """The opaque token that selects `page` in the cursor style."""
    return base64.urlsafe_b64encode(f"page:{page}".encode()).decode().rstrip("=")


def _cursor_page(token):
    try:
        text = base64.urlsafe_b64decode(token + "=" * (-len(token) % 4)).decode("ascii")
    except ValueError:
        return None
    found = _CURSOR.fullmatch(text)
    return int(found.group(1)) if found else None


def _chosen(record, query):
    """Whether the listing's filters `type` and `name.exact` (either: all) take `record`."""
    if "type" in query and record.get("type") != query["type"][0]:
        return False
    if "name.exact" in query and record.get("name") != _stored_name(query["name.exact"][0]):
        return False
    return True


def _is_listing(request):
    return request.method == "GET" and _ROUTE.fullmatch(request.path).group(2) is None


def asked_page(request):
    """The page that a listing request asks for by ?cursor= or ?page= (1 when
    by neither), or None when the query names none that can be."""
    if "cursor" in request.query:
        return _cursor_page(request.query["cursor"][0])
    return _page_number(request.query, "page", 1, float("inf"))


class FakeProvider:
    """The provider's state and its answers; installs itself on `world`'s API host."""

    def __init__(self, world, tokens=(), keys=(), host=API_HOST):
        self.zones = {}
        self.per_page = 100
        self.total_pages = True
        self.total_count = True
        self.result_info = True
        self.cursor = False
        self.page_size_cap = None
        self.rate_limit = None
        self.comment_limit = 100
        self._answered = 0
        self._tokens = dict(tokens) if isinstance(tokens, dict) else {token: None for token in tokens}
        self._keys = set(tuple(pair) for pair in keys)
        self._zone_names = {}
        self._refusals = []
        self._hooks = []
        self._lock = threading.Lock()
        # The address the trace page gives in each family ("IPv4", "IPv6");
        # without one the page is not served.
        self.trace_ips = {}
        world.service(host).script(self.answer)

    @staticmethod
    def record(name, type, content, id=None, proxied=None, ttl=1, comment=None, tags=(), settings=None, **extra):
        """A record as the provider lists it; see the module docstring."""
        now = _now()
        record = {"id": uuid.uuid4().hex if id is None else id, "name": _stored_name(name), "type": type}
        if content is not ABSENT:
            record["content"] = _stored_content(type, content)
        record["proxiable"] = type in _PROXIABLE
        if type in _PROXIABLE or proxied is not None:
            record["proxied"] = bool(proxied)
        record.update(ttl=ttl, settings=_settings(type, settings),
                      meta={"auto_added": False, "managed_by_apps": False, "managed_by_argo_tunnel": False},
                      comment=comment, tags=list(tags), created_on=now, modified_on=now)
        if comment is not None:
            record["comment_modified_on"] = now
        if tags:
            record["tags_modified_on"] = now
        record.update(extra)
        return record

    def _trace(self, request):
        """The trace page, with the address of the family the request came in,
        when `trace_ips` holds one; else 404 "not found", as an unscripted service."""
        ip = self.trace_ips.get(request.family)
        if ip is None:
            return text("not found\n", status=404)
        return text(trace_page(ip, request.header("user-agent") or ""))

    def add_zone(self, zone_id, records=(), name=None):
        """Zone `zone_id` holds `records`; a `name` makes written names full (see Names)."""
        with self._lock:
            self.zones[zone_id] = list(records)
            self._zone_names[zone_id] = name and _stored_name(name)

    def refuse(self, name=None, type=None, reply=None):
        """Writes whose record would have `name` and `type` (None: any) are not
        applied and get `reply`, by default a "success": false envelope."""
        with self._lock:
            self._refusals.append((name and _stored_name(name), type,
                                   reply or _error(400, 81057, "Record already exists.")))

    def after_page(self, page, change, zone=None):
        """Once page `page` of `zone`'s listing (None: any zone's) has been
        answered, calls `change(records)` with that zone's stored list, once."""
        self.after_request(lambda request: _is_listing(request) and asked_page(request) == page, change, zone)

    def after_request(self, match, change, zone=None):
        """Once a request of `zone` (None: any zone) for which `match(request)`
        is true has been answered, calls `change(records)` with that zone's
        stored list, once."""
        with self._lock:
            self._hooks.append((zone, match, change))

    def answer(self, request):
        with self._lock:
            self._answered += 1
            limited = self.rate_limit is not None and self._answered > self.rate_limit
        if limited:
            return _error(429, 971, "Please wait and consider throttling your request speed",
                          headers=[("Retry-After", "300"), ("Ratelimit", '"default";r=0;t=300'),
                                   ("Ratelimit-Policy", '"default";q=1200;w=300')])
        if request.method == "GET" and request.path == TRACE_PATH:
            return self._trace(request)
        refusal, zones = self._credentials(request)
        if refusal:
            return refusal
        route = _ROUTE.fullmatch(request.path)
        if not route:
            return _error(404, 7000, "No route for that URI")
        zone, record_id = route.groups()
        if zones is not None and zone not in zones:
            return _error(403, 10000, "Authentication error")
        with self._lock:
            if zone not in self.zones:
                return _error(400, 7003, "Could not route to " + request.path
                              + ", perhaps your object identifier is invalid?")
            reply = self._route(zone, record_id, request)
            due = [hook for hook in self._hooks if hook[0] in (None, zone) and hook[1](request)]
            self._hooks = [hook for hook in self._hooks if hook not in due]
            for _, _, change in due:
                change(self.zones[zone])
            return reply

    def _route(self, zone, record_id, request):
        if (request.method, record_id is None) == ("GET", True):
            return self._listing(zone, request.query)
        if (request.method, record_id is None) == ("POST", True):
            return self._write(zone, None, "POST", request.body)
        if record_id is not None and request.method in ("GET", "PUT", "PATCH"):
            if not any(r["id"] == record_id for r in self.zones[zone]):
                return _error(404, 81044, "Record does not exist.")
            if request.method == "GET":
                return self._success(next(r for r in self.zones[zone] if r["id"] == record_id))
            return self._write(zone, record_id, request.method, request.body)
        return _error(405, 7001, f"Method {request.method} not available for that URI.")

    def _credentials(self, request):
        """(refusal or None, the zone ids the credentials may use or None for every zone)."""
        authorization = request.header("authorization")
        if authorization is not None:
            scheme, _, token = authorization.partition(" ")
            if scheme.lower() != "bearer" or not _BEARER_TOKEN.fullmatch(token):
                return _error(400, 6003, "Invalid request headers",
                              [(6111, "Invalid format for Authorization header")]), None
            if token not in self._tokens:
                return _error(403, 9109, "Invalid access token"), None
            zones = self._tokens[token]
            return None, None if zones is None else set(zones)
        key, email = request.header("x-auth-key"), request.header("x-auth-email")
        if (key, email) in self._keys:
            return None, None
        if key is not None or email is not None:
            return _error(403, 9103, "Unknown X-Auth-Key or X-Auth-Email"), None
        return _error(403, 9106, "Missing X-Auth-Key, X-Auth-Email or Authorization headers"), None

    def _listing(self, zone, query):
        records = self.zones[zone]
        per_page = _page_number(query, "per_page", self.per_page, _MAX_PER_PAGE)
        if per_page is None:
            return _error(400, 9208, f"Failed to parse. per_page must be a number from 1 to {_MAX_PER_PAGE}.")
        if self.page_size_cap is not None:
            per_page = min(per_page, self.page_size_cap)
        if "cursor" in query:
            page = _cursor_page(query["cursor"][0])
            if page is None:
                return _error(400, 9208, "Failed to parse. cursor is invalid.")
        else:
            page = _page_number(query, "page", 1, float("inf"))
            if page is None:
                return _error(400, 9208, "Failed to parse. page must be a number from 1.")
        chosen = [r for r in records if _chosen(r, query)]
        shown = chosen[(page - 1) * per_page:page * per_page]
        answer = {"result": shown, "success": True, "errors": [], "messages": []}
        if self.result_info and self.cursor:
            answer["result_info"] = {"count": len(shown), "per_page": per_page, "cursor": _cursor(page + 1)}
        elif self.result_info:
            info = answer["result_info"] = {"page": page, "per_page": per_page, "count": len(shown)}
            if self.total_count:
                info["total_count"] = len(records)
            if self.total_pages:
                info["total_pages"] = -(-len(records) // per_page)
        return json_reply(_compact(answer))

    def _write(self, zone, record_id, method, body):
        try:
            wanted = json.loads(body)
        except ValueError:
            return _invalid_body()
        if (not isinstance(wanted, dict) or not _well_typed(wanted)
                or method != "PATCH" and not {"type", "name", "content"} <= wanted.keys()):
            return _invalid_body()
        records = self.zones[zone]
        old = next((r for r in records if r["id"] == record_id), None)
        record = self._candidate(zone, old, method, wanted)
        for refused_name, refused_type, reply in self._refusals:
            if refused_name in (None, record.get("name")) and refused_type in (None, record.get("type")):
                return reply
        if "ttl" in wanted and (refusal := _ttl_refusal(wanted["ttl"])):
            return refusal
        if len(wanted.get("comment") or "") > self.comment_limit:
            return _error(400, 1004, "DNS Validation Error",
                          [(9023, f"Comment too long: at most {self.comment_limit} characters.")])
        identity = ("type", "name", "content")
        if any(key in wanted for key in identity):
            if record.get("type") in _ADDRESS:
                kind, code, message = _ADDRESS[record["type"]]
                if not _is_address(kind, record.get("content")):
                    return _error(400, code, message)
            if any(r is not old and all(r.get(k) == record.get(k) for k in identity) for r in records):
                return _error(400, 81058, "An identical record already exists.")
        if "type" in wanted or "name" in wanted:
            others = [r for r in records if r is not old and r.get("name") == record.get("name")]
            if refusal := _neighbour_refusal(record, others):
                return refusal
        if old is None:
            records.append(record)
        else:
            old.clear()
            old.update(record)
        return self._success(record, note="stored: " + json.dumps(record))

    def _candidate(self, zone, old, method, wanted):
        """The record as `wanted` would leave it."""
        now = _now()
        if method != "PATCH":
            record = self.record(wanted["name"], wanted["type"], wanted["content"],
                                 proxied=wanted.get("proxied"), ttl=wanted.get("ttl", 1),
                                 comment=wanted.get("comment"), tags=wanted.get("tags", ()),
                                 settings=wanted.get("settings"))
            record["name"] = _stored_name(wanted["name"], self._zone_names.get(zone))
            if old is not None:
                record.update(id=old["id"], meta=old["meta"], created_on=old["created_on"])
        else:
            record = copy.deepcopy(old)
            for key in ("type", "proxied", "ttl", "comment", "tags"):
                if key in wanted:
                    record[key] = copy.deepcopy(wanted[key])
            if "name" in wanted:
                record["name"] = _stored_name(wanted["name"], self._zone_names.get(zone))
            if "content" in wanted or "type" in wanted:
                record["content"] = _stored_content(record.get("type"),
                                                    wanted.get("content", record.get("content")))
            if "type" in wanted and wanted["type"] != old.get("type"):
                record["proxiable"] = record["type"] in _PROXIABLE
                if record["proxiable"]:
                    record.setdefault("proxied", False)
                record["settings"] = _settings(record["type"])
            if "settings" in wanted:
                record["settings"] = {**record.get("settings", {}), **copy.deepcopy(wanted["settings"])}
            record["modified_on"] = now
        for key in ("comment", "tags"):
            if key in wanted:
                record[key + "_modified_on"] = now
        return record

    @staticmethod
    def _success(record, note=None):
        return json_reply(_compact({"success": True, "result": record, "errors": [], "messages": []}),
                          note=note)
