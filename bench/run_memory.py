"""The memory of a whole run: zonekeeper's peak resident set against a large zone.

One zone of 100,000 records (A and AAAA, with every member the provider
lists) served on one listing page by the test world (tests/e2e/world.py), and
10,000 hosts whose A records are current, so the run lists the zone and writes
nothing. The figure is the process's VmHWM (the high-water mark of its
resident set) read from /proc while it runs, the last reading before it
exits; getrusage's ru_maxrss would not do, since it keeps the high-water mark
of the forking parent from before exec. A run against a zone of two records
gives the floor: the libraries, TLS and the rest of a run.

    python3 bench/run_memory.py --binary BUILD/zonekeeper

Prints one JSON object on stdout.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from request_cost import PATH
from provider import FakeProvider  # noqa: E402  (request_cost put tests/e2e on the path)
from world import World, text  # noqa: E402

ZONE = "023e105f4ecef8ad9ca31a8372d0c353"
IP4 = "198.51.100.7"
IP6 = "2001:db8:5:6::10"
EMAIL = "a@example.com"
KEY = "k"


def records(provider, count):
    for i in range(count):
        a = i % 2 == 0
        yield provider.record(f"host{i // 2}.example.com", "A" if a else "AAAA", IP4 if a else IP6,
                              id=f"{i:032x}")


def peak_rss(binary, world, directory):
    """(exit status, VmHWM in bytes) of one run."""
    env = {"PATH": PATH, "HTTPS_PROXY": world.proxy.url, "SSL_CERT_FILE": world.ca.bundle}
    proc = subprocess.Popen([binary], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    high = 0
    while proc.poll() is None:
        try:
            with open(f"/proc/{proc.pid}/status") as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        high = int(line.split()[1]) * 1024
        except OSError:
            break
        time.sleep(0.001)
    return proc.wait(), high


def measure(binary, count):
    with World() as world, tempfile.TemporaryDirectory(prefix="zk-memory-") as directory:
        world.ipv4.script(text(IP4 + "\n"))
        world.ipv6.script(text("2001:db8:5:6:1:2:3:4\n"))
        provider = FakeProvider(world, keys=[(KEY, EMAIL)])
        provider.per_page = count
        provider.add_zone(ZONE, records(provider, count))
        hosts = [{"name": f"host{k}.example.com", "type4": True, "type6": False} for k in range(count // 10)]
        config = {"ipv6_interface": "1:2:3:4",
                  "zones": [{"email": EMAIL, "name": "example.com", "id": ZONE, "dns_entries": hosts}]}
        for name, content in (("config.json", config), ("api-key.json", {"api_key": KEY})):
            with open(os.path.join(directory, name), "w") as f:
                json.dump(content, f)
        status, high = peak_rss(binary, world, directory)
        if status != 0:
            sys.exit(f"run_memory: the run against {count} records exited with {status}")
        return high, len(provider._listing(ZONE, {}).body)  # the very answer the run got


def main():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n")[0])
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    floor, _ = measure(binary, 2)
    high, body = measure(binary, 100000)
    print(json.dumps({"records": 100000, "body_bytes": body, "peak_rss_bytes": high,
                      "floor_rss_bytes": floor, "peak_over_body": round(high / body, 3),
                      "above_floor_over_body": round((high - floor) / body, 3)}, indent=2))


if __name__ == "__main__":
    main()
