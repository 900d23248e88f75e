"""The CPU cost of a request: whole zonekeeper runs, one curl process per request, and the floor.

A run keeps one zone of 20 hosts, each with an A and an AAAA record; the AAAA
records are current and the A records all stale, so it makes 23 HTTPS
requests: the IPv4 and the IPv6 echo requests, the listing and 20 updates of
A records. The usual run, in which every record is current, makes the first
three only: each to a host of its own, so three full TLS handshakes, where
the stale run resumes the session of the listing for its 20 updates. What a
write costs is the difference between the two runs of a round, over 20.
Everything goes through the test world's CONNECT proxy on 127.0.0.1 (see
tests/e2e/world.py); the zone is made stale (or current) again before every
run. curl replays the very requests that the stale run made, one process
each, with the same methods, the same User-Agent, authentication and
content-type headers and the same bodies, the way a shell-script updater
calls it.

The figure is the user + system CPU time of exactly the measured process, as
os.wait4 reports it; the world's own children (openssl issuing leaves) and
threads stay out of it. zonekeeper is measured with two stores:

  system store  SSL_CERT_DIR names a hashed directory made here: a link to
                every hashed entry of /etc/ssl/certs and the world's CA under
                its subject hash. That is the lookup by subject hash that a
                run with neither SSL_CERT_FILE nor SSL_CERT_DIR makes in
                /etc/ssl/certs, and the same code;
  bundle        SSL_CERT_FILE names the system bundle with the world's CA
                appended, parsed whole once a run.

curl trusts that same bundle (--cacert): Debian's curl loads the system
bundle by default, so this is what it does when called plainly. The unshared
zonekeeper (a build with -DZK_BENCH_UNSHARED_TRUST=ON) parses the bundle for
every request. A baseline zonekeeper (--baseline, another build, such as one
of an earlier commit) makes the stale run with the system store, so that the
two builds' whole runs are compared in the same rounds.

The floor is bench/tls_floor.cc (zonekeeper_tls_floor beside the binary,
or --floor): OpenSSL alone makes the IPv4 echo request, with the head
zonekeeper sent, through the same proxy, trusting the same hashed directory
as the system-store run, 23 times after one warm-up request, and
reports its own CPU time per request: one TLS 1.3 handshake with
verification and one GET, no start-up. It runs twice a round: with a full
handshake every time, and resuming the previous request's session every
time, as the stale run's updates do. The usual run's limit is what
/bin/true costs (its CPU time, measured the same way in the same rounds)
and three full floors.

After one warm-up round (so that every leaf is issued), the rounds run each
of them once, one after the other, so that noise on the machine hits all of
them alike.

    python3 bench/request_cost.py --binary BUILD/zonekeeper [--floor FLOOR] \\
        [--unshared UNSHARED_BUILD/zonekeeper] [--runs 30]

Prints one JSON object on stdout; progress goes to stderr. Timings are
reported, never judged.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# Every process of the benchmarks, this one with the test world in it
# included, reads bench/openssl.cnf in place of the machine's OpenSSL
# configuration: a machine's own may put a costlier key exchange first (with
# P-384, a handshake costs some 28 times the instructions of one with
# X25519), and every figure of a request would move with it. OpenSSL reads
# its configuration once, as it starts, so a bench started without it
# starts again with it before anything is measured.
OPENSSL_CONF = os.path.join(HERE, "openssl.cnf")
if os.environ.get("OPENSSL_CONF") != OPENSSL_CONF:
    os.execve(sys.executable, [sys.executable, *sys.argv], {**os.environ, "OPENSSL_CONF": OPENSSL_CONF})

sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from provider import FakeProvider  # noqa: E402
from world import API_HOST, IPV4_HOST, IPV6_HOST, World, text  # noqa: E402

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SYSTEM_DIRECTORY = "/etc/ssl/certs"
HASH_NAME = re.compile(r"[0-9a-f]{8}\.[0-9]+")
FLOOR_NAME = "zonekeeper_tls_floor"
HOSTS = [f"h{i:02d}.example.com" for i in range(20)]
# The two echo requests and the listing: all the usual run makes.
USUAL_REQUESTS = 3
REQUESTS = USUAL_REQUESTS + len(HOSTS)
ZONE = "0123456789abcdef0123456789abcdef"
EMAIL = "admin@example.com"
KEY = "bench-key-0123456789"
IP4 = "198.51.100.7"
OLD4 = "192.0.2.1"
# The machine's IPv6 address, as the echo service reports it (ipv6_interface
# 1:2:3:4), and the one each host's AAAA record holds, its own interface
# after the machine's prefix.
IP6 = "2001:db8:5:6:1:2:3:4"
HOST_IP6 = [f"2001:db8:5:6::{i + 1:x}" for i in range(len(HOSTS))]
TRUE = "/bin/true"
PATH = "/usr/local/bin:/usr/bin:/bin"
# The environment every measured process starts from.
BASE_ENV = {"PATH": PATH, "OPENSSL_CONF": OPENSSL_CONF}
# Sent by curl only when zonekeeper sent them; a missing User-Agent would make
# curl send its own, which the echo services refuse.
REPLAYED_HEADERS = ("user-agent", "x-auth-email", "x-auth-key", "content-type")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n")[0])
    parser.add_argument("--binary", required=True, help="the zonekeeper to measure")
    parser.add_argument("--floor", help=f"the floor program (default: bench/{FLOOR_NAME} beside the binary)")
    parser.add_argument("--unshared", help="a zonekeeper built with ZK_BENCH_UNSHARED_TRUST=ON")
    parser.add_argument("--baseline", help="another zonekeeper whose stale runs are measured beside")
    parser.add_argument("--runs", type=int, default=30)
    return parser.parse_args()


def fail(message):
    sys.exit("request_cost: " + message)


def expected_lines(stale):
    listing = f"/client/v4/zones/{ZONE}/dns_records"
    usual = [f"GET {IPV4_HOST}/ip", f"GET {IPV6_HOST}/ip", f"GET {API_HOST}{listing}"]
    return usual + [f"PATCH {API_HOST}{listing}/a{i:02d}" for i in range(len(HOSTS)) if stale]


def write_bundle(directory, world_ca):
    """The system bundle with the world's CA behind it, and how many certificates it holds."""
    path = os.path.join(directory, "bundle.pem")
    with open(path, "wb") as out:
        for source in (SYSTEM_BUNDLE, world_ca):
            with open(source, "rb") as f:
                out.write(f.read().rstrip(b"\n") + b"\n")
    with open(path, "rb") as f:
        return path, f.read().count(b"-----BEGIN CERTIFICATE-----")


def write_system_store(directory, world_ca):
    """A hashed directory standing for the system's: a link to every hashed
    entry of /etc/ssl/certs and the world's CA under its subject hash.
    Returns its path and how many certificates it holds."""
    path = os.path.join(directory, "store")
    os.mkdir(path)
    names = [name for name in os.listdir(SYSTEM_DIRECTORY) if HASH_NAME.fullmatch(name)]
    for name in names:
        os.symlink(os.path.join(SYSTEM_DIRECTORY, name), os.path.join(path, name))
    (ca_name,) = os.listdir(world_ca.hashed_dir)
    subject_hash = ca_name.partition(".")[0]
    free = next(n for n in range(len(names) + 1) if f"{subject_hash}.{n}" not in names)
    shutil.copy(world_ca.bundle, os.path.join(path, f"{subject_hash}.{free}"))
    return path, len(names) + 1


def write_run_directory(directory, hosts=None):
    """config.json and api-key.json of a run; by default the 20 hosts of this bench."""
    if hosts is None:
        hosts = [{"name": name, "type4": True, "type6": True, "interface": f":{i + 1:x}"}
                 for i, name in enumerate(HOSTS)]
    config = {"ipv6_interface": "1:2:3:4",
              "zones": [{"email": EMAIL, "name": "example.com", "id": ZONE, "dns_entries": hosts}]}
    for name, content in (("config.json", config), ("api-key.json", {"api_key": KEY})):
        with open(os.path.join(directory, name), "w") as f:
            json.dump(content, f)


def cpu_of(command, cwd, env):
    """(exit status, CPU seconds, stderr) of one process. wait4 on its pid
    alone, because RUSAGE_CHILDREN would also count the world's openssl runs."""
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return proc.returncode, usage.ru_utime + usage.ru_stime, err.read().decode("utf-8", "replace")


def curl_command(curl, request, proxy, bundle):
    command = [curl, "-sS", "--fail", "--proxy", proxy, "--cacert", bundle]
    if request.method != "GET":
        command += ["-X", request.method]
    for name in REPLAYED_HEADERS:
        value = request.header(name)
        if value is not None:
            command += ["-H", f"{name}: {value}"]
    if request.body:
        command += ["--data", request.body.decode()]
    return command + [f"https://{request.host}{request.target}"]


def replayed_part(request):
    """What curl must send exactly as zonekeeper did."""
    return (request.line, *(request.header(name) for name in REPLAYED_HEADERS), request.body)


class Bench:
    """The world, its stale zone and the directory and environment every run shares."""

    def __init__(self, world, directory):
        self.world = world
        self.provider = FakeProvider(world, keys=[(KEY, EMAIL)])
        world.ipv4.script(text(IP4 + "\n"))
        world.ipv6.script(text(IP6 + "\n"))
        self.bundle, self.certificates = write_bundle(directory, world.ca.bundle)
        self.store, self.store_certificates = write_system_store(directory, world.ca)
        self.cwd = os.path.join(directory, "run")
        os.mkdir(self.cwd)
        write_run_directory(self.cwd)
        common = {**BASE_ENV, "HTTPS_PROXY": world.proxy.url}
        self.env = {"store": {**common, "SSL_CERT_DIR": self.store},
                    "bundle": {**common, "SSL_CERT_FILE": self.bundle}}
        self.curl = shutil.which("curl", path=PATH) or fail("no curl on " + PATH)
        self.curl_commands = None
        self.replayed = None
        self.echo_head = os.path.join(directory, "echo-head")
        # By label, of the last run: how many connections, and how many of
        # their handshakes resumed.
        self.connections = {}

    def set_zone(self, stale):
        """The zone of 20 hosts, current but for the A records when `stale`."""
        four = OLD4 if stale else IP4
        self.provider.add_zone(ZONE, [self.provider.record(name, kind, content, id=f"{prefix}{i:02d}")
                                      for i, name in enumerate(HOSTS)
                                      for kind, content, prefix in (("A", four, "a"), ("AAAA", HOST_IP6[i], "q"))])

    def count_connections(self, label, since):
        made = self.world.connections[since:]
        self.connections[label] = {"connections": len(made), "resumed": sum(bool(c.resumed) for c in made)}

    def measure(self, label, commands, trust, stale=True):
        """Total CPU seconds of `commands`, run one after the other against a
        freshly stale (or current) zone, after checking what the world saw of
        them."""
        self.set_zone(stale)
        requests, connections = len(self.world.requests), len(self.world.connections)
        total = 0.0
        for command in commands:
            status, seconds, err = cpu_of(command, self.cwd, self.env[trust])
            if status != 0:
                fail(f"{label}: {command[0]} exited {status}:\n{err}")
            total += seconds
        seen = self.world.requests[requests:]
        if [r.line for r in seen] != expected_lines(stale):
            fail(f"{label}: {len(seen)} requests, not the {len(expected_lines(stale))} expected:\n"
                 + "\n".join(r.line for r in seen))
        current = {(name, "A"): IP4 for name in HOSTS} | {(name, "AAAA"): ip for name, ip in zip(HOSTS, HOST_IP6)}
        if any(r["content"] != current[r["name"], r["type"]] for r in self.provider.zones[ZONE]):
            fail(f"{label}: some record was left stale")
        if self.world.errors:
            fail("the world failed:\n" + "\n".join(self.world.errors))
        self.count_connections(label, connections)
        return seen, total

    def usual(self, binary):
        """The usual run: every record current, three requests."""
        return self.measure("usual", [[binary]], "store", stale=False)[1]

    def true_run(self):
        status, seconds, err = cpu_of([TRUE], self.cwd, self.env["store"])
        if status != 0:
            fail(f"{TRUE} exited {status}:\n{err}")
        return seconds

    def zonekeeper(self, label, binary, trust):
        seen, total = self.measure(label, [[binary]], trust)
        if self.curl_commands is None:
            self.curl_commands = [curl_command(self.curl, r, self.world.proxy.url, self.bundle) for r in seen]
            self.replayed = [replayed_part(r) for r in seen]
            with open(self.echo_head, "wb") as f:
                f.write(seen[0].head)
        return total

    def curl_run(self):
        seen, total = self.measure("curl", self.curl_commands, "bundle")
        if [replayed_part(r) for r in seen] != self.replayed:
            fail("curl's requests differ from zonekeeper's:\n" + "\n".join(
                f"{mine} / {theirs}" for mine, theirs in zip(self.replayed, map(replayed_part, seen))))
        return total

    def floor_run(self, floor, mode):
        """The floor's own CPU seconds per request, over REQUESTS requests
        after its warm-up one, each checked to be zonekeeper's echo request
        and, in the resumed mode, to have resumed."""
        label = "floor" if mode == "full" else "resumed_floor"
        requests, connections = len(self.world.requests), len(self.world.connections)
        done = subprocess.run([floor, str(self.world.proxy.port), IPV4_HOST, self.echo_head, str(REQUESTS), mode],
                              env=self.env["store"], stdin=subprocess.DEVNULL, capture_output=True)
        if done.returncode != 0:
            fail(f"{label}: {floor} exited {done.returncode}:\n{done.stderr.decode('utf-8', 'replace')}")
        with open(self.echo_head, "rb") as f:
            head = f.read()
        seen = self.world.requests[requests:]
        if len(seen) != REQUESTS + 1 or any(r.head != head or r.host != IPV4_HOST for r in seen):
            fail(f"{label}: {len(seen)} requests, not {REQUESTS + 1} of zonekeeper's echo request:\n"
                 + "\n".join(r.line for r in seen))
        self.count_connections(label, connections)
        resumed = self.connections[label]["resumed"]
        if resumed != (REQUESTS if mode == "resumed" else 0):
            fail(f"{label}: the world saw {resumed} of {REQUESTS + 1} handshakes resumed")
        return json.loads(done.stdout)["cpu_ms_per_request"] / 1000


def ms(seconds):
    return round(seconds * 1000, 3)


def summary(bench, runs, cpu):
    """The JSON report from the CPU seconds of each round, by label: of a
    whole run, or, for the floors, of one of their requests."""
    run = {label: statistics.median(values) for label, values in cpu.items()}
    per_request = {label: run[label] / REQUESTS for label in ("zonekeeper", "bundle", "unshared") if label in run}
    store, bundle, curl = per_request["zonekeeper"], per_request["bundle"], run["curl"] / REQUESTS
    floor, resumed_floor = run["floor"], run["resumed_floor"]
    # Taken round by round, the stale run beside the usual one.
    write = statistics.median(stale - usual for stale, usual in zip(cpu["zonekeeper"], cpu["usual"])) / len(HOSTS)
    usual_limit = run["true"] + USUAL_REQUESTS * floor
    unshared, baseline = per_request.get("unshared"), run.get("baseline")
    return {
        "requests": REQUESTS, "usual_requests": USUAL_REQUESTS, "writes": len(HOSTS), "runs": runs,
        "bundle_certificates": bench.certificates, "store_certificates": bench.store_certificates,
        "zonekeeper_ms_per_request": ms(store),
        "bundle_ms_per_request": ms(bundle),
        "unshared_ms_per_request": ms(unshared) if unshared else None,
        "curl_ms_per_request": ms(curl),
        "floor_ms_per_request": ms(floor),
        "resumed_floor_ms_per_request": ms(resumed_floor),
        "resumed_floor_over_floor": round(resumed_floor / floor, 4),
        "zonekeeper_over_floor": round(store / floor, 4),
        "bundle_over_floor": round(bundle / floor, 4),
        "zonekeeper_over_curl": round(store / curl, 4),
        "bundle_over_curl": round(bundle / curl, 4),
        "unshared_over_bundle": round(unshared / bundle, 4) if unshared else None,
        "run_ms": ms(run["zonekeeper"]),
        "baseline_run_ms": ms(baseline) if baseline else None,
        "run_over_baseline": round(run["zonekeeper"] / baseline, 4) if baseline else None,
        "write_ms": ms(write),
        "write_over_floor": round(write / floor, 4),
        "write_over_resumed_floor": round(write / resumed_floor, 4),
        "usual_run_ms": ms(run["usual"]),
        "true_ms": ms(run["true"]),
        "usual_limit_ms": ms(usual_limit),
        "usual_over_limit": round(run["usual"] / usual_limit, 4),
        "connections_per_run": bench.connections,
        "per_round_ms": {label: [ms(v) for v in values] for label, values in cpu.items()},
    }


def main():
    args = parse_arguments()
    if args.runs < 1:
        fail("--runs must be at least 1")
    binary = os.path.abspath(args.binary)
    floor = os.path.abspath(args.floor or os.path.join(os.path.dirname(binary), "bench", FLOOR_NAME))
    runs = {"zonekeeper": (binary, "store"), "bundle": (binary, "bundle")}
    if args.unshared:
        runs["unshared"] = (os.path.abspath(args.unshared), "bundle")
    if args.baseline:
        runs["baseline"] = (os.path.abspath(args.baseline), "store")
    with World() as world, tempfile.TemporaryDirectory(prefix="zk-request-cost-") as directory:
        bench = Bench(world, directory)

        def one_of_each():
            costs = {label: bench.zonekeeper(label, *run) for label, run in runs.items()}
            return {**costs, "usual": bench.usual(binary), "curl": bench.curl_run(),
                    "floor": bench.floor_run(floor, "full"), "resumed_floor": bench.floor_run(floor, "resumed"),
                    "true": bench.true_run()}

        one_of_each()
        print(f"warmed up; bundle of {bench.certificates} certificates, "
              f"hashed directory of {bench.store_certificates}", file=sys.stderr)
        cpu = {label: [] for label in [*runs, "usual", "curl", "floor", "resumed_floor", "true"]}
        for run in range(args.runs):
            for label, seconds in one_of_each().items():
                cpu[label].append(seconds)
            print(f"run {run + 1}/{args.runs}: " + ", ".join(
                f"{label} {values[-1] * 1000:.1f} ms" for label, values in cpu.items()), file=sys.stderr)
        print(json.dumps(summary(bench, args.runs, cpu), indent=2))


if __name__ == "__main__":
    main()
