"""Start-up time of zonekeeper: wall time from exec to its first sign of work.

Four spans, each the median of R rounds (after a few warm-up rounds), all
taken one after the other in every round so that noise hits them alike:

  true_ms                /bin/true, from spawn to its exit: the floor that
                         spawning and reaping alone cost;
  missing_config_ms      zonekeeper in an empty directory, from spawn to its
                         exit with status 101 (the stop on a missing config.json);
  first_echo_request_ms  zonekeeper in a directory with a valid config.json and
                         api-key.json, with the system's trust store (neither
                         SSL_CERT_FILE nor SSL_CERT_DIR set, so /etc/ssl/certs
                         is looked up by subject hash), from spawn to the
                         moment a bare TCP listener of this script, which
                         HTTPS_PROXY names, has read the whole CONNECT request
                         line for api-ipv4.ip.sb:443. The listener then hangs
                         up and closes, and the process is reaped, whatever
                         its status;
  first_echo_request_bundle_ms
                         the same with SSL_CERT_FILE naming the system bundle
                         with a throwaway CA appended, which is parsed whole
                         before the first connection.

The clock is read right before os.posix_spawn and right after os.waitpid, or
after the CONNECT line. Every process gets only PATH and OPENSSL_CONF (the
bench's own configuration, see request_cost.py); those that are to reach
the listener also HTTPS_PROXY, and for the last span SSL_CERT_FILE.

    python3 bench/startup.py --binary BUILD/zonekeeper [--runs 200]

Prints one JSON object on stdout; progress goes to stderr. Timings are
reported, never judged.
"""

import argparse
import json
import os
import signal
import socket
import statistics
import sys
import tempfile
import time

# request_cost also puts tests/e2e on the path, for world.
from request_cost import BASE_ENV, write_bundle, write_run_directory
from world import CA, IPV4_HOST  # noqa: E402

WARM_UP_ROUNDS = 5
GIVE_UP_SECONDS = 30
# The same plumbing for every process, so that it costs all three alike.
QUIET = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
         (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
         (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n")[0])
    parser.add_argument("--binary", required=True, help="the zonekeeper to measure")
    parser.add_argument("--runs", type=int, default=200)
    return parser.parse_args()


def fail(message):
    sys.exit("startup: " + message)


def reap(pid):
    """The exit status of `pid`; a process that does not end in time is killed and fails the bench."""
    deadline = time.monotonic() + GIVE_UP_SECONDS
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.001)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    fail(f"process {pid} did not end within {GIVE_UP_SECONDS} s")


def until_exit(command, env, want_status):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(command[0], command, env, file_actions=QUIET)
    _, status = os.waitpid(pid, 0)
    end = time.perf_counter_ns()
    if os.waitstatus_to_exitcode(status) != want_status:
        fail(f"{command[0]} exited {os.waitstatus_to_exitcode(status)}, not {want_status}")
    return (end - start) / 1e6


def connect_line(conn):
    """The first line the client sends, read to its end."""
    data = b""
    while b"\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            fail("zonekeeper hung up before finishing its CONNECT line")
        data += chunk
    return data.partition(b"\r\n")[0].decode("latin-1")


def until_first_request(binary, env):
    # A fresh listener each time: nothing of the last run can reach this one.
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(GIVE_UP_SECONDS)
    env = {**env, "HTTPS_PROXY": f"http://127.0.0.1:{listener.getsockname()[1]}"}
    start = time.perf_counter_ns()
    pid = os.posix_spawn(binary, [binary], env, file_actions=QUIET)
    try:
        conn, _ = listener.accept()
    except TimeoutError:
        reap(pid)
        fail("zonekeeper never reached the proxy")
    with conn:
        conn.settimeout(GIVE_UP_SECONDS)
        line = connect_line(conn)
        end = time.perf_counter_ns()
    # Closed, so that whatever the program tries next is refused at once.
    listener.close()
    reap(pid)
    if line.split(" ")[:2] != ["CONNECT", IPV4_HOST + ":443"]:
        fail(f"the first request was {line!r}, not the IPv4 echo's CONNECT")
    return (end - start) / 1e6


def one_round(binary, empty, configured, bundle):
    """(true, missing config, first echo request with the system store and
    with the bundle) in milliseconds."""
    env = dict(BASE_ENV)
    baseline = until_exit(["/bin/true"], env, 0)
    os.chdir(empty)
    missing = until_exit([binary], env, 101)
    os.chdir(configured)
    return (baseline, missing, until_first_request(binary, env),
            until_first_request(binary, {**env, "SSL_CERT_FILE": bundle}))


def spread(name, values):
    cuts = statistics.quantiles(values, n=10)
    return {f"{name}_ms": round(statistics.median(values), 4),
            f"{name}_ms_p10": round(cuts[0], 4), f"{name}_ms_p90": round(cuts[-1], 4)}


def over(values, baseline):
    return round(statistics.median(values) / statistics.median(baseline), 3)


def main():
    args = parse_arguments()
    if args.runs < 2:
        fail("--runs must be at least 2")
    binary = os.path.abspath(args.binary)
    with tempfile.TemporaryDirectory(prefix="zk-startup-") as directory:
        bundle, certificates = write_bundle(directory, CA(os.path.join(directory, "ca")).bundle)
        empty, configured = (os.path.join(directory, name) for name in ("empty", "configured"))
        os.mkdir(empty)
        os.mkdir(configured)
        write_run_directory(configured)
        for _ in range(WARM_UP_ROUNDS):
            one_round(binary, empty, configured, bundle)
        rounds = []
        for run in range(args.runs):
            rounds.append(one_round(binary, empty, configured, bundle))
            if (run + 1) % 50 == 0:
                print(f"round {run + 1}/{args.runs}", file=sys.stderr)
    true, missing, first, first_bundle = zip(*rounds)
    result = {"runs": args.runs, "bundle_certificates": certificates,
              **spread("true", true), **spread("missing_config", missing),
              **spread("first_echo_request", first), **spread("first_echo_request_bundle", first_bundle),
              "missing_config_over_true": over(missing, true), "first_request_over_true": over(first, true),
              "first_request_bundle_over_true": over(first_bundle, true)}
    print(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
