"""One whole zonekeeper run against the test world, under a profiler.

The run is request_cost.py's, with the system trust store: one zone of 20
hosts, their A records stale, so 23 requests (the two echo requests, the
listing and 20 updates); with --current every record is current, so the run
makes 3 requests, and the difference between the two profiles is what 20
updates cost. One
unprofiled run goes first, so that the world has issued every leaf.

    python3 bench/profile_run.py --binary build-bench/zonekeeper [--current] -- \\
        valgrind --tool=callgrind --callgrind-out-file=run.callgrind

Everything after -- is put in front of the binary; the profiler's output goes
where its own options say. Prints the CPU time of the wrapped process.
"""

import argparse
import os
import sys
import tempfile

from request_cost import Bench, World, cpu_of


def main():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--current", action="store_true", help="no record stale: 3 requests")
    parser.add_argument("wrapper", nargs="+", help="the profiler's command line")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    with World() as world, tempfile.TemporaryDirectory(prefix="zk-profile-") as directory:
        bench = Bench(world, directory)
        bench.zonekeeper("warm-up", binary, "store")
        bench.set_zone(stale=not args.current)
        before = len(world.requests)
        status, seconds, err = cpu_of(args.wrapper + [binary], bench.cwd, bench.env["store"])
        if status != 0:
            sys.exit(f"profile_run: the run exited {status}:\n{err}")
        print(f"{seconds * 1000:.1f} ms of CPU, {len(world.requests) - before} requests", file=sys.stderr)


if __name__ == "__main__":
    main()
