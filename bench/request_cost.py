"""The CPU cost of a request: whole zonekeeper runs against one curl process per request.

A run keeps one zone of 20 hosts (A only) whose A records are all stale, so it
makes 22 HTTPS requests: the IPv4 echo request (no host wants AAAA, so the IPv6 echo
service is not asked), the listing and 20 updates.
Everything goes through the test world's CONNECT proxy on 127.0.0.1 (see
tests/e2e/world.py); the zone is made stale again before every run. curl
replays the very requests that zonekeeper made, one process each, with the
same methods, the same User-Agent, authentication and content-type headers
and the same bodies, the way a shell-script updater calls it.

The figure is the user + system CPU time of exactly the measured process, as
os.wait4 reports it; the world's own children (openssl issuing leaves) and
threads stay out of it. Both sides trust the same file: the system bundle
with the world's CA appended. After one warm-up run of each (so that every
leaf is issued), the runs alternate zonekeeper, unshared zonekeeper (a build
with -DZK_BENCH_UNSHARED_TRUST=ON, which parses that bundle for every
request) and curl, so that noise on the machine hits all of them alike.

    python3 bench/request_cost.py --binary BUILD/zonekeeper \\
        [--unshared UNSHARED_BUILD/zonekeeper] [--runs 30]

Prints one JSON object on stdout; progress goes to stderr. Timings are
reported, never judged.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from provider import FakeProvider  # noqa: E402
from world import API_HOST, IPV4_HOST, World, text  # noqa: E402

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
HOSTS = [f"h{i:02d}.example.com" for i in range(20)]
REQUESTS = len(HOSTS) + 2
ZONE = "0123456789abcdef0123456789abcdef"
EMAIL = "admin@example.com"
KEY = "bench-key-0123456789"
IP4 = "198.51.100.7"
OLD4 = "192.0.2.1"
PATH = "/usr/local/bin:/usr/bin:/bin"
# Sent by curl only when zonekeeper sent them; a missing User-Agent would make
# curl send its own, which the echo services refuse.
REPLAYED_HEADERS = ("user-agent", "x-auth-email", "x-auth-key", "content-type")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n")[0])
    parser.add_argument("--binary", required=True, help="the zonekeeper to measure")
    parser.add_argument("--unshared", help="a zonekeeper built with ZK_BENCH_UNSHARED_TRUST=ON")
    parser.add_argument("--runs", type=int, default=30)
    return parser.parse_args()


def fail(message):
    sys.exit("request_cost: " + message)


def expected_lines():
    listing = f"/client/v4/zones/{ZONE}/dns_records"
    return ([f"GET {IPV4_HOST}/ip", f"GET {API_HOST}{listing}"]
            + [f"PATCH {API_HOST}{listing}/r{i:02d}" for i in range(len(HOSTS))])


def write_bundle(directory, world_ca):
    """The system bundle with the world's CA behind it, and how many certificates it holds."""
    path = os.path.join(directory, "bundle.pem")
    with open(path, "wb") as out:
        for source in (SYSTEM_BUNDLE, world_ca):
            with open(source, "rb") as f:
                out.write(f.read().rstrip(b"\n") + b"\n")
    with open(path, "rb") as f:
        return path, f.read().count(b"-----BEGIN CERTIFICATE-----")


def write_run_directory(directory):
    hosts = [{"name": name, "type4": True, "type6": False} for name in HOSTS]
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
        world.ipv6.script(text("2001:db8:5:6:1:2:3:4\n"))
        self.bundle, self.certificates = write_bundle(directory, world.ca.bundle)
        self.cwd = os.path.join(directory, "run")
        os.mkdir(self.cwd)
        write_run_directory(self.cwd)
        self.env = {"PATH": PATH, "HTTPS_PROXY": world.proxy.url, "SSL_CERT_FILE": self.bundle}
        self.curl = shutil.which("curl", path=PATH) or fail("no curl on " + PATH)
        self.curl_commands = None
        self.replayed = None
        self.connections = {}

    def measure(self, label, commands):
        """Total CPU seconds of `commands`, run one after the other against a
        freshly stale zone, after checking what the world saw of them."""
        self.provider.add_zone(ZONE, [self.provider.record(name, "A", OLD4, id=f"r{i:02d}")
                                      for i, name in enumerate(HOSTS)])
        requests, connections = len(self.world.requests), len(self.world.connections)
        total = 0.0
        for command in commands:
            status, seconds, err = cpu_of(command, self.cwd, self.env)
            if status != 0:
                fail(f"{label}: {command[0]} exited {status}:\n{err}")
            total += seconds
        seen = self.world.requests[requests:]
        if [r.line for r in seen] != expected_lines():
            fail(f"{label}: {len(seen)} requests, not the {REQUESTS} expected:\n"
                 + "\n".join(r.line for r in seen))
        if any(r["content"] != IP4 for r in self.provider.zones[ZONE]):
            fail(f"{label}: some A record was left stale")
        if self.world.errors:
            fail("the world failed:\n" + "\n".join(self.world.errors))
        self.connections[label] = len(self.world.connections) - connections
        return seen, total

    def zonekeeper(self, label, binary):
        seen, total = self.measure(label, [[binary]])
        if self.curl_commands is None:
            self.curl_commands = [curl_command(self.curl, r, self.world.proxy.url, self.bundle) for r in seen]
            self.replayed = [replayed_part(r) for r in seen]
        return total

    def curl_run(self):
        seen, total = self.measure("curl", self.curl_commands)
        if [replayed_part(r) for r in seen] != self.replayed:
            fail("curl's requests differ from zonekeeper's:\n" + "\n".join(
                f"{mine} / {theirs}" for mine, theirs in zip(self.replayed, map(replayed_part, seen))))
        return total


def summary(bench, runs, cpu):
    """The JSON report from the CPU seconds of each run, by label."""
    run_ms = {label: statistics.median(values) * 1000 for label, values in cpu.items()}
    shared, unshared, curl = run_ms["zonekeeper"], run_ms.get("unshared"), run_ms["curl"]
    return {
        "requests": REQUESTS, "runs": runs, "bundle_certificates": bench.certificates,
        "zonekeeper_ms_per_request": round(shared / REQUESTS, 3),
        "unshared_ms_per_request": round(unshared / REQUESTS, 3) if unshared else None,
        "curl_ms_per_request": round(curl / REQUESTS, 3),
        "zonekeeper_over_curl": round(shared / curl, 4),
        "unshared_over_shared": round(unshared / shared, 4) if unshared else None,
        "zonekeeper_ms_per_run": round(shared, 3),
        "unshared_ms_per_run": round(unshared, 3) if unshared else None,
        "curl_ms_per_run": round(curl, 3),
        "connections_per_run": bench.connections,
        "per_run": {label: [round(v * 1000, 3) for v in values] for label, values in cpu.items()},
    }


def main():
    args = parse_arguments()
    if args.runs < 1:
        fail("--runs must be at least 1")
    binaries = {"zonekeeper": os.path.abspath(args.binary)}
    if args.unshared:
        binaries["unshared"] = os.path.abspath(args.unshared)
    with World() as world, tempfile.TemporaryDirectory(prefix="zk-request-cost-") as directory:
        bench = Bench(world, directory)

        def one_of_each():
            costs = {label: bench.zonekeeper(label, binary) for label, binary in binaries.items()}
            return {**costs, "curl": bench.curl_run()}

        one_of_each()
        print(f"warmed up; bundle of {bench.certificates} certificates", file=sys.stderr)
        cpu = {label: [] for label in [*binaries, "curl"]}
        for run in range(args.runs):
            for label, seconds in one_of_each().items():
                cpu[label].append(seconds)
            print(f"run {run + 1}/{args.runs}: " + ", ".join(
                f"{label} {values[-1] * 1000:.1f} ms" for label, values in cpu.items()), file=sys.stderr)
        print(json.dumps(summary(bench, args.runs, cpu), indent=2))


if __name__ == "__main__":
    main()
