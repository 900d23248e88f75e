"""The memory of a whole run: zonekeeper's peak resident set against large answers.

One zone of 100,000 records (A and AAAA, with every member the provider
lists) served by the test world (tests/e2e/world.py), and 10,000 hosts whose
A records are current, so the run lists the zone and writes nothing: once on
one listing page, and once in the provider's own pages of 100 (1,000 pages),
where no more than one page's body need be held at a time. Then a zone of
1,000,000 records in 16 pages of 62,500, with the same 10,000 hosts: a run
keeps only the hosts' own records of each page, so its peak follows the
largest page and the hosts, not the zone. A third run gets
an IPv4 echo reply that announces 1 GB and never ends: the run must stop
reading by itself, long before, and end with status 75. The figure is the
process's VmHWM (the high-water mark of its resident set) read from /proc
while it runs, the last reading before it exits; getrusage's ru_maxrss would
not do, since it keeps the high-water mark of the forking parent from before
exec. A run against a zone of two records gives the floor: the libraries, TLS
and the rest of a run.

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

from request_cost import BASE_ENV, EMAIL, KEY, ZONE, write_run_directory
from provider import FakeProvider  # noqa: E402  (request_cost put tests/e2e on the path)
from world import Reply, World, text  # noqa: E402

IP4 = "198.51.100.7"
IP6 = "2001:db8:5:6::10"
RECORDS = 100000
PER_PAGE = 100  # the provider's own default
LARGE_RECORDS = 1000000
LARGE_PER_PAGE = 62500
HOSTS = 10000
ANNOUNCED = 10 ** 9  # the endless echo reply's Content-Length
TIMEOUT = 600  # seconds; the paged run takes about 40, the large zone longer


def records(provider, count):
    for i in range(count):
        a = i % 2 == 0
        yield provider.record(f"host{i // 2}.example.com", "A" if a else "AAAA", IP4 if a else IP6,
                              id=f"{i:032x}")


def peak_rss(binary, world, directory):
    """(exit status, VmHWM in bytes, seconds) of one run."""
    env = {**BASE_ENV, "HTTPS_PROXY": world.proxy.url, "SSL_CERT_FILE": world.ca.bundle}
    start = time.monotonic()
    proc = subprocess.Popen([binary], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    high = 0
    while proc.poll() is None:
        if time.monotonic() - start > TIMEOUT:
            proc.kill()
            sys.exit(f"run_memory: a run took more than {TIMEOUT} seconds")
        try:
            with open(f"/proc/{proc.pid}/status") as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        high = int(line.split()[1]) * 1024
        except OSError:
            break
        time.sleep(0.001)
    return proc.wait(), high, time.monotonic() - start


def listing_run(binary, count, per_page):
    """(VmHWM, bytes of the largest page, bytes of every page) of a run against
    `count` records served `per_page` to a page, for a tenth as many hosts, at
    most HOSTS."""
    with World() as world, tempfile.TemporaryDirectory(prefix="zk-memory-") as directory:
        world.ipv4.script(text(IP4 + "\n"))
        provider = FakeProvider(world, keys=[(KEY, EMAIL)])
        # The provider serves pages of its own size, whatever size the run asks for.
        serve = provider._listing
        provider._listing = lambda zone, query: serve(zone, {**query, "per_page": [str(per_page)]})
        provider.add_zone(ZONE, records(provider, count))
        write_run_directory(directory, [{"name": f"host{k}.example.com", "type4": True, "type6": False}
                                for k in range(max(1, min(HOSTS, count // 10)))])
        status, high, _ = peak_rss(binary, world, directory)
        if status != 0:
            sys.exit(f"run_memory: the run against {count} records, {per_page} a page, exited with {status}")
        pages = -(-count // per_page)
        asked = [q for q in world.requests if q.method == "GET" and q.path.endswith("/dns_records")]
        if len(asked) != pages or len(world.requests) != pages + 1:  # and the one echo request
            sys.exit(f"run_memory: the run against {count} records made {len(world.requests)} requests, "
                     f"not the echo request and {pages} pages")
        bodies = [len(provider._listing(ZONE, {"page": [str(n)]}).body)  # the very answers the run got
                  for n in range(1, pages + 1)]
        return high, max(bodies), sum(bodies)


def endless_echo_run(binary):
    """(VmHWM, seconds) of a run whose IPv4 echo reply never ends."""
    with World() as world, tempfile.TemporaryDirectory(prefix="zk-memory-") as directory:
        world.ipv4.script(Reply(headers=[("Content-Type", "text/plain"), ("Content-Length", str(ANNOUNCED))],
                                endless=b"0123456789"))
        write_run_directory(directory, [{"name": "host0.example.com", "type4": True, "type6": False}])
        status, high, seconds = peak_rss(binary, world, directory)
        if status != 75:
            sys.exit(f"run_memory: the run against an endless echo reply exited with {status}, not 75")
        return high, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n")[0])
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    floor, _, _ = listing_run(binary, 2, 2)
    high, body, _ = listing_run(binary, RECORDS, RECORDS)
    paged, page, listing = listing_run(binary, RECORDS, PER_PAGE)
    large, large_page, large_listing = listing_run(binary, LARGE_RECORDS, LARGE_PER_PAGE)
    echo, echo_seconds = endless_echo_run(binary)
    print(json.dumps({"records": RECORDS, "body_bytes": body, "peak_rss_bytes": high,
                      "floor_rss_bytes": floor, "peak_over_body": round(high / body, 3),
                      "above_floor_over_body": round((high - floor) / body, 3),
                      "paged": {"per_page": PER_PAGE, "pages": -(-RECORDS // PER_PAGE), "page_bytes": page,
                                "listing_bytes": listing, "peak_rss_bytes": paged,
                                "above_floor_over_listing": round((paged - floor) / listing, 3)},
                      "large": {"records": LARGE_RECORDS, "per_page": LARGE_PER_PAGE,
                                "pages": -(-LARGE_RECORDS // LARGE_PER_PAGE), "page_bytes": large_page,
                                "listing_bytes": large_listing, "peak_rss_bytes": large,
                                "above_floor_over_page": round((large - floor) / large_page, 3)},
                      "endless_echo": {"announced_bytes": ANNOUNCED, "peak_rss_bytes": echo,
                                       "seconds": round(echo_seconds, 3)}},
                     indent=2))


if __name__ == "__main__":
    main()
