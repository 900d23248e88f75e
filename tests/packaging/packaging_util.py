"""Helpers shared by the packaging checks: the installed layout, running
tools, and collecting failures so that one run reports all of them."""

import os
import subprocess
import sys

# Every file an install puts below the prefix, with its mode.
INSTALLED_FILES = {
    "bin/zonekeeper": 0o755,
    "libexec/zonekeeper/network-hook": 0o755,
    "lib/systemd/system/zonekeeper.service": 0o644,
    "lib/systemd/system/zonekeeper.timer": 0o644,
    "share/man/man1/zonekeeper.1.gz": 0o644,
    "share/bash-completion/completions/zonekeeper": 0o644,
    "share/lintian/overrides/zonekeeper": 0o644,
    "share/doc/zonekeeper/README.md": 0o644,
    "share/doc/zonekeeper/copyright": 0o644,
    "share/doc/zonekeeper/changelog.Debian.gz": 0o644,
    "share/doc/zonekeeper/examples/config.json": 0o644,
    "share/doc/zonekeeper/examples/api-key.json": 0o644,
    "share/doc/zonekeeper/schema/config.schema.json": 0o644,
    "share/doc/zonekeeper/schema/api-key.schema.json": 0o644,
}

# The dispatchers' hooks, by their place below the system's root: installed,
# unchanged, only with the prefix /usr, and conffiles of the package.
HOOK_SOURCES = {
    "etc/NetworkManager/dispatcher.d/zonekeeper": "packaging/hooks/networkmanager",
    "etc/networkd-dispatcher/routable.d/zonekeeper": "packaging/hooks/networkd-dispatcher",
    "etc/ppp/ip-up.d/zonekeeper": "packaging/hooks/ppp",
    "etc/ppp/ipv6-up.d/zonekeeper": "packaging/hooks/ppp",
}
HOOK_MODE = 0o755

# Source files that are installed unchanged, by their place below the prefix.
VERBATIM_SOURCES = {
    "libexec/zonekeeper/network-hook": "packaging/network-hook",
    "lib/systemd/system/zonekeeper.timer": "packaging/zonekeeper.timer",
    "share/bash-completion/completions/zonekeeper": "packaging/zonekeeper.bash",
    "share/lintian/overrides/zonekeeper": "packaging/lintian-overrides",
    "share/doc/zonekeeper/README.md": "README.md",
    "share/doc/zonekeeper/copyright": "packaging/copyright",
    "share/doc/zonekeeper/examples/config.json": "examples/config.json",
    "share/doc/zonekeeper/examples/api-key.json": "examples/api-key.json",
    "share/doc/zonekeeper/schema/config.schema.json": "schema/config.schema.json",
    "share/doc/zonekeeper/schema/api-key.schema.json": "schema/api-key.schema.json",
}

# Files that are installed gzipped, by their place below the prefix.
GZIPPED_SOURCES = {
    "share/man/man1/zonekeeper.1.gz": "docs/zonekeeper.1",
    "share/doc/zonekeeper/changelog.Debian.gz": "packaging/changelog",
}


class Failures:
    """Collects failed checks; finish() prints them and ends the script."""

    def __init__(self):
        self.messages = []

    def check(self, ok, message):
        if not ok:
            self.messages.append(message)

    def equal(self, got, want, what):
        self.check(got == want, f"{what}:\n  got:  {got!r}\n  want: {want!r}")

    def finish(self):
        for message in self.messages:
            print("FAIL:", message)
        sys.exit(1 if self.messages else 0)


def run(args, env=None, cwd=None):
    """Runs a tool to its end; returns (exit status, stdout, stderr)."""
    done = subprocess.run(args, env=env, cwd=cwd, capture_output=True, text=True,
                          timeout=240, check=False)
    return done.returncode, done.stdout, done.stderr


def install(cmake, build_dir, prefix, destdir):
    """`cmake --install` of build_dir into DESTDIR=destdir; ends the script
    when the install fails, since no later check would mean anything."""
    env = dict(os.environ, DESTDIR=destdir)
    status, out, err = run([cmake, "--install", build_dir, "--prefix", prefix], env=env)
    if status != 0:
        print(f"FAIL: cmake --install --prefix {prefix} exited {status}\n{out}{err}")
        sys.exit(1)


def make_deb(cpack, build_dir, out_dir):
    """`cpack -G DEB` of build_dir into out_dir; returns the one package's
    path, or ends the script when there is not exactly one."""
    status, out, err = run([cpack, "-G", "DEB", "-B", out_dir], cwd=build_dir)
    debs = sorted(n for n in os.listdir(out_dir) if n.endswith(".deb"))
    if status != 0 or len(debs) != 1:
        print(f"FAIL: cpack exited {status}, making {debs}\n{out}{err}")
        sys.exit(1)
    return os.path.join(out_dir, debs[0])


def files_below(root):
    """Every non-directory below root, as paths relative to it, with modes."""
    found = {}
    for here, _, names in os.walk(root):
        for name in names:
            path = os.path.join(here, name)
            found[os.path.relpath(path, root)] = os.lstat(path).st_mode & 0o7777
    return found


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()
