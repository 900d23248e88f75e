"""A fake Cloudflare API v4 DNS-records service for end-to-end tests.

It keeps zones in memory (zone id -> list of record dicts, in listing order)
and answers, on the world's api.cloudflare.com service:

    GET   /client/v4/zones/<zone>/dns_records         the listing, paged
    POST  /client/v4/zones/<zone>/dns_records         create a record (fresh hex id)
    GET   /client/v4/zones/<zone>/dns_records/<id>    one record
    PUT   /client/v4/zones/<zone>/dns_records/<id>    overwrite it
    PATCH /client/v4/zones/<zone>/dns_records/<id>    change only the fields sent

    from world import World, text
    from provider import FakeProvider

    with World() as w:
        cf = FakeProvider(w, tokens=["t"], keys=[("k", "admin@example.com")])
        cf.add_zone("z1", [cf.record("a.example.com", "A", "192.0.2.1", id="r1",
                                     proxied=True, comment="home", tags=["site:home"])])
        cf.refuse("b.example.com", "AAAA")    # that write gets "success": false
        cf.per_page = 2                       # the page size when the query names none
        cf.total_pages = False                # result_info without total_pages
        ... w.run(...) ...
        assert cf.zones["z1"][0]["content"] == "198.51.100.7"

Records. `FakeProvider.record(name, type, content, id=None, proxied=None,
ttl=1, comment=None, tags=(), **extra)` is a record as the provider lists it
today: id (fresh 32 hex digits unless given), name (lower case, one trailing
dot dropped), type, content (AAAA in RFC 5952 form when it parses), proxiable,
proxied (False unless given for A, AAAA and CNAME; absent for other types
unless given), ttl, settings, meta, comment, tags, created_on and modified_on;
no zone_id or zone_name. `extra` members are added as they are, so that a
test can put odd ones in. `zones[zone_id]` holds the stored dicts; a write
changes a stored dict in place.

Credentials are checked first on every request: it passes with
"Authorization: Bearer <t>" for t in `tokens`, or with X-Auth-Key and
X-Auth-Email forming a pair in `keys`. Otherwise it gets HTTP 403 with code
10000 "Authentication error" when an Authorization header was sent, 9103
when X-Auth-Key or X-Auth-Email was, and 9106 when none of them was.

Listing. `?per_page=` (1 to 5,000,000, default `cf.per_page`, 100) and
`?page=` (from 1) select a page; a page past the end is empty and a value
out of range gets 400 with code 9208. result_info carries page, per_page,
count, total_count and total_pages (total_pages left out when
`cf.total_pages` is False).

Writes. The body must be a JSON object (else 400 with 9207), POST and PUT
need type, name and content, proxied must be a boolean, comment a string or
null, tags a list of strings and settings an object (else 9207 too). A write
is refused with 400, and changes nothing, when its ttl is a string (9022), a
number but no integer (9208) or an integer neither 1 nor 60..86400 (1004
"DNS Validation Error" carrying 9021 in "error_chain"), when the content of
an A or AAAA record is no address of that family (9005, 9006), and when the
record would equal another of its zone in type, name and content (81058). A
record id that is not in the zone gets 404 with 81044. Names are stored
lower case without a trailing dot, AAAA contents in RFC 5952 form. PUT gives
every field the body leaves out its default (proxied False, ttl 1, comment
null, tags and settings empty); PATCH changes only the fields it carries;
both set modified_on. The answer is {"success": true, "result": <the
record as stored>, ...}, and the world's log shows that record under the
request. Other methods get 405 with 7001.

Routes that a test scripts on `w.api` itself (with a method or a path) take
precedence, so a listing made of arbitrary bytes is
`w.api.script(json_reply(b"..."), method="GET", path="/client/v4/zones/z1/dns_records")`.
`refuse(name, type, reply)` makes a write (POST, PUT or PATCH) whose record
would have that name and type (None: any) get `reply`, by default a 400
"success": false envelope with 81057, and change nothing. Unknown zones get
7003, unknown routes 7000; every answer is compact JSON, as the provider's.
"""

import copy
import datetime
import ipaddress
import json
import re
import threading
import uuid

from world import API_HOST, json_reply

_ROUTE = re.compile(r"/client/v4/zones/([^/]+)/dns_records(?:/([^/]+))?")
_PROXIABLE = ("A", "AAAA", "CNAME")
_ADDRESS = {"A": (ipaddress.IPv4Address, 9005, "Content for A record must be a valid IPv4 address."),
            "AAAA": (ipaddress.IPv6Address, 9006, "Content for AAAA record must be a valid IPv6 address.")}
_MAX_PER_PAGE = 5_000_000


def _compact(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False)


def _error(status, code, message, chain=None):
    error = {"code": code, "message": message}
    if chain:
        error["error_chain"] = [{"code": c, "message": m} for c, m in chain]
    return json_reply(_compact({"result": None, "success": False, "errors": [error], "messages": []}),
                      status=status)


def _invalid_body():
    return _error(400, 9207, "Request body is invalid.")


def _now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def _stored_name(name):
    name = name.lower()
    return name[:-1] if name.endswith(".") else name


def _stored_content(type, content):
    if type == "AAAA" and isinstance(content, str):
        try:
            return ipaddress.IPv6Address(content).compressed
        except ValueError:
            pass
    return content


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


def _page_number(query, name, default, highest):
    text = query.get(name, [str(default)])[0]
    if not text.isascii() or not text.isdigit() or not 1 <= int(text) <= highest:
        return None
    return int(text)


class FakeProvider:
    """The provider's state and its answers; installs itself on `world`'s API host."""

    def __init__(self, world, tokens=(), keys=(), host=API_HOST):
        self.zones = {}
        self.per_page = 100
        self.total_pages = True
        self._tokens = set(tokens)
        self._keys = set(tuple(pair) for pair in keys)
        self._refusals = []
        self._lock = threading.Lock()
        world.service(host).script(self.answer)

    @staticmethod
    def record(name, type, content, id=None, proxied=None, ttl=1, comment=None, tags=(), **extra):
        """A record as the provider lists it; see the module docstring."""
        now = _now()
        record = {"id": id or uuid.uuid4().hex, "name": _stored_name(name), "type": type,
                  "content": _stored_content(type, content), "proxiable": type in _PROXIABLE}
        if type in _PROXIABLE or proxied is not None:
            record["proxied"] = bool(proxied)
        record.update(ttl=ttl, settings={},
                      meta={"auto_added": False, "managed_by_apps": False, "managed_by_argo_tunnel": False},
                      comment=comment, tags=list(tags), created_on=now, modified_on=now)
        record.update(extra)
        return record

    def add_zone(self, zone_id, records=()):
        with self._lock:
            self.zones[zone_id] = list(records)

    def refuse(self, name=None, type=None, reply=None):
        """Writes whose record would have `name` and `type` (None: any) are not
        applied and get `reply`, by default a "success": false envelope."""
        with self._lock:
            self._refusals.append((name and _stored_name(name), type,
                                   reply or _error(400, 81057, "Record already exists.")))

    def answer(self, request):
        refusal = self._credentials_refusal(request)
        if refusal:
            return refusal
        route = _ROUTE.fullmatch(request.path)
        if not route:
            return _error(404, 7000, "No route for that URI")
        zone, record_id = route.groups()
        with self._lock:
            if zone not in self.zones:
                return _error(400, 7003, "Could not route to " + request.path
                              + ", perhaps your object identifier is invalid?")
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

    def _credentials_refusal(self, request):
        authorization = request.header("authorization")
        scheme, _, token = (authorization or "").partition(" ")
        if scheme.lower() == "bearer" and token in self._tokens:
            return None
        key, email = request.header("x-auth-key"), request.header("x-auth-email")
        if (key, email) in self._keys:
            return None
        if authorization is not None:
            return _error(403, 10000, "Authentication error")
        if key is not None or email is not None:
            return _error(403, 9103, "Unknown X-Auth-Key or X-Auth-Email")
        return _error(403, 9106, "Missing X-Auth-Key, X-Auth-Email or Authorization headers")

    def _listing(self, zone, query):
        records = self.zones[zone]
        per_page = _page_number(query, "per_page", self.per_page, _MAX_PER_PAGE)
        if per_page is None:
            return _error(400, 9208, f"Failed to parse. per_page must be a number from 1 to {_MAX_PER_PAGE}.")
        page = _page_number(query, "page", 1, float("inf"))
        if page is None:
            return _error(400, 9208, "Failed to parse. page must be a number from 1.")
        shown = records[(page - 1) * per_page:page * per_page]
        info = {"page": page, "per_page": per_page, "count": len(shown), "total_count": len(records)}
        if self.total_pages:
            info["total_pages"] = -(-len(records) // per_page)
        return json_reply(_compact({"result": shown, "success": True, "errors": [], "messages": [],
                                    "result_info": info}))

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
        record = self._candidate(old, method, wanted)
        for refused_name, refused_type, reply in self._refusals:
            if refused_name in (None, record.get("name")) and refused_type in (None, record.get("type")):
                return reply
        if "ttl" in wanted and (refusal := _ttl_refusal(wanted["ttl"])):
            return refusal
        identity = ("type", "name", "content")
        if any(key in wanted for key in identity):
            if record.get("type") in _ADDRESS:
                kind, code, message = _ADDRESS[record["type"]]
                if not _is_address(kind, record.get("content")):
                    return _error(400, code, message)
            if any(r is not old and all(r.get(k) == record.get(k) for k in identity) for r in records):
                return _error(400, 81058, "An identical record already exists.")
        if old is None:
            records.append(record)
        else:
            old.clear()
            old.update(record)
        return self._success(record, note="stored: " + json.dumps(record))

    def _candidate(self, old, method, wanted):
        """The record as `wanted` would leave it."""
        if method != "PATCH":
            record = self.record(wanted["name"], wanted["type"], wanted["content"],
                                 proxied=wanted.get("proxied"), ttl=wanted.get("ttl", 1),
                                 comment=wanted.get("comment"), tags=wanted.get("tags", ()))
            record["settings"] = copy.deepcopy(wanted.get("settings", {}))
            if old is not None:
                record.update(id=old["id"], meta=old["meta"], created_on=old["created_on"])
            return record
        record = copy.deepcopy(old)
        for key in ("type", "proxied", "ttl", "comment", "tags", "settings"):
            if key in wanted:
                record[key] = copy.deepcopy(wanted[key])
        if "name" in wanted:
            record["name"] = _stored_name(wanted["name"])
        if "content" in wanted or "type" in wanted:
            record["content"] = _stored_content(record.get("type"), wanted.get("content", record.get("content")))
        if "type" in wanted:
            record["proxiable"] = record["type"] in _PROXIABLE
            if record["proxiable"]:
                record.setdefault("proxied", False)
        record["modified_on"] = _now()
        return record

    @staticmethod
    def _success(record, note=None):
        return json_reply(_compact({"success": True, "result": record, "errors": [], "messages": []}),
                          note=note)
