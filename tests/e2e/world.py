"""A fake of the outside world for end-to-end runs of the real zonekeeper.

A World is a throwaway CA (made with the openssl command in a temporary
directory), HTTP CONNECT proxies on 127.0.0.1 that terminate TLS themselves
with a leaf issued for whatever host the client asked for, and scriptable
fake HTTPS services behind them, one per host name. Everything it sees is
recorded. Only the Python standard library and `openssl` are used; nothing
leaves loopback and nothing is written into the source tree.

    from world import World, text, json_reply, redirect
    from provider import FakeProvider

    with World() as w:                        # closing it frees every port
        w.ipv4.script(text("198.51.100.7\\n"))
        w.ipv6.script(text("2001:db8:5:6:1:2:3:4\\n"))
        cf = FakeProvider(w, tokens=["t"])    # answers for api.cloudflare.com
        cf.add_zone("z1", [cf.record("a.example.com", "A", "192.0.2.1")])
        r = w.run(config={"ipv6_interface": "1:2:3:4\\n", "zones": [...]},
                  api_key={"api_token": "t"})
        assert r.status == 0
        assert [q.line for q in r.requests][:2] == [
            "GET api-ipv4.ip.sb/ip", "GET api-ipv6.ip.sb/ip"]
        assert r.diagnostic() == ""           # stderr, source position masked

Services. `w.service(host)` (also `w.ipv4`, `w.ipv6`, `w.api`, and
`w.ipv4_second`, `w.ipv6_second` for the echo services asked when the first
of their family gives no address) is the fake for one host. `service.script(*replies, method=None, path=None)` sets the
replies of matching requests (path is the target without its query; None
matches anything): one per request in order, the last one repeating. The
most specific route wins: (method, path), (any, path), (method, any), (any,
any). A reply is a `Reply` or a callable taking the `Request` and returning
one. Unscripted requests get 404 "not found\\n". `service.tls_fault` breaks
the TLS handshake of every connection to the host: "wrong_name" (a leaf for
wrong-name.invalid), "untrusted" (a leaf from a CA the client does not
trust), "close" (hang up after the ClientHello), "alert" (answer it with a
fatal handshake_failure alert). Each host's TLS server issues TLS 1.3
session tickets and resumes the sessions they carry, as real servers do;
`service.tickets = False` makes it issue none, so that every handshake is a
full one. `service.refuse_tool_agents`, True for
`w.ipv4` and `w.ipv6` as for the real echo service, answers every request
whose User-Agent is curl's or wget's ("curl/...", "Wget/...", any case) or
missing or empty with `TOOL_REFUSAL`, a 403 HTML page, before any script is
consulted.

Replies. `text(body, status=200, headers=(), **fields)`, `json_reply(obj or
bytes, ...)` and `redirect(location, status=302, ...)` build a `Reply`; its
fields are status, body, headers (ordered (name, value) pairs, sent as given),
reason, chunked, trailers (ordered (name, value) pairs sent after the last
chunk of a chunked body), endless_trailer (a trailer line, sent over and
over after the trailers until the client hangs up), delay (seconds before
the head), trickle_head and
trickle_body (seconds before each byte of that part), drop ("before_head",
"in_head" or "in_body": hang up there, without a TLS close_notify), endless
and note (a line shown under the request in the log of a `World(log=file)`).
Content-Length is added unless the headers carry one, so a wrong length is
just a header; after such a reply, or any drop, the connection is closed.
`Reply(body=b"[", endless=b"0123456789")` sends the body and then the
endless bytes over and over (trickled as the body is) until the client hangs
up or the world closes: in chunks when chunked, else with no Content-Length
(unless the headers carry one). A body of tens of MiB goes out in well under a second, also a
chunked one: its chunks hold 8 bytes, or a 64th of the body when that is
more; an endless body's chunks hold about 64 KiB.

Records. `w.connections` holds a `Connection` per connection to a proxy
or to the direct port (proxy, target, CONNECT headers, sni, alpn: the
protocols offered or None when the client sent no ALPN, offered_session:
whether the ClientHello offered a session to resume, tls_error, resumed:
whether the TLS handshake resumed one, requests) and `w.requests` every
`Request` in order: host, method, target, version, headers ((name, value)
pairs in order, names as sent, values without the blanks around them),
body, head (the exact bytes); `line` is "GET api-ipv4.ip.sb/ip", and
`header(name)`, `path`, `query` and `json()` help to read it. `w.errors`
holds tracebacks of the world's own failures (a reply callable that raised).

Proxies. `w.proxy` is the default proxy; `w.add_proxy(refuse=...)` starts
another, and `proxy.refuse` (None, a status such as 403, 407, 502, or
"close") makes it turn CONNECT down. Each has its own `url`.

Direct port. `w.serve_directly()` also serves every host's service on
127.0.0.1:443, for a client that goes without a proxy and resolves the
world's host names to 127.0.0.1 (a run in a mount namespace whose
/etc/hosts says so). Each connection is served as a tunnel is, for the
host that the ClientHello's SNI names (without one: the address the client
dialled), and recorded as a `Connection` with proxy None, target
"<host>:443" and no headers. The port is a privileged one: it raises
OSError where it cannot be bound, e.g. without root.

Runner. `w.run(config, api_key, env=None, timeout=90, ...)` runs
$ZONEKEEPER_BIN in a fresh directory holding config.json and api-key.json
(str or bytes as is, other values as JSON, None: no file; mode 0640, as a
user sets them up) with no standard input and an environment of only
HTTPS_PROXY=w.proxy.url, SSL_CERT_FILE=w.ca.bundle, the sanitizer knobs of this process and `env`
(a value of None removes a variable). `prepare(dir)` may change that
directory before the start, `stdout` may be a file or "closed", `stderr` a
file opened for reading and writing, whose whole content after the run is
the result's stderr (so that a test can name it in JOURNAL_STREAM), `binary`
replaces $ZONEKEEPER_BIN, and `args` are its command-line arguments. A `RunResult` has status, stdout, stderr, the
requests and connections the world saw meanwhile, files (what the directory
held afterwards) and seconds; a run that outlives `timeout` is killed and
fails the test. `mask_position(stderr)`, also `result.diagnostic()`, shows
"zonekeeper: m [src/x.cc:12]" (the position at the end of the stop's last
line) as "zonekeeper: m"; `position(stderr)`, also `result.position()`, gives
"src/x.cc:12".

Demo. `python3 world.py serve --state DIR` runs a world with a demo zone in
the foreground until SIGINT or SIGTERM, logging each request as "PATCH
api.cloudflare.com/... <body> -> 200" and, under a write that the provider
applied, "  stored: <the record as stored>". It writes DIR/config.json and
DIR/api-key.json to match, and last DIR/world.json with "proxy", "ca_file"
and "ca_dir", so that a script can wait for that file and run the binary in
DIR with HTTPS_PROXY and SSL_CERT_FILE taken from it.
"""

import dataclasses
import http
import ipaddress
import json
import os
import re
import secrets
import select
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse

# The hosts that the binary is built to ask (ZK_*_HOST in CMakeLists.txt).
IPV4_HOST = "api-ipv4.ip.sb"
IPV6_HOST = "api-ipv6.ip.sb"
# The echo services asked when the first of their family gives no address.
IPV4_SECOND_HOST = "ipv4.icanhazip.com"
IPV6_SECOND_HOST = "ipv6.icanhazip.com"
API_HOST = "api.cloudflare.com"

_POSITION = re.compile(rb" \[(src/[a-z_/]+\.cc:[0-9]+)\]$", re.M)
_ALERT = bytes([0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28])  # fatal handshake_failure
_SANITIZER_KNOBS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
_CHUNK = 8  # small chunks, so that a chunked body really has several
_BLOCK = 65536  # what an endless body sends at a time
_MAX_HEAD = 65536


class _Gone(Exception):
    """The client hung up or sent something that is no HTTP."""


def isolated():
    """Whether this process's network has nothing but loopback (see ./isolated),
    so that a run that goes direct cannot reach a real host or name server."""
    # Asked of the kernel, not of /sys, which a new namespace leaves showing
    # the host's interfaces.
    return [name for _, name in socket.if_nameindex()] == ["lo"]


def mask_position(stderr):
    """The stderr bytes as text, without the source position that ends each
    diagnostic of a stop."""
    return _POSITION.sub(b"", stderr).decode("utf-8", "backslashreplace")


def position(stderr):
    """The source position of the first diagnostic in stderr, or None."""
    found = _POSITION.search(stderr)
    return found.group(1).decode() if found else None


# --- certificates -----------------------------------------------------------

_OPENSSL_CONF = """\
[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[leaf]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = $ENV::ZK_SAN
authorityKeyIdentifier = keyid
"""
_NEW_KEY = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes")


class CA:
    """A throwaway certificate authority kept in `directory`.

    `bundle` is its certificate as a PEM file (for SSL_CERT_FILE or
    --cacert), `hashed_dir` a directory holding it as <subject hash>.0 (for
    SSL_CERT_DIR or --capath). `leaf(host)` issues a server certificate for
    `host` once and returns (cert path, key path).
    """

    def __init__(self, directory, name="zonekeeper test CA"):
        os.makedirs(directory)
        self._dir = directory
        self._conf = os.path.join(directory, "openssl.cnf")
        with open(self._conf, "w") as f:
            f.write(_OPENSSL_CONF)
        self._key = os.path.join(directory, "ca.key")
        self.bundle = os.path.join(directory, "ca.pem")
        self._openssl("req", "-x509", "-new", *_NEW_KEY, "-keyout", self._key, "-out",
                      self.bundle, "-subj", "/CN=" + name, "-days", "3", "-extensions", "ca")
        self.hashed_dir = os.path.join(directory, "hashed")
        os.mkdir(self.hashed_dir)
        subject_hash = self._openssl("x509", "-hash", "-noout", "-in", self.bundle).strip()
        shutil.copy(self.bundle, os.path.join(self.hashed_dir, subject_hash.decode() + ".0"))
        self._leaves = {}
        self._lock = threading.Lock()

    def leaf(self, host):
        with self._lock:
            if host not in self._leaves:
                self._leaves[host] = self._issue(host, len(self._leaves))
            return self._leaves[host]

    def _issue(self, host, serial):
        cert, key = (os.path.join(self._dir, f"leaf{serial}.{ext}") for ext in ("pem", "key"))
        san = ("IP:" if _is_ip(host) else "DNS:") + host
        csr = self._openssl("req", "-new", *_NEW_KEY, "-keyout", key, "-subj", "/CN=" + host, san=san)
        self._openssl("x509", "-req", "-CA", self.bundle, "-CAkey", self._key, "-set_serial",
                      str(secrets.randbits(62)), "-days", "3", "-extfile", self._conf,
                      "-extensions", "leaf", "-out", cert, stdin=csr, san=san)
        return cert, key

    def _openssl(self, *args, stdin=b"", san="DNS:unused"):
        # $ENV::ZK_SAN must resolve even when no leaf is being made.
        env = dict(os.environ, OPENSSL_CONF=self._conf, ZK_SAN=san)
        done = subprocess.run(["openssl", *args], input=stdin, env=env, capture_output=True)
        if done.returncode != 0:
            raise RuntimeError("openssl " + " ".join(args) + " failed:\n" + done.stderr.decode())
        return done.stdout


def _is_ip(host):
    try:
        ipaddress.ip_address(host)
        return True
    except ValueError:
        return False


# --- replies ----------------------------------------------------------------

@dataclasses.dataclass
class Reply:
    """One scripted HTTP response and the faults to put into it."""
    status: int = 200
    body: bytes = b""
    headers: list = dataclasses.field(default_factory=list)
    reason: str = None         # None: the standard phrase of the status
    chunked: bool = False
    trailers: list = dataclasses.field(default_factory=list)  # after the last chunk, when chunked
    endless_trailer: bytes = None  # a trailer line sent over and over after them, when chunked
    delay: float = 0           # seconds before the head
    trickle_head: float = 0    # seconds before each byte of the head
    trickle_body: float = 0    # seconds before each byte of the body
    drop: str = None           # "before_head", "in_head" or "in_body"
    endless: bytes = None      # sent over and over after the body, until the client hangs up
    note: str = None           # a line the world's log shows under the request


def _with_type(headers, content_type):
    headers = list(headers)
    if not any(name.lower() == "content-type" for name, _ in headers):
        headers.insert(0, ("Content-Type", content_type))
    return headers


def _as_bytes(body):
    return body.encode("utf-8") if isinstance(body, str) else bytes(body)


def text(body, status=200, headers=(), **fields):
    """A reply with body `body` (str as UTF-8, bytes as is), text/plain unless headers say otherwise."""
    return Reply(status, _as_bytes(body), _with_type(headers, "text/plain"), **fields)


def json_reply(obj, status=200, headers=(), **fields):
    """A reply with `obj` as JSON; str or bytes are sent as they are."""
    body = obj if isinstance(obj, (str, bytes)) else json.dumps(obj, ensure_ascii=False)
    return Reply(status, _as_bytes(body), _with_type(headers, "application/json"), **fields)


def redirect(location, status=302, headers=(), **fields):
    """A reply with no body that sends the client to `location`."""
    return Reply(status, b"", [("Location", location), *headers], **fields)


NOT_FOUND = text("not found\n", status=404)
TOOL_REFUSAL = text("<!DOCTYPE html>\n<html><head><title>403 Forbidden</title></head>\n"
                    "<body><h1>403 Forbidden</h1><p>Please use a browser.</p></body></html>\n",
                    status=403, headers=[("Content-Type", "text/html")])
_TOOL_AGENT = re.compile(r"(curl|wget)/", re.I)


def _chunk(data):
    return b"%x\r\n%s\r\n" % (len(data), data)


def _wire(reply):
    """The head and body bytes of `reply` (of an endless reply, what goes
    before the endless part), and whether the connection may stay open."""
    named = {name.lower() for name, _ in reply.headers}
    headers = list(reply.headers)
    body = reply.body
    if reply.chunked:
        if "transfer-encoding" not in named:
            headers.append(("Transfer-Encoding", "chunked"))
        size = max(_CHUNK, len(body) // 64)  # few enough that a large body goes out fast
        body = b"".join(_chunk(body[i:i + size]) for i in range(0, len(body), size))
        if reply.endless is None:
            body += b"0\r\n" + b"".join(f"{n}: {v}\r\n".encode() for n, v in reply.trailers)
            if reply.endless_trailer is None:
                body += b"\r\n"
    elif "content-length" not in named and reply.endless is None:
        headers.append(("Content-Length", str(len(body))))
    reason = reply.reason
    if reason is None:
        try:
            reason = http.HTTPStatus(reply.status).phrase
        except ValueError:
            reason = "Unknown"
    lines = [f"HTTP/1.1 {reply.status} {reason}"] + [f"{n}: {v}" for n, v in headers]
    head = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8", "surrogateescape")
    ours = not named & {"content-length", "transfer-encoding"}
    return head, body, ours and reply.drop is None and reply.endless is None and reply.endless_trailer is None


# --- records ----------------------------------------------------------------

@dataclasses.dataclass
class Request:
    """One HTTP request as it arrived through a tunnel. Texts are UTF-8 with
    surrogateescape, so any byte survives; header values lose the spaces
    around them, `head` keeps the exact bytes."""
    host: str
    method: str
    target: str
    version: str
    headers: list
    body: bytes
    head: bytes = dataclasses.field(repr=False)
    family: str = None  # "IPv4" or "IPv6": that of its connection to the world

    @property
    def path(self):
        return self.target.partition("?")[0]

    @property
    def query(self):
        return urllib.parse.parse_qs(self.target.partition("?")[2])

    @property
    def line(self):
        """Method, host and target, as in "GET api-ipv4.ip.sb/ip"."""
        return f"{self.method} {self.host}{self.target}"

    def header(self, name):
        """The first value of header `name` (any case), or None."""
        return next((v for n, v in self.headers if n.lower() == name.lower()), None)

    def json(self):
        return json.loads(self.body)


@dataclasses.dataclass
class Connection:
    """One connection to a proxy, CONNECT or not, or one made direct (proxy None)."""
    proxy: object
    target: str
    headers: list
    sni: str = None
    alpn: list = None          # protocols offered; None: no ALPN extension at all
    tls_error: str = None
    offered_session: bool = None  # whether the ClientHello offered a session to resume
    resumed: bool = None       # whether its TLS handshake resumed an earlier session
    requests: list = dataclasses.field(default_factory=list)
    family: str = None         # "IPv4" or "IPv6": that in which the client reached the world

    @property
    def host(self):
        host = self.target.rpartition(":")[0] or self.target
        return host.strip("[]")


@dataclasses.dataclass
class RunResult:
    status: int
    stdout: bytes
    stderr: bytes
    requests: list             # what the world saw during the run, in order
    connections: list
    files: list                # names in the working directory after the run
    seconds: float

    def diagnostic(self):
        return mask_position(self.stderr)

    def position(self):
        return position(self.stderr)


# --- services and proxies ---------------------------------------------------

class Service:
    """The fake HTTPS service of one host; see the module docstring."""

    def __init__(self, host):
        self.host = host
        self.tls_fault = None
        self.refuse_tool_agents = False
        self.tickets = True
        self._routes = {}
        self._lock = threading.Lock()

    def script(self, *replies, method=None, path=None):
        """Answer matching requests with `replies`, the last one repeating; none: unscript."""
        with self._lock:
            if replies:
                self._routes[(method, path)] = list(replies)
            else:
                self._routes.pop((method, path), None)

    def answer(self, request):
        agent = request.header("user-agent")
        if self.refuse_tool_agents and (not agent or _TOOL_AGENT.match(agent)):
            return TOOL_REFUSAL
        keys = [(request.method, request.path), (None, request.path),
                (request.method, None), (None, None)]
        with self._lock:
            replies = next((self._routes[k] for k in keys if k in self._routes), [NOT_FOUND])
            reply = replies.pop(0) if len(replies) > 1 else replies[0]
        return reply(request) if callable(reply) else reply


class Proxy:
    """One CONNECT proxy of a World, listening on a free port of 127.0.0.1
    and, where the machine has IPv6 loopback, on the same port of ::1: then
    its url names "localhost", so that a client pinned to a family reaches
    it in that family, and the proxy leaves in the family it was reached in
    (`Connection.family`, `Request.family`)."""

    def __init__(self, refuse=None):
        self.refuse = refuse
        self._listeners = []
        for _ in range(20):
            first = socket.create_server(("127.0.0.1", 0))
            self.port = first.getsockname()[1]
            try:
                second = socket.create_server(("::1", self.port), family=socket.AF_INET6)
            except OSError:
                first.close()
                continue
            self._listeners = [first, second]
            break
        if not self._listeners:
            self._listeners = [socket.create_server(("127.0.0.1", 0))]
            self.port = self._listeners[0].getsockname()[1]
        self.dual_stack = len(self._listeners) == 2
        self.url = f"http://{'localhost' if self.dual_stack else '127.0.0.1'}:{self.port}"

    def __repr__(self):
        return f"Proxy({self.url})"


def _family_of(sock):
    return "IPv6" if sock.family == socket.AF_INET6 else "IPv4"


def _parse_head(head):
    """(first line, [(name, value)]) of an HTTP head."""
    lines = head.decode("utf-8", "surrogateescape").split("\r\n")
    headers = []
    for line in filter(None, lines[1:]):
        name, colon, value = line.partition(":")
        if not colon:
            raise _Gone()
        headers.append((name, value.strip(" \t")))
    return lines[0], headers


def _request_line(line):
    parts = line.split(" ")
    if len(parts) != 3:
        raise _Gone()
    return parts


def _read_raw_head(sock):
    """Takes exactly the CONNECT head off the socket, leaving the TLS bytes behind it."""
    head = b""
    while True:
        if len(head) > _MAX_HEAD:
            raise _Gone()
        ahead = sock.recv(_MAX_HEAD, socket.MSG_PEEK)
        if not ahead:
            raise _Gone()
        end = (head + ahead).find(b"\r\n\r\n")
        head += sock.recv(len(ahead) if end < 0 else end + 4 - len(head))
        if end >= 0 and len(head) >= end + 4:
            return head


def _peek_hello(sock, stop):
    """The client's first TLS record, left unread for the handshake."""
    poller = select.poll()
    poller.register(sock, select.POLLIN | select.POLLRDHUP)
    need = 5
    while True:
        data = sock.recv(need, socket.MSG_PEEK)
        if not data:
            raise _Gone()
        if data[0] != 0x16:
            return data
        if len(data) >= 5:
            full = 5 + int.from_bytes(data[3:5], "big")
            if len(data) >= full:
                return data
            if need < full:
                need = full
                continue
        # A peek keeps returning the bytes that are there, so a client that
        # hung up halfway shows only in the poll flags.
        if any(events & ~select.POLLIN for _, events in poller.poll(0)) or stop.wait(0.005):
            raise _Gone()


def _hello_fields(record):
    """(SNI, offered ALPN protocols or None, whether it offers a session to
    resume: a pre_shared_key extension) of a ClientHello record."""
    def u16(at):
        return int.from_bytes(body[at:at + 2], "big")
    try:
        body = record[5:]
        if record[0] != 0x16 or body[0] != 1:
            return None, None, False
        at = 4 + 2 + 32
        at += 1 + body[at]      # session id
        at += 2 + u16(at)       # cipher suites
        at += 1 + body[at]      # compression methods
        end, at = at + 2 + u16(at), at + 2
        sni = alpn = None
        psk = False
        while at + 4 <= end:
            kind, size, data = u16(at), u16(at + 2), body[at + 4:at + 4 + u16(at + 2)]
            at += 4 + size
            if kind == 0:
                sni = data[5:5 + int.from_bytes(data[3:5], "big")].decode("ascii", "replace")
            elif kind == 16:
                alpn, rest = [], data[2:]
                while rest:
                    alpn.append(rest[1:1 + rest[0]].decode("ascii", "replace"))
                    rest = rest[1 + rest[0]:]
            elif kind == 41:
                psk = True
        return sni, alpn, psk
    except IndexError:
        return None, None, False


def _read_head(reader):
    """The next request head from the tunnel, or None when the client closed cleanly."""
    head = b""
    while True:
        line = reader.readline(_MAX_HEAD)
        if not line:
            if head:
                raise _Gone()
            return None
        head += line
        if line in (b"\r\n", b"\n") or len(head) > _MAX_HEAD:
            return head


def _read_exact(reader, size):
    data = reader.read(size)
    if len(data) != size:
        raise _Gone()
    return data


def _read_body(reader, headers):
    lowered = {n.lower(): v for n, v in headers}
    if "chunked" in lowered.get("transfer-encoding", "").lower():
        body = b""
        while True:
            try:
                size = int(reader.readline(1024).split(b";")[0], 16)
            except ValueError:
                raise _Gone() from None
            if size == 0:
                break
            body += _read_exact(reader, size)
            reader.readline(3)
        while reader.readline(_MAX_HEAD) not in (b"\r\n", b"\n", b""):
            pass
        return body
    length = lowered.get("content-length", "0")
    if not length.isdigit():
        raise _Gone()
    return _read_exact(reader, int(length))


# --- the world --------------------------------------------------------------

class World:
    """The CA, the proxies, the services and everything they saw. Close it
    (or use it as a context manager): that stops every thread, frees every
    port and removes its temporary files."""

    def __init__(self, log=None):
        self._dir = tempfile.mkdtemp(prefix="zk-world-")
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._contexts_lock = threading.Lock()
        self._contexts = {}
        self._services = {}
        self._listeners = []   # the proxies' and the direct one
        self._threads = []
        self._live = set()
        self._untrusted = None
        self._log = log
        self.connections = []
        self.requests = []
        self.errors = []       # tracebacks of the world's own failures, e.g. a raising reply
        try:
            self.ca = CA(os.path.join(self._dir, "ca"))
        except BaseException:
            shutil.rmtree(self._dir)
            raise
        self.ipv4 = self.service(IPV4_HOST)
        self.ipv6 = self.service(IPV6_HOST)
        self.ipv4.refuse_tool_agents = self.ipv6.refuse_tool_agents = True
        self.ipv4_second = self.service(IPV4_SECOND_HOST)
        self.ipv6_second = self.service(IPV6_SECOND_HOST)
        self.api = self.service(API_HOST)
        self.proxy = self.add_proxy()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def service(self, host):
        with self._lock:
            return self._services.setdefault(host, Service(host))

    def add_proxy(self, refuse=None):
        proxy = Proxy(refuse)
        for listener in proxy._listeners:
            self._listen(listener, lambda sock: self._tunnel(proxy, sock))
        return proxy

    def serve_directly(self):
        """Serves the services on 127.0.0.1:443 too; see the module docstring."""
        self._listen(socket.create_server(("127.0.0.1", 443)), self._direct)

    def _listen(self, listener, handle):
        """Hands each connection to `listener` to `handle` on a thread of its own."""
        thread = threading.Thread(target=self._accept, args=(listener, handle), daemon=True)
        with self._lock:
            self._listeners.append(listener)
            self._threads.append(thread)
        thread.start()

    def close(self):
        with self._lock:
            if self._stop.is_set():
                return
            self._stop.set()
            # shutdown() wakes a thread blocked in accept() or recv() on that socket.
            for sock in self._listeners + list(self._live):
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass  # the peer has gone already
            threads = list(self._threads)
        for thread in threads:
            thread.join(10)
        for listener in self._listeners:
            listener.close()
        shutil.rmtree(self._dir, ignore_errors=True)

    def run(self, config=None, api_key=None, env=None, timeout=90, binary=None,
            prepare=None, stdout=None, stderr=None, args=()):
        """Runs the binary once and returns a RunResult; see the module docstring."""
        binary = os.path.abspath(binary or os.environ["ZONEKEEPER_BIN"])
        environ = {"HTTPS_PROXY": self.proxy.url, "SSL_CERT_FILE": self.ca.bundle}
        environ.update((k, os.environ[k]) for k in _SANITIZER_KNOBS if k in os.environ)
        environ.update(env or {})
        environ = {k: v for k, v in environ.items() if v is not None}
        command = [binary, *args]
        if stdout == "closed":
            command, stdout = ["/bin/sh", "-c", 'exec "$0" "$@" >&-', *command], None
        with tempfile.TemporaryDirectory(prefix="zk-run-") as cwd:
            for name, content in (("config.json", config), ("api-key.json", api_key)):
                if content is not None:
                    path = os.path.join(cwd, name)
                    with open(path, "wb") as f:
                        f.write(content if isinstance(content, bytes) else
                                content.encode() if isinstance(content, str) else
                                json.dumps(content).encode())
                    os.chmod(path, 0o640)
            if prepare:
                prepare(cwd)
            with self._lock:
                marks = len(self.requests), len(self.connections)
            started = time.monotonic()
            out, err, status = _spawn(command, cwd, environ, stdout, stderr, timeout)
            seconds = time.monotonic() - started
            files = sorted(os.listdir(cwd))
        with self._lock:
            requests, connections = self.requests[marks[0]:], self.connections[marks[1]:]
        return RunResult(status, out or b"", err, requests, connections, files, seconds)

    # The rest runs on the world's own threads.

    def _accept(self, listener, handle):
        while True:
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            with self._lock:
                if self._stop.is_set():
                    sock.close()
                    return
                control = sock.dup()
                self._live.add(control)
                thread = threading.Thread(target=self._serve, args=(handle, sock, control), daemon=True)
                self._threads = [t for t in self._threads if t.is_alive()] + [thread]
            thread.start()

    def _serve(self, handle, sock, control):
        try:
            handle(sock)
        except (_Gone, OSError):
            pass
        except Exception:
            self._fail()
        finally:
            sock.close()
            with self._lock:
                self._live.discard(control)
            control.close()

    def _fail(self):
        trace = traceback.format_exc()
        self.errors.append(trace)
        print("world: " + trace, file=sys.stderr, flush=True)

    def _tunnel(self, proxy, sock):
        line, headers = _parse_head(_read_raw_head(sock))
        method, target, _ = _request_line(line)
        conn = Connection(proxy, target, headers, family=_family_of(sock))
        with self._lock:
            self.connections.append(conn)
        if method != "CONNECT":
            sock.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        if proxy.refuse == "close":
            return
        if proxy.refuse:
            extra = "Proxy-Authenticate: Basic realm=\"world\"\r\n" if proxy.refuse == 407 else ""
            sock.sendall(f"HTTP/1.1 {proxy.refuse} Refused\r\n{extra}Content-Length: 0\r\n\r\n".encode())
            return
        sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        hello = _peek_hello(sock, self._stop)
        conn.sni, conn.alpn, conn.offered_session = _hello_fields(hello)
        self._terminate(conn, sock, hello)

    def _direct(self, sock):
        hello = _peek_hello(sock, self._stop)
        sni, alpn, offered = _hello_fields(hello)
        # A client that dials an address sends no SNI; the address is its host then.
        host = sni or sock.getsockname()[0]
        conn = Connection(None, f"{host}:443", [], sni, alpn, offered_session=offered, family=_family_of(sock))
        with self._lock:
            self.connections.append(conn)
        self._terminate(conn, sock, hello)

    def _terminate(self, conn, sock, hello):
        """Does the TLS handshake of `conn`'s host on `sock`, whose ClientHello
        is `hello`, and serves the requests that follow it."""
        service = self.service(conn.host)
        if service.tls_fault in ("close", "alert"):
            sock.recv(len(hello))
            if service.tls_fault == "alert":
                sock.sendall(_ALERT)
            return
        try:
            tls = self._context(conn.host, service.tls_fault, service.tickets).wrap_socket(sock, server_side=True)
        except OSError as e:
            conn.tls_error = str(e)
            return
        conn.resumed = tls.session_reused
        with tls, tls.makefile("rb") as reader:
            while self._exchange(conn, service, tls, reader):
                pass

    def _context(self, host, fault, tickets=True):
        if fault == "wrong_name":
            host = "wrong-name.invalid"
        with self._contexts_lock:
            key = (host, fault == "untrusted", tickets)
            if key not in self._contexts:
                ca = self.ca
                if fault == "untrusted":
                    if self._untrusted is None:
                        self._untrusted = CA(os.path.join(self._dir, "untrusted"), "untrusted CA")
                    ca = self._untrusted
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(*ca.leaf(host))
                context.set_alpn_protocols(["http/1.1"])
                if not tickets:
                    context.num_tickets = 0
                    context.options |= ssl.OP_NO_TICKET
                self._contexts[key] = context
            return self._contexts[key]

    def _exchange(self, conn, service, tls, reader):
        """Serves one request of the tunnel; False when the connection is to close."""
        head = _read_head(reader)
        if head is None:
            return False
        line, headers = _parse_head(head)
        method, target, version = _request_line(line)
        if any(n.lower() == "expect" and v.lower() == "100-continue" for n, v in headers):
            tls.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        request = Request(conn.host, method, target, version, headers, _read_body(reader, headers), head,
                          conn.family)
        with self._lock:
            conn.requests.append(request)
            self.requests.append(request)
        try:
            reply = service.answer(request)
        except Exception:
            self._fail()
            reply = text("the world failed\n", status=500)
        if self._log:
            body = " " + request.body.decode("utf-8", "backslashreplace") if request.body else ""
            note = "\n  " + reply.note if reply.note else ""
            print(f"{request.line}{body} -> {reply.status}{note}", file=self._log, flush=True)
        return self._send(tls, reply)

    def _send(self, tls, reply):
        head, body, keep = _wire(reply)
        if self._stop.wait(reply.delay) or reply.drop == "before_head":
            return False
        if reply.drop == "in_head":
            self._write(tls, head[:len(head) // 2], reply.trickle_head)
            return False
        if reply.drop == "in_body":
            body = body[:len(body) // 2]
        sent = self._write(tls, head, reply.trickle_head) and self._write(tls, body, reply.trickle_body)
        if sent and reply.endless is not None:
            block = reply.endless * max(1, _BLOCK // len(reply.endless))
            if reply.chunked:
                block = _chunk(block)
        elif sent and reply.chunked and reply.endless_trailer is not None:
            line = reply.endless_trailer + b"\r\n"
            block = line * max(1, _BLOCK // len(line))
        else:
            block = None
        if block is not None:
            # Ends when the client hangs up: the write fails.
            while not self._stop.is_set() and self._write(tls, block, reply.trickle_body):
                pass
        return sent and keep

    def _write(self, tls, data, trickle):
        if not trickle:
            tls.sendall(data)
            return True
        for byte in data:
            if self._stop.wait(trickle):
                return False
            tls.sendall(bytes([byte]))
        return True


def _spawn(command, cwd, environ, stdout, stderr, timeout):
    """(stdout, stderr, status) of one run; kills the run and fails after `timeout` s."""
    proc = subprocess.Popen(command, cwd=cwd, env=environ, stdin=subprocess.DEVNULL,
                            stdout=stdout or subprocess.PIPE, stderr=stderr or subprocess.PIPE,
                            start_new_session=True)
    def errors(err):
        """What the run wrote to its standard error."""
        if stderr is None:
            return err
        stderr.seek(0)
        return stderr.read()

    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        raise AssertionError(f"{command[-1]} did not end within {timeout} s; stderr:\n"
                             + errors(err).decode("utf-8", "backslashreplace")) from None
    return out, errors(err), proc.returncode


# --- demo -------------------------------------------------------------------

_DEMO_ZONE = "5f1f7a3c9d2e4b8a6c0d1e2f3a4b5c6d"
_DEMO_TOKEN = "demo-token"
_DEMO_CONFIG = {
    "ipv6_interface": "1:2:3:4",
    "zones": [{"email": "admin@example.com", "name": "example.com", "id": _DEMO_ZONE,
               "dns_entries": [
                   {"name": "home.example.com", "type4": True, "type6": True, "interface": "1:2:3:4"},
                   {"name": "nas.example.com", "type4": True, "type6": False},
                   {"name": "www.example.com", "type4": False, "type6": True, "interface": "aa:bb:cc:dd"}]}],
}


def _serve_demo(state):
    from provider import FakeProvider
    stop = threading.Event()
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, lambda *_: stop.set())
    os.makedirs(state, exist_ok=True)
    with World(log=sys.stdout) as w:
        w.ipv4.script(text("198.51.100.7\n"))
        w.ipv6.script(text("2001:db8:5:6:1:2:3:4\n"))
        cf = FakeProvider(w, tokens=[_DEMO_TOKEN])
        cf.add_zone(_DEMO_ZONE, [
            cf.record("home.example.com", "A", "192.0.2.1", proxied=True, comment="home router",
                      tags=["site:home"]),
            cf.record("www.example.com", "AAAA", "2001:db8:5:6:aa:bb:cc:dd"),
            cf.record("blog.example.com", "CNAME", "home.example.com", proxied=True),
            cf.record("example.com", "MX", "mail.example.com", priority=10),
            cf.record("example.com", "TXT", '"v=spf1 mx -all"')])
        files = {"config.json": _DEMO_CONFIG, "api-key.json": {"api_token": _DEMO_TOKEN},
                 "world.json": {"proxy": w.proxy.url, "ca_file": w.ca.bundle, "ca_dir": w.ca.hashed_dir}}
        for name, content in files.items():
            with open(os.path.join(state, name + ".tmp"), "w") as f:
                json.dump(content, f, indent=2)
            os.chmod(os.path.join(state, name + ".tmp"), 0o640)
            os.replace(os.path.join(state, name + ".tmp"), os.path.join(state, name))
        print(f"world: proxy {w.proxy.url}, CA {w.ca.bundle}", flush=True)
        while not stop.wait(1):
            pass


def _main(argv):
    if len(argv) != 3 or argv[0] != "serve" or argv[1] != "--state":
        print("usage: world.py serve --state DIR", file=sys.stderr)
        return 2
    _serve_demo(argv[2])
    return 0


if __name__ == "__main__":
    # Through the import system, so that provider.py and this script share one module.
    sys.exit(__import__("world")._main(sys.argv[1:]))
