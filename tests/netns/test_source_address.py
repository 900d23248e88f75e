"""The IPv6 echo request leaves from the host's stable address, and the
addresses read from the host's own interfaces are the ones that count.

A real router advertisement gives the host of namespaces.Network both a
stable and a temporary address, and the kernel picks the temporary one for
outgoing connections. The real zonekeeper runs in the host, without a proxy,
with api-ipv6.ip.sb and api.cloudflare.com both naming the router, where an
HTTPS echo service (echo_server.py) records each connection's source. The
API's certificate is then the echo's, so the run stops after discovery, at
its first request to the API. Neither the namespaces nor the probe for them
mount anything that shows outside a mount namespace of their own.

InterfaceSourceTest runs the binary in the host with its requests going to
the e2e world's proxy, whose port is reached from inside the host through a
listening socket made in the host's network namespace; the world itself
stays where the test runs.
"""

import ctypes
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from cases import created, listing_line, report
from namespaces import (INTERFACE_ID, RETIRED_PREFIX, ROUTER_ADDRESS, STABLE_ADDRESS, ULA_PREFIX,
                        Network, unavailable)
from provider import FakeProvider
from world import API_HOST, CA, IPV6_HOST, World, mask_position, text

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


_CLONE_NEWNET = 0x40000000


def _pump(source, sink):
    try:
        while data := source.recv(65536):
            sink.sendall(data)
    except OSError:
        pass  # either side hung up
    finally:
        for sock in (source, sink):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class HostPort:
    """A port on the host's loopback that leads to `port` on this process's:
    the listening socket is made by a thread that has entered the host's
    network namespace, and each connection to it is joined to a fresh one
    made here. `wrapper` is a script that runs its arguments in the host's
    network namespace (and nothing else of it)."""

    def __init__(self, net, directory, port):
        self._holder = subprocess.Popen(net.host_command(["sh", "-c", "echo ready && exec cat"]),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self._holder.stdout.readline() != "ready\n":
            raise RuntimeError("no process holds the host's network namespace")
        namespace = f"/proc/{self._holder.pid}/ns/net"
        made = {}
        entering = threading.Thread(target=self._listen, args=(namespace, made))
        entering.start()
        entering.join()
        self._listener = made["listener"]
        self.url = f"http://127.0.0.1:{self._listener.getsockname()[1]}"
        threading.Thread(target=self._accept, args=(port,), daemon=True).start()
        self.wrapper = os.path.join(directory, "in-host")
        with open(self.wrapper, "w") as f:
            f.write(f'#!/bin/sh\nexec /usr/bin/nsenter --net={namespace} "$ZK_IN_HOST" "$@"\n')
        os.chmod(self.wrapper, 0o755)

    @staticmethod
    def _listen(namespace, made):
        libc = ctypes.CDLL(None, use_errno=True)
        fd = os.open(namespace, os.O_RDONLY)
        try:
            if libc.setns(fd, _CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns into the host's network namespace")
        finally:
            os.close(fd)
        made["listener"] = socket.create_server(("127.0.0.1", 0))

    def _accept(self, port):
        while True:
            try:
                inside, _ = self._listener.accept()
            except OSError:
                return  # closed
            outside = socket.create_connection(("127.0.0.1", port))
            for a, b in ((inside, outside), (outside, inside)):
                threading.Thread(target=_pump, args=(a, b), daemon=True).start()

    def close(self):
        self._listener.shutdown(socket.SHUT_RDWR)
        self._listener.close()
        self._holder.stdin.close()
        self._holder.wait(30)
        self._holder.stdout.close()


def _from_interface(network, directory, members, hosts, add=()):
    """Runs the binary once in the host of `network`, with `members` added to
    its configuration of one zone of `hosts`, after the ip commands `add`;
    (the run's result, the provider)."""
    for command in add:
        network.host_ip(*command)
    with World() as w:
        w.ipv4.script(text("198.51.100.7\n"))
        cf = FakeProvider(w, tokens=["netns-test-token"])
        cf.add_zone(ZONE, [], name="example.com")
        port = HostPort(network, directory, int(w.proxy.url.rsplit(":", 1)[1]))
        try:
            result = w.run(config={**CONFIG, "zones": [{**CONFIG["zones"][0], "dns_entries": hosts}],
                                   **members},
                           api_key=API_KEY, binary=port.wrapper,
                           env={"HTTPS_PROXY": port.url, "ZK_IN_HOST": os.environ["ZONEKEEPER_BIN"]})
        finally:
            port.close()
        return result, cf


V6_HOST = CONFIG["zones"][0]["dns_entries"][0]
V4_HOST = {"name": "v4.example.com", "type4": True, "type6": False}


@unittest.skipIf(UNAVAILABLE, UNAVAILABLE)
class InterfaceSourceTest(unittest.TestCase):
    def test_aaaa_gets_the_stable_address_of_the_current_prefix(self):
        with tempfile.TemporaryDirectory(prefix="zk-netns-") as directory, \
                Network(directory, more_prefixes=[RETIRED_PREFIX, ULA_PREFIX]) as net:
            shown = json.loads(net.host_ip("-json", "-6", "address", "show", "dev", "h0"))
            flags = {a["local"]: (a.get("temporary", False), a.get("deprecated", False))
                     for a in shown[0]["addr_info"]}
            # The retired prefix's address is there, deprecated, beside the
            # current prefix's stable and temporary ones.
            self.assertEqual(flags["2001:db8:7:8:211:22ff:fe33:4455"], (False, True))
            self.assertEqual(flags[STABLE_ADDRESS], (False, False))
            self.assertEqual(flags[net.temporary], (True, False))
            result, cf = _from_interface(net, directory, {"ipv6_from_interface": "h0"}, [V6_HOST])
        self.assertEqual([q.line for q in result.requests],
                         [listing_line(ZONE), *created(ZONE, "AAAA", "home.example.com")])
        self.assertEqual([(r["type"], r["name"], r["content"]) for r in cf.zones[ZONE]],
                         [("AAAA", "home.example.com", STABLE_ADDRESS)])
        self.assertEqual((result.status, result.stdout, result.diagnostic()),
                         (0, report(aaaa=(1, 0, 0, 0)), ""))

    def test_an_interface_without_a_public_address_is_the_familys_failure(self):
        # A veth pair, since a dummy needs a module that a kernel may lack.
        private = [("link", "add", "zk0", "type", "veth", "peer", "name", "zk1"),
                 ("address", "add", "192.168.1.10/24", "dev", "zk0"),
                 ("link", "set", "zk0", "up")]
        cases = [
            ("private IPv4 only", {"ipv4_from_interface": "zk0"}, [V4_HOST], private,
             b"Could not fetch IP4, quitting\n",
             "zonekeeper: no public IPv4 address: zk0 holds no IPv4 address that counts: "
             "192.168.1.10 is a private address (192.168.0.0/16), not a public one\n"),
            ("a missing interface", {"ipv6_from_interface": "zk-gone"}, [V6_HOST], (),
             b"Could not fetch IP6, quitting\n",
             "zonekeeper: no public IPv6 address: there is no interface zk-gone\n"),
        ]
        for name, members, hosts, add, stdout, stderr in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="zk-netns-") as directory, \
                    Network(directory) as net:
                result, _ = _from_interface(net, directory, members, hosts, add)
                self.assertEqual((result.status, result.stdout, result.diagnostic()),
                                 (75, stdout, stderr))
                self.assertEqual([q.line for q in result.requests], [])


if __name__ == "__main__":
    unittest.main()
