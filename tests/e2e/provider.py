"""A fake Cloudflare API v4 DNS-records service for end-to-end tests.

It keeps zones in memory (zone id -> list of record dicts with id, zone_id,
name, type, content, proxied, ttl, in listing order) and answers, on the
world's api.cloudflare.com service:

    GET  /client/v4/zones/<zone>/dns_records         the listing envelope
    PUT  /client/v4/zones/<zone>/dns_records/<id>    overwrite a record
    POST /client/v4/zones/<zone>/dns_records         create one (fresh hex id)

    from world import World, text
    from provider import FakeProvider

    with World() as w:
        cf = FakeProvider(w)
        cf.add_zone("z1", [cf.record("z1", "a.example.com", "A", "192.0.2.1", id="r1")])
        cf.refuse("b.example.com", "AAAA")    # that write gets "success": false
        cf.per_page = 100                     # page the listing as the real API does
        ... w.run(...) ...
        assert cf.zones["z1"][0]["content"] == "198.51.100.7"

Authentication is not checked; the world records every request. Routes that
a test scripts on `w.api` itself (with a method or a path) take precedence,
so a listing made of arbitrary bytes is `w.api.script(json_reply(b"..."),
method="GET", path="/client/v4/zones/z1/dns_records")`. Unknown zones,
records and routes get error envelopes shaped like the real API's.
"""

import json
import re
import threading
import uuid

from world import API_HOST, json_reply

_ROUTE = re.compile(r"/client/v4/zones/([^/]+)/dns_records(?:/([^/]+))?")


def _error(status, code, message):
    return json_reply({"success": False, "errors": [{"code": code, "message": message}],
                       "messages": [], "result": None}, status=status)


def _write_answer(record):
    return json_reply({"success": True, "result": record, "errors": [], "messages": []})


class FakeProvider:
    """The provider's state and its answers; installs itself on `world`'s API host."""

    def __init__(self, world, host=API_HOST):
        self.zones = {}
        self.per_page = None   # None: the whole zone in one listing, ?page ignored
        self._refusals = []
        self._lock = threading.Lock()
        world.service(host).script(self.answer)

    @staticmethod
    def record(zone_id, name, type, content, id=None, proxied=False, ttl=1):
        """A record as the provider lists it; the id is fresh unless given."""
        return {"id": id or uuid.uuid4().hex, "zone_id": zone_id, "name": name, "type": type,
                "content": content, "proxied": proxied, "ttl": ttl}

    def add_zone(self, zone_id, records=()):
        with self._lock:
            self.zones[zone_id] = list(records)

    def refuse(self, name=None, type=None, reply=None):
        """Writes (PUT or POST) whose body names `name` and `type` (None: any)
        are not applied and get `reply`, by default a "success": false envelope."""
        with self._lock:
            self._refusals.append((name, type, reply or _error(400, 81057, "Record already exists.")))

    def answer(self, request):
        route = _ROUTE.fullmatch(request.path)
        if not route:
            return _error(404, 7000, "No route for that URI")
        zone, record_id = route.groups()
        with self._lock:
            if zone not in self.zones:
                return _error(400, 7003, "Could not route to " + request.path
                              + ", perhaps your object identifier is invalid?")
            if request.method == "GET" and record_id is None:
                return self._listing(zone, request.query)
            if request.method in ("PUT", "POST") and (record_id is None) == (request.method == "POST"):
                return self._write(zone, record_id, request.body)
            return _error(405, 10000, "Method not allowed")

    def _listing(self, zone, query):
        records = self.zones[zone]
        per_page = self.per_page or max(len(records), 100)
        page = query.get("page", ["1"])[0] if self.per_page else "1"
        page = int(page) if page.isdigit() and int(page) > 0 else 1
        shown = records[(page - 1) * per_page:page * per_page]
        return json_reply({"result": shown, "success": True, "errors": [], "messages": [],
                           "result_info": {"page": page, "per_page": per_page, "count": len(shown),
                                           "total_count": len(records),
                                           "total_pages": max(1, -(-len(records) // per_page))}})

    def _write(self, zone, record_id, body):
        try:
            wanted = json.loads(body)
            name, type, content = wanted["name"], wanted["type"], wanted["content"]
        except (ValueError, TypeError, KeyError):
            return _error(400, 9207, "Request body is invalid.")
        for refused_name, refused_type, reply in self._refusals:
            if refused_name in (None, name) and refused_type in (None, type):
                return reply
        ttl = wanted.get("ttl", 1)
        ttl = int(ttl) if str(ttl).isdigit() else ttl
        if record_id is None:
            record = self.record(zone, name, type, content, ttl=ttl)
            self.zones[zone].append(record)
        else:
            record = next((r for r in self.zones[zone] if r["id"] == record_id), None)
            if record is None:
                return _error(404, 81044, "Record does not exist.")
            record.update(name=name, type=type, content=content, ttl=ttl)
        return _write_answer(dict(record))
