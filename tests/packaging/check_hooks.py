"""Each dispatcher's hook, as `cmake --install --prefix /usr` puts it below
DESTDIR/etc, starts zonekeeper.service without waiting, and only for the
events that may bring new addresses and only while zonekeeper.timer is
enabled. It exits 0 in every case, also without systemctl and after the
package is removed, and passes on only what a refused start says. A
systemctl that blocks is ended by the hook: after TERM, or after KILL where
it ignores TERM, and the hook says so. A stub systemctl, on PATH with
nothing but the system's timeout, logs each call and answers as the case
says, or blocks. The blocking cases run side by side, each the length of
the hook's limit.

Usage: check_hooks.py CMAKE BUILD_DIR"""

import os
import signal
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

from packaging_util import Failures, install

NETWORK_HOOK = "/usr/libexec/zonekeeper/network-hook"
NM = "etc/NetworkManager/dispatcher.d/zonekeeper"
NETWORKD = "etc/networkd-dispatcher/routable.d/zonekeeper"
PPP4 = "etc/ppp/ip-up.d/zonekeeper"
PPP6 = "etc/ppp/ipv6-up.d/zonekeeper"


def nm(action):
    return NM, ["eth0", action], {"NM_DISPATCHER_ACTION": action, "DEVICE_IFACE": "eth0"}


def networkd(state):
    return NETWORKD, [], {"IFACE": "eth0", "STATE": state, "OperationalState": state}


PPP_ARGS = ["ppp0", "/dev/ttyS0", "38400"]
PPP_ENV = {"PPP_IFACE": "ppp0", "PPP_TTY": "/dev/ttyS0", "PPP_SPEED": "38400"}

# Events on which a hook starts a run: name -> (hook, arguments, environment).
STARTING = {
    "NetworkManager up": nm("up"),
    "NetworkManager dhcp4-change": nm("dhcp4-change"),
    "NetworkManager dhcp6-change": nm("dhcp6-change"),
    "networkd-dispatcher routable": networkd("routable"),
    "ppp ip-up": (PPP4, PPP_ARGS + ["192.0.2.1", "192.0.2.2", ""],
                  dict(PPP_ENV, PPP_LOCAL="192.0.2.1", PPP_REMOTE="192.0.2.2")),
    "ppp ipv6-up": (PPP6, PPP_ARGS + ["fe80::1", "fe80::2", ""],
                    dict(PPP_ENV, PPP_LOCAL="fe80::1", PPP_REMOTE="fe80::2")),
}

# Events on which a hook does nothing, not even ask systemctl.
IGNORED = {
    "NetworkManager down": nm("down"),
    "NetworkManager pre-up": nm("pre-up"),
    "NetworkManager pre-down": nm("pre-down"),
    "NetworkManager vpn-up": nm("vpn-up"),
    "NetworkManager connectivity-change": (NM, ["", "connectivity-change"],
                                           {"NM_DISPATCHER_ACTION": "connectivity-change"}),
    "NetworkManager hostname": (NM, ["none", "hostname"], {}),
    "networkd-dispatcher off": networkd("off"),
    "networkd-dispatcher no-carrier": networkd("no-carrier"),
    "networkd-dispatcher dormant": networkd("dormant"),
    "networkd-dispatcher carrier": networkd("carrier"),
    "networkd-dispatcher degraded": networkd("degraded"),
    "networkd-dispatcher configuring": networkd("configuring"),
    "networkd-dispatcher configured": networkd("configured"),
}

IS_ENABLED = "is-enabled --quiet zonekeeper.timer"
START = "start --no-block zonekeeper.service"
START_FAILED = "Failed to start zonekeeper.service: Access denied\n"

# What systemctl is like: name -> (stub's is-enabled (status, stderr), stub's
# start (status, stderr), or None for no systemctl; the calls a starting
# event makes, and the hook's stderr). The hook's status is always 0.
SYSTEMCTLS = {
    "timer enabled": (((0, ""), (0, "")), [IS_ENABLED, START], ""),
    "timer disabled": (((1, ""), (0, "")), [IS_ENABLED], ""),
    "timer not installed": (
        ((1, "Failed to get unit file state for zonekeeper.timer: No such file or directory\n"),
         (0, "")), [IS_ENABLED], ""),
    "start refused": (((0, ""), (1, START_FAILED)), [IS_ENABLED, START], START_FAILED),
    "no systemctl": (None, [], ""),
}

# A stub's answer that never comes: it sleeps far past the hook's limit,
# and ignores TERM where asked.
BLOCKS = "block"
IGNORES_TERM = "block, TERM ignored"
WAITS = {BLOCKS: "exec /usr/bin/sleep 600", IGNORES_TERM: "trap '' TERM; exec /usr/bin/sleep 600"}


def ended(call):
    return f"zonekeeper: systemctl {call} got no answer within 8 seconds and was ended\n"


# A systemctl that blocks: name -> (stub's is-enabled, stub's start, as in
# SYSTEMCTLS or BLOCKS or IGNORES_TERM; the calls; the hook's stderr).
BLOCKING = {
    "is-enabled blocks": ((BLOCKS, (0, "")), [IS_ENABLED], ended("is-enabled")),
    "start blocks": (((0, ""), BLOCKS), [IS_ENABLED, START], ended("start")),
    "start blocks, ignoring TERM": (((0, ""), IGNORES_TERM), [IS_ENABLED, START], ended("start")),
}

# The hook waits at most 10 seconds for each of its two calls.
HOOK_LIMIT = 2 * 10 + 10

STUB = """#!/bin/sh
printf '%s\\n' "$*" >>"{log}"
case $1 in
  is-enabled) {is_enabled} ;;
  start) {start} ;;
esac
exit 0
"""


def answer(how):
    """The stub's shell for one subcommand: blocking, or a status and stderr."""
    if how in WAITS:
        return WAITS[how]
    status, err = how
    return "printf '{}' >&2; exit {}".format(err.replace("\n", "\\n"), status)


def write_script(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o755)


def runnable_hook(failures, destdir, hook, network_hook, out_dir):
    """A copy, in out_dir, of the installed hook that calls network_hook in
    place of the installed path, which names the system's /usr."""
    with open(os.path.join(destdir, hook), encoding="utf-8") as f:
        text = f.read()
    failures.check(NETWORK_HOOK in text, f"/{hook} does not call {NETWORK_HOOK}")
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, hook.replace("/", "_"))
    write_script(path, text.replace(NETWORK_HOOK, network_hook))
    return path


def run_bounded(args, env, cwd):
    """(exit status, stdout, stderr) of a hook; a hook still going after
    HOOK_LIMIT seconds is killed with all it started, and has status None."""
    proc = subprocess.Popen(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=HOOK_LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        return None, out, err + f"[still going after {HOOK_LIMIT} seconds]"
    return proc.returncode, out, err


def run_hook(tmp, hook_path, args, env, systemctl):
    """Runs the hook with systemctl as given; returns (status, stdout,
    stderr, the stub's logged calls)."""
    bin_dir = tempfile.mkdtemp(dir=tmp)
    log = os.path.join(bin_dir, "systemctl.log")
    os.symlink("/usr/bin/timeout", os.path.join(bin_dir, "timeout"))
    if systemctl is not None:
        is_enabled, start = systemctl
        write_script(os.path.join(bin_dir, "systemctl"),
                     STUB.format(log=log, is_enabled=answer(is_enabled), start=answer(start)))
    status, out, err = run_bounded([hook_path] + args, dict(env, PATH=bin_dir), tmp)
    calls = []
    if os.path.exists(log):
        with open(log, encoding="utf-8") as f:
            calls = f.read().splitlines()
    return status, out, err, calls


def main():
    cmake, build_dir = sys.argv[1:3]
    failures = Failures()
    with tempfile.TemporaryDirectory(prefix="zk-hooks-") as tmp:
        destdir = os.path.join(tmp, "root")
        install(cmake, build_dir, "/usr", destdir)
        installed = destdir + NETWORK_HOOK
        removed = os.path.join(tmp, "no-such-dir", "network-hook")
        hooks = {hook: runnable_hook(failures, destdir, hook, installed,
                                     os.path.join(tmp, "installed"))
                 for hook in (NM, NETWORKD, PPP4, PPP6)}
        gone = {hook: runnable_hook(failures, destdir, hook, removed, os.path.join(tmp, "removed"))
                for hook in (NM, NETWORKD, PPP4, PPP6)}

        enabled = SYSTEMCTLS["timer enabled"][0]
        for event, (hook, args, env) in STARTING.items():
            for name, (systemctl, calls, err) in SYSTEMCTLS.items():
                failures.equal(run_hook(tmp, hooks[hook], args, env, systemctl),
                               (0, "", err, calls), f"{event}, {name}")
            failures.equal(run_hook(tmp, gone[hook], args, env, enabled),
                           (0, "", "", []), f"{event}, timer enabled, package removed")
        for event, (hook, args, env) in IGNORED.items():
            failures.equal(run_hook(tmp, hooks[hook], args, env, enabled),
                           (0, "", "", []), f"{event}, timer enabled")
        hook, args, env = STARTING["NetworkManager up"]
        with ThreadPoolExecutor(len(BLOCKING)) as pool:
            done = {name: pool.submit(run_hook, tmp, hooks[hook], args, env, systemctl)
                    for name, (systemctl, _, _) in BLOCKING.items()}
        for name, (_, calls, err) in BLOCKING.items():
            failures.equal(done[name].result(), (0, "", err, calls), f"NetworkManager up, {name}")
    failures.finish()


if __name__ == "__main__":
    main()
