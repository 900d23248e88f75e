"""A router and a host in two network namespaces, joined by a veth pair.

The router holds ROUTER_ADDRESS and advertises PREFIX with radvd; the host
takes its addresses from the advertisement by SLAAC with temporary addresses
preferred (use_tempaddr=2), as many desktops do, so the kernel gives it both
a stable address (its EUI-64 interface id) and a temporary one. Needs root,
the `ip` command, radvd, and unshare and nsenter (util-linux). The two are
named and mounted in a mount namespace of their own, so that their names and
mounts under /run/netns show nowhere else, not even after a test that was
killed; nothing is left behind once it is closed.

    with Network(directory) as net:
        net.temporary                      # the host's temporary address
        net.host_command(["zonekeeper"])   # an argv that runs in the host
        net.host_ip("link", "add", ...)    # an ip command run in the host

`Network(directory, more_prefixes=[RETIRED_PREFIX, ULA_PREFIX])` has radvd
advertise those too, and waits for the host's stable address in each.
"""

import ipaddress
import json
import os
import shutil
import subprocess
import time

PREFIX = "2001:db8:5:6::/64"
ROUTER_ADDRESS = "2001:db8:5:6::1"
# The host's MAC, whose EUI-64 interface id is INTERFACE_ID.
HOST_MAC = "00:11:22:33:44:55"
INTERFACE_ID = "211:22ff:fe33:4455"
STABLE_ADDRESS = "2001:db8:5:6:211:22ff:fe33:4455"

# A prefix being retired: still valid, preferred no longer, so that the
# kernel keeps the host's address in it but marks it deprecated.
RETIRED_PREFIX = ("2001:db8:7:8::/64", "AdvPreferredLifetime 0;")
# A unique local prefix, beside the global ones as many home routers have it.
ULA_PREFIX = ("fd00:5:6:7::/64", "")

# Frequent advertisements, so that a host that comes up before radvd is
# ready needs no solicitation to get its addresses.
_RADVD_CONF = """\
interface r0 {{
  AdvSendAdvert on;
  MinRtrAdvInterval 3;
  MaxRtrAdvInterval 4;
{prefixes}}};
"""


def _stable_in(prefix):
    """The host's EUI-64 address in `prefix`."""
    network = ipaddress.ip_network(prefix)
    return str(network[int(ipaddress.ip_address("::" + INTERFACE_ID))])
# How long the kernel may take to make both addresses; far more than it needs.
_ADDRESS_WAIT = 60
# Run first in a mount namespace of its own: the names that `ip netns add`
# makes there, and the mounts, stay in it and go with it.
_OWN_NETNS_DIRECTORY = "mkdir -p /run/netns && mount -t tmpfs zk-netns /run/netns"


def radvd():
    """The path of radvd, or None; it lives in sbin, which a PATH may lack."""
    return shutil.which("radvd") or shutil.which("radvd", path="/usr/sbin:/sbin")


def unavailable():
    """Why namespaces cannot be made here, or None when they can. The probe
    makes one as a Network does, and so leaves nothing behind."""
    if os.geteuid() != 0:
        return "needs root to make network namespaces"
    if not shutil.which("ip"):
        return "needs the ip command (iproute2)"
    if not radvd():
        return "needs radvd"
    if not (shutil.which("unshare") and shutil.which("nsenter")):
        return "needs unshare and nsenter (util-linux)"
    # A chroot whose / is no mount point refuses both a mount namespace and
    # the remount of / and /sys that entering a network namespace makes.
    probe = f"zk-probe-{os.getpid()}"
    tried = subprocess.run(["unshare", "--mount", "sh", "-c",
                            f"{_OWN_NETNS_DIRECTORY} && ip netns add {probe} && ip netns exec {probe} true"],
                           capture_output=True, text=True)
    if tried.returncode != 0:
        return "network namespaces in a mount namespace of their own are refused here: " + tried.stderr.strip()
    return None


class Network:
    """The two namespaces, radvd, and the host's two addresses once made.
    `router` and `host` are the namespaces' names, unique to this process;
    `directory` holds radvd's files and must outlive the Network. The mount
    namespace they are named in is held by a process of its own, which ends
    when the Network is closed."""

    def __init__(self, directory, more_prefixes=()):
        self.router = f"zk-router-{os.getpid()}"
        self.host = f"zk-host-{os.getpid()}"
        self.temporary = None
        self._dir = directory
        self._prefixes = [(PREFIX, ""), *more_prefixes]
        self._radvd = None
        self._mounts = None

    def __enter__(self):
        try:
            self._build()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def router_command(self, argv):
        return self._named(["ip", "netns", "exec", self.router, *argv])

    def host_command(self, argv):
        return self._named(["ip", "netns", "exec", self.host, *argv])

    def host_ip(self, *args):
        """Runs `ip args` in the host; its standard output."""
        return self._ip(*args, namespace=self.host)

    def close(self):
        if self._radvd:
            self._radvd.terminate()
            self._radvd.wait(30)
            self._radvd = None
        # The namespaces go with the mounts that name them.
        if self._mounts:
            self._mounts.stdin.close()
            self._mounts.wait(30)
            self._mounts.stdout.close()
            self._mounts = None

    def _named(self, argv):
        """argv run where the namespaces are named, in the caller's working directory."""
        return ["nsenter", f"--mount=/proc/{self._mounts.pid}/ns/mnt", "--wd=.", *argv]

    def _ip(self, *args, namespace=None):
        prefix = ["-n", namespace] if namespace else []
        done = subprocess.run(self._named(["ip", *prefix, *args]), capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"ip {' '.join(args)} failed:\n{done.stderr}")
        return done.stdout

    def _build(self):
        # cat holds the mount namespace until its input is closed.
        self._mounts = subprocess.Popen(
            ["unshare", "--mount", "sh", "-c", f"{_OWN_NETNS_DIRECTORY} && echo ready && exec cat"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self._mounts.stdout.readline() != "ready\n":
            raise RuntimeError("unshare --mount made no mount namespace for the network namespaces")
        for name in (self.router, self.host):
            self._ip("netns", "add", name)
            self._ip("link", "set", "lo", "up", namespace=name)
        self._ip("link", "add", "r0", "type", "veth", "peer", "name", "h0", "netns", self.host,
                 namespace=self.router)
        self._sysctl(self.router, "net.ipv6.conf.all.forwarding=1")
        # No duplicate address detection, so that no address is tentative; the
        # host's own id, not a stable-privacy one, so that INTERFACE_ID holds.
        self._sysctl(self.host, "net.ipv6.conf.h0.accept_dad=0", "net.ipv6.conf.h0.accept_ra=1",
                     "net.ipv6.conf.h0.autoconf=1", "net.ipv6.conf.h0.use_tempaddr=2",
                     "net.ipv6.conf.h0.addr_gen_mode=0")
        self._ip("link", "set", "h0", "address", HOST_MAC, namespace=self.host)
        self._ip("address", "add", ROUTER_ADDRESS + "/64", "dev", "r0", "nodad", namespace=self.router)
        self._ip("link", "set", "r0", "up", namespace=self.router)
        self._start_radvd()
        self._ip("link", "set", "h0", "up", namespace=self.host)
        self.temporary = self._wait_for_addresses()

    def _sysctl(self, namespace, *settings):
        subprocess.run(self._named(["ip", "netns", "exec", namespace, "sysctl", "-q", "-w", *settings]),
                       check=True, capture_output=True)

    def _start_radvd(self):
        conf = os.path.join(self._dir, "radvd.conf")
        with open(conf, "w") as f:
            f.write(_RADVD_CONF.format(prefixes="".join(
                f"  prefix {prefix} {{ AdvOnLink on; AdvAutonomous on; {more} }};\n"
                for prefix, more in self._prefixes)))
        self._log = os.path.join(self._dir, "radvd.log")
        with open(self._log, "wb") as log:
            self._radvd = subprocess.Popen(
                self.router_command([radvd(), "--nodaemon", "--config", conf, "--pidfile",
                                     os.path.join(self._dir, "radvd.pid"), "--logmethod", "stderr"]),
                stdin=subprocess.DEVNULL, stdout=log, stderr=log)

    def _global_addresses(self):
        shown = json.loads(self._ip("-json", "-6", "address", "show", "dev", "h0", "scope", "global",
                                    namespace=self.host))
        # A link without such addresses lists an empty one.
        return [a for link in shown for a in link["addr_info"] if "local" in a]

    def _wait_for_addresses(self):
        """The host's temporary address, once it and the stable address of
        each prefix are usable."""
        deadline = time.monotonic() + _ADDRESS_WAIT
        while True:
            usable = [a for a in self._global_addresses()
                      if not a.get("tentative") and not a.get("dadfailed")]
            stable = {a["local"] for a in usable if not a.get("temporary")}
            temporary = [a["local"] for a in usable if a.get("temporary")]
            if {_stable_in(prefix) for prefix, _ in self._prefixes} <= stable and temporary:
                return str(ipaddress.ip_address(temporary[0]))
            if time.monotonic() > deadline or self._radvd.poll() is not None:
                with open(self._log, errors="replace") as f:
                    raise RuntimeError(f"the host has not both addresses: {self._global_addresses()}\n"
                                       f"radvd's log:\n{f.read()}")
            time.sleep(0.2)
