"""Runs every benchmark of bench/ and prints one table of figures and targets.

    python3 bench/report.py --build build-bench --unshared build-bench-unshared [--baseline TREE]

bench/run builds both trees and calls this. The machine is shared and noisy,
so each figure is a median of several runs, and each ratio is of figures
taken side by side in the same run: the decoders' repetitions interleaved at
random, the request-cost runs alternating, the start-up rounds interleaved.
"""

import argparse
import json
import os
import platform
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_model():
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown CPU"


def step(what):
    print(f"bench: {what}", file=sys.stderr, flush=True)


def google_benchmarks(binary, repetitions):
    """The median of each benchmark's repetitions, by name."""
    step(f"decoders and reconciliation, {repetitions} repetitions interleaved")
    out = subprocess.run(
        [binary, f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        check=True, stdout=subprocess.PIPE, text=True).stdout
    def name(run):  # without the fixed iteration and repetition counts
        return "/".join(p for p in run["run_name"].split("/") if not p.startswith(("iterations:", "repeats:")))
    runs = json.loads(out)["benchmarks"]
    medians = {name(b): b for b in runs if b.get("aggregate_name") == "median"}
    # A benchmark that takes its own medians runs once and has no aggregates.
    once = {name(b): b for b in runs if b.get("run_type") == "iteration"}
    return {**medians, **once}


def script(name, *args):
    step(name)
    out = subprocess.run([sys.executable, os.path.join(HERE, name), *args],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(out)


class Table:
    def __init__(self):
        self.rows = []

    def add(self, measure, figure, target="", met=None):
        verdict = "" if met is None else ("yes" if met else "**no**")
        self.rows.append((measure, figure, target, verdict))

    def print(self):
        print("| Measure | Figure | Target | Met |")
        print("|---|---|---|---|")
        for row in self.rows:
            print("| " + " | ".join(row) + " |")


def mb(n):
    return f"{n / 1e6:.1f} MB" if n >= 1e6 else f"{n / 1e6:.2f} MB"


def decode_rows(table, runs):
    for records in (1000, 10000, 100000):
        ours, nlohmann, simd = (runs[f"BM_Listing{who}/{records}"] for who in ("Ours", "Nlohmann", "Simdjson"))
        speed = {who: r["bytes_per_second"] / 1e6 for who, r in
                 (("ours", ours), ("nlohmann", nlohmann), ("simdjson", simd))}
        paired = runs[f"BM_ListingRatios/{records}"]
        table.add(f"Listing decode, {records:,} records ({mb(paired['body_bytes'])}), MB/s",
                  f"ours {speed['ours']:.0f}, nlohmann {speed['nlohmann']:.0f}, simdjson {speed['simdjson']:.0f}")
        for who, key, target in (("nlohmann::json", "nlohmann", 3), ("simdjson", "simdjson", 0.4)):
            looped = speed["ours"] / speed[key]
            alternating = paired[f"ours_over_{key}"]
            table.add(f"  ours / {who}, {records:,}",
                      f"{looped:.2f}x in loops, {alternating:.2f}x alternating",
                      f">= {target}x", min(looped, alternating) >= target)
    peak = runs["BM_ListingOursPeakHeap/100000"]
    table.add("Peak heap decoding 100,000 records",
              f"{mb(peak['peak_heap_bytes'])} = {peak['peak_over_body']:.2f}x the body ({mb(peak['body_bytes'])})",
              "<= 2.5x", peak["peak_over_body"] <= 2.5)
    scaling = runs["BM_ReconcileScaling"]
    whole = scaling["large_peak_heap_bytes"]
    table.add("  the run's whole listing step, body copy included",
              f"{mb(whole)} = {whole / scaling['large_body_bytes']:.2f}x the body")


def config_rows(table, runs):
    speed = runs["BM_Config/1000"]["bytes_per_second"] / 1e6
    table.add("Configuration decode, 1,000 hosts, MB/s", f"{speed:.0f}")


def reconcile_rows(table, runs):
    scaling = runs["BM_ReconcileScaling"]
    table.add("Reconciliation, 1,000 hosts / 10,000 records", f"{scaling['small_ms']:.1f} ms")
    table.add("Reconciliation, 10,000 hosts / 100,000 records", f"{scaling['large_ms']:.1f} ms")
    ratio = scaling["ratio"]
    table.add("  10x hosts and records costs (median of paired ratios)", f"{ratio:.1f}x the time",
              "<= 12x", ratio <= 12)


def memory_rows(table, memory):
    table.add("Peak resident set of a whole run, 100,000 records from the test world",
              f"{mb(memory['peak_rss_bytes'])} = {memory['peak_over_body']:.2f}x the body ({mb(memory['body_bytes'])}); "
              f"{mb(memory['floor_rss_bytes'])} against 2 records")
    paged = memory["paged"]
    # The hosts' records stay for the whole run; the pages' bodies must not.
    table.add(f"  the same zone in {paged['pages']:,} pages of {paged['per_page']}",
              f"{mb(paged['peak_rss_bytes'])}, {mb(paged['peak_rss_bytes'] - memory['floor_rss_bytes'])} above the "
              f"2-record run = {paged['above_floor_over_listing']:.2f}x the pages' bodies "
              f"({mb(paged['listing_bytes'])}, ~{paged['page_bytes'] / 1e3:.0f} kB a page)",
              "above it <= 1x the bodies", paged["above_floor_over_listing"] <= 1)
    large = memory["large"]
    # Only the hosts' records of each page are kept: the peak follows the
    # largest page, not the zone.
    table.add(f"  {large['records']:,} records in {large['pages']} pages of {large['per_page']:,}, same hosts",
              f"{mb(large['peak_rss_bytes'])}, {mb(large['peak_rss_bytes'] - memory['floor_rss_bytes'])} above the "
              f"2-record run = {large['above_floor_over_page']:.2f}x the largest page "
              f"({mb(large['page_bytes'])}; {mb(large['listing_bytes'])} in all)",
              "above it <= 4x the largest page", large["above_floor_over_page"] <= 4)
    echo = memory["endless_echo"]
    table.add(f"  an IPv4 echo reply announcing {echo['announced_bytes'] / 1e9:.0f} GB, never ending",
              f"{mb(echo['peak_rss_bytes'])}, status 75 after {echo['seconds']:.2f} s",
              "<= 64 MiB", echo["peak_rss_bytes"] <= 64 << 20)


def request_rows(table, cost):
    floor = cost["floor_ms_per_request"]
    table.add("CPU per request, the floor: one TLS 1.3 handshake with verification and one GET, OpenSSL alone",
              f"{floor:.2f} ms")
    table.add("CPU per request, the resumed floor: the same, resuming the previous request's session",
              f"{cost['resumed_floor_ms_per_request']:.2f} ms = {cost['resumed_floor_over_floor']:.2f}x the floor")
    table.add(f"CPU per request, zonekeeper with the system trust store ({cost['requests']} requests a run)",
              f"{cost['zonekeeper_ms_per_request']:.2f} ms")
    ratio = cost["zonekeeper_over_floor"]
    table.add("  zonekeeper with the system trust store / the floor", f"{ratio:.2f}x", "<= 1.5x", ratio <= 1.5)
    table.add(f"CPU per request, zonekeeper with the bundle in SSL_CERT_FILE ({cost['bundle_certificates']} certificates)",
              f"{cost['bundle_ms_per_request']:.2f} ms = {cost['bundle_over_floor']:.2f}x the floor")
    table.add("CPU per request, curl (one process each, the same bundle)", f"{cost['curl_ms_per_request']:.2f} ms")
    ratio = cost["zonekeeper_over_curl"]
    table.add("  zonekeeper with the system trust store / curl", f"{ratio:.3f}x", "<= 0.05x", ratio <= 0.05)
    table.add("  zonekeeper with the bundle / curl", f"{cost['bundle_over_curl']:.3f}x")
    if cost.get("unshared_ms_per_request") is not None:
        table.add("CPU per request, bundle parsed for every request",
                  f"{cost['unshared_ms_per_request']:.2f} ms = {cost['unshared_over_bundle']:.2f}x the bundle parsed once")
    run_rows(table, cost)


def run_rows(table, cost):
    """A write, and whole runs: the stale one beside the baseline build's, the usual one beside its limit."""
    write = cost["write_over_floor"]
    table.add(f"CPU per write (the stale run above the usual run, over {cost['writes']})",
              f"{cost['write_ms']:.2f} ms = {write:.2f}x the floor, "
              f"{cost['write_over_resumed_floor']:.2f}x the resumed floor", "<= 1.05x the floor", write <= 1.05)
    handshakes = cost["connections_per_run"]["zonekeeper"]
    table.add(f"CPU of the stale run, system trust store ({cost['requests']} requests, "
              f"{handshakes['resumed']} handshakes resumed)", f"{cost['run_ms']:.1f} ms")
    if cost.get("baseline_run_ms") is not None:
        ratio = cost["run_over_baseline"]
        table.add("  the stale run / the baseline build's",
                  f"{ratio:.2f}x ({cost['baseline_run_ms']:.1f} ms)", "<= 0.85x", ratio <= 0.85)
    table.add(f"CPU of the usual run, every record current ({cost['usual_requests']} requests, "
              f"{cost['usual_requests']} full handshakes)", f"{cost['usual_run_ms']:.1f} ms")
    table.add(f"  the usual run / its limit, /bin/true ({cost['true_ms']:.2f} ms) and {cost['usual_requests']} floors",
              f"{cost['usual_over_limit']:.2f}x ({cost['usual_limit_ms']:.2f} ms)")


def startup_rows(table, start):
    table.add("Start-up, exec to exit of /bin/true", f"{start['true_ms']:.2f} ms")
    table.add("Start-up, exec to the stop on a missing config.json",
              f"{start['missing_config_ms']:.2f} ms = {start['missing_config_over_true']:.1f}x /bin/true")
    first = start["first_echo_request_ms"]
    table.add("Start-up, exec to the first echo request, system trust store",
              f"{first:.2f} ms = {start['first_request_over_true']:.1f}x /bin/true", "<= 20 ms", first <= 20)
    table.add("Start-up, exec to the first echo request, bundle in SSL_CERT_FILE",
              f"{start['first_echo_request_bundle_ms']:.2f} ms = {start['first_request_bundle_over_true']:.1f}x /bin/true")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True,
                        help="Release tree with zonekeeper, zonekeeper_bench and zonekeeper_tls_floor")
    parser.add_argument("--unshared", help="Release tree built with -DZK_BENCH_UNSHARED_TRUST=ON")
    parser.add_argument("--baseline", help="Release tree of another commit, whose stale runs are measured beside")
    parser.add_argument("--repetitions", type=int, default=7, help="of each decoder and reconciliation benchmark")
    parser.add_argument("--runs", type=int, default=30, help="request-cost runs of each kind")
    parser.add_argument("--startup-runs", type=int, default=200, help="start-up rounds")
    args = parser.parse_args()

    binary = os.path.join(args.build, "zonekeeper")
    runs = google_benchmarks(os.path.join(args.build, "bench", "zonekeeper_bench"), args.repetitions)
    cost_args = ["--binary", binary, "--floor", os.path.join(args.build, "bench", "zonekeeper_tls_floor"),
                 "--runs", str(args.runs)]
    if args.unshared:
        cost_args += ["--unshared", os.path.join(args.unshared, "zonekeeper")]
    if args.baseline:
        cost_args += ["--baseline", os.path.join(args.baseline, "zonekeeper")]
    cost = script("request_cost.py", *cost_args)
    start = script("startup.py", "--binary", binary, "--runs", str(args.startup_runs))
    memory = script("run_memory.py", "--binary", binary)

    print(f"CPU: {cpu_model()}, {os.cpu_count()} cores; medians of {args.repetitions} repetitions, "
          f"{args.runs} request-cost runs, {args.startup_runs} start-up rounds\n")
    table = Table()
    decode_rows(table, runs)
    config_rows(table, runs)
    memory_rows(table, memory)
    request_rows(table, cost)
    reconcile_rows(table, runs)
    startup_rows(table, start)
    table.print()


if __name__ == "__main__":
    main()
