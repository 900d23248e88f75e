"""The service bounds a run's time and memory, allows no core dump, and of
the address families lets a run use only the two of the internet, local
sockets, and the rtnetlink that reads an interface's addresses; and
`systemd-analyze verify` accepts the installed service and timer without a
single warning. verify insists that ExecStart's binary and the man page of
Documentation= exist, so the units are checked from a DESTDIR install with
ExecStart pointed at the binary there and MANPATH at its man pages. Exits 77
(skipped) where systemd-analyze is missing, once the bounds are checked.

Usage: check_units.py CMAKE BUILD_DIR"""

import os
import shutil
import sys
import tempfile

from packaging_util import Failures, install, run

SKIPPED = 77


def main():
    cmake, build_dir = sys.argv[1:3]
    failures = Failures()
    with tempfile.TemporaryDirectory(prefix="zk-units-") as tmp:
        destdir = os.path.join(tmp, "root")
        install(cmake, build_dir, "/usr", destdir)
        units = os.path.join(tmp, "units")
        os.mkdir(units)
        installed = os.path.join(destdir, "usr/lib/systemd/system")
        for name in ("zonekeeper.service", "zonekeeper.timer"):
            with open(os.path.join(installed, name), encoding="utf-8") as f:
                text = f.read()
            if name == "zonekeeper.service":
                settings = [line for line in text.splitlines()
                            if line.startswith(("TimeoutStartSec=", "LimitCORE=", "MemoryMax=",
                                                "RestrictAddressFamilies="))]
                failures.equal(settings, ["TimeoutStartSec=10min", "LimitCORE=0", "MemoryMax=256M",
                                          "RestrictAddressFamilies=AF_INET AF_INET6 AF_NETLINK AF_UNIX"],
                               "run time, core and memory limits and address families")
            text = text.replace("ExecStart=/usr/bin/", f"ExecStart={destdir}/usr/bin/")
            with open(os.path.join(units, name), "w", encoding="utf-8") as f:
                f.write(text)
        analyze = shutil.which("systemd-analyze")
        if analyze is None:
            if failures.messages:
                failures.finish()
            print("skipped: systemd-analyze is not installed (systemd)")
            sys.exit(SKIPPED)
        env = dict(os.environ, MANPATH=os.path.join(destdir, "usr/share/man"))
        status, out, err = run([analyze, "verify",
                                os.path.join(units, "zonekeeper.service"),
                                os.path.join(units, "zonekeeper.timer")], env=env)
        failures.equal((status, out + err), (0, ""), "systemd-analyze verify")
    failures.finish()


if __name__ == "__main__":
    main()
