"""The IPv6 echo request leaves from the host's stable address.

A real router advertisement gives the host of namespaces.Network both a
stable and a temporary address, and the kernel picks the temporary one for
outgoing connections. The real zonekeeper runs in the host, without a proxy,
with api-ipv6.ip.sb and api.cloudflare.com both naming the router, where an
HTTPS echo service (echo_server.py) records each connection's source. The
API's certificate is then the echo's, so the run stops after discovery, at
its first request to the API. Neither the namespaces nor the probe for them
mount anything that shows outside a mount namespace of their own.
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from namespaces import INTERFACE_ID, ROUTER_ADDRESS, STABLE_ADDRESS, Network, unavailable
from world import API_HOST, CA, IPV6_HOST, mask_position

ZONE = "0123456789abcdef0123456789abcdef"
CONFIG = {"ipv6_interface": INTERFACE_ID,
          "zones": [{"email": "admin@example.com", "name": "example.com", "id": ZONE,
                     "dns_entries": [{"name": "home.example.com", "type4": False, "type6": True,
                                      "interface": INTERFACE_ID}]}]}
API_KEY = {"api_token": "netns-test-token"}
# The run's stop at the listing, which meets the echo's certificate.
STOP = ("zonekeeper: request failed\n"
        "  kind: certificate rejected\n"
        f"  url: https://{API_HOST}/client/v4/zones/{ZONE}/dns_records?per_page=5000\n"
        "  cause: SSL: no alternative certificate subject name matches target host name"
        f" '{API_HOST}'\n")
# The names the host resolves, from a hosts file of its own.
HOSTS = f"{ROUTER_ADDRESS} {IPV6_HOST} {API_HOST}\n"
# Mounted in the private mount namespace that `ip netns exec` makes, so the
# machine's own /etc/hosts stays as it is.
WITH_HOSTS = 'mount --bind "$0" /etc/hosts && exec "$@"'
_SANITIZER_KNOBS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
_RUN_TIMEOUT = 90
UNAVAILABLE = unavailable()


class EchoServer:
    """echo_server.py running in the router; `connections()` ends it and
    returns what it recorded."""

    def __init__(self, net, cert, key):
        self._proc = subprocess.Popen(
            net.router_command([sys.executable, os.path.join(HERE, "echo_server.py"),
                                ROUTER_ADDRESS, cert, key]),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        ready = self._proc.stdout.readline()
        if ready != "ready\n":
            self._proc.kill()
            raise RuntimeError(f"the echo server did not start: {ready!r}")

    def connections(self):
        self._proc.terminate()
        out, _ = self._proc.communicate(timeout=30)
        return [json.loads(line) for line in out.splitlines()]

    def close(self):
        if self._proc.poll() is None:
            self._proc.kill()
        self._proc.wait()
        self._proc.stdout.close()


def default_source(net):
    """The source address the host's kernel picks toward the router when the
    socket asks for nothing; a UDP connect picks it without sending."""
    probe = ("import socket\n"
             "s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)\n"
             f"s.connect(({ROUTER_ADDRESS!r}, 443))\n"
             "print(s.getsockname()[0])\n")
    return subprocess.run(net.host_command([sys.executable, "-c", probe]), check=True,
                          capture_output=True, text=True).stdout.strip()


def run_zonekeeper(net, directory, ca_file):
    """Runs the binary once in the host, in `directory`; (status, stdout, stderr)."""
    run = os.path.join(directory, "run")
    os.mkdir(run)
    for name, content in (("config.json", CONFIG), ("api-key.json", API_KEY)):
        with open(os.path.join(run, name), "w") as f:
            json.dump(content, f)
        os.chmod(os.path.join(run, name), 0o640)
    hosts = os.path.join(directory, "hosts")
    with open(hosts, "w") as f:
        f.write(HOSTS)
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "SSL_CERT_FILE": ca_file}
    env.update((k, os.environ[k]) for k in _SANITIZER_KNOBS if k in os.environ)
    done = subprocess.run(
        net.host_command(["sh", "-c", WITH_HOSTS, hosts, os.environ["ZONEKEEPER_BIN"]]),
        cwd=run, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=_RUN_TIMEOUT)
    return done.returncode, done.stdout, done.stderr


def netns_mounts():
    """The mount points this process sees at /run/netns, and below it those
    of this process's names (other tests' may come and go meanwhile)."""
    with open("/proc/self/mountinfo") as f:
        points = [line.split()[4] for line in f]
    mine = f"-{os.getpid()}"
    return [p for p in points if p == "/run/netns" or (p.startswith("/run/netns/") and p.endswith(mine))]


@unittest.skipUnless(os.geteuid() == 0, "the probe makes namespaces only as root")
class ProbeTest(unittest.TestCase):
    def test_the_probe_leaves_no_mount_behind(self):
        before = netns_mounts()
        unavailable()
        self.assertEqual(netns_mounts(), before)


@unittest.skipIf(UNAVAILABLE, UNAVAILABLE)
class StableSourceTest(unittest.TestCase):
    def test_the_namespaces_mount_nothing_outside_their_own(self):
        before = netns_mounts()
        with tempfile.TemporaryDirectory(prefix="zk-netns-") as directory, Network(directory):
            self.assertEqual(netns_mounts(), before)
        self.assertEqual(netns_mounts(), before)

    def test_echo_request_leaves_from_the_stable_address(self):
        with tempfile.TemporaryDirectory(prefix="zk-netns-") as directory:
            ca = CA(os.path.join(directory, "ca"))
            cert, key = ca.leaf(IPV6_HOST)
            with Network(directory) as net:
                # The kernel's own choice, which the run has to override.
                self.assertEqual(default_source(net), net.temporary)
                self.assertNotEqual(net.temporary, STABLE_ADDRESS)
                echo = EchoServer(net, cert, key)
                try:
                    status, stdout, stderr = run_zonekeeper(net, directory, ca.bundle)
                    connections = echo.connections()
                finally:
                    echo.close()
        # Only the echo request asks for the stable address; the API's
        # connection leaves as any other would.
        self.assertEqual(connections, [
            {"peer": STABLE_ADDRESS, "sni": IPV6_HOST, "requests": ["GET /ip"]},
            {"peer": net.temporary, "sni": API_HOST, "requests": []},
        ])
        self.assertEqual(mask_position(stderr), STOP)
        self.assertEqual(stdout, b"")
        self.assertEqual(status, 101)


if __name__ == "__main__":
    unittest.main()
