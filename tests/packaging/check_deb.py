"""`cpack -G DEB` in the build tree makes zonekeeper_<version>_<arch>.deb,
for the architecture the binary is built for, holding exactly the installed files under /usr and the dispatchers' hooks
under /etc, owned by root, with the maintainer scripts, with the hooks as its
conffiles, with the version and maintainer of the latest entry of
packaging/changelog, and with Depends naming a package for every shared
library the binary needs, adduser for the maintainer scripts and
ca-certificates for the trust roots of every request.

Usage: check_deb.py CPACK BUILD_DIR SOURCE_DIR BINARY VERSION ARCH SUMMARY
(VERSION with its Debian revision, ARCH Debian's name of the binary's
architecture)"""

import os
import re
import sys
import tempfile

from packaging_util import (HOOK_MODE, HOOK_SOURCES, INSTALLED_FILES, Failures, make_deb,
                            read_bytes, run)

MAINTAINER_SCRIPTS = ("postinst", "prerm", "postrm")


def tool(failures, args):
    status, out, err = run(args)
    failures.check(status == 0, f"{' '.join(args)} exited {status}: {err}")
    return out


def needed_packages(failures, binary):
    """The Debian packages that own the binary's direct shared libraries.
    Their paths are those that the binary's own loader finds, which reads a
    binary of another architecture too (run by qemu), where ldd cannot. It
    looks in the system's directories only: in a root made for cross builds
    the cache also lists the cross compiler's copies of the C library."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]",
                        tool(failures, ["readelf", "-d", binary]))
    loader = re.search(r"\[Requesting program interpreter: (.+?)\]",
                       tool(failures, ["readelf", "-l", binary]))
    failures.check(loader is not None, f"{binary} names no program interpreter")
    listed = tool(failures, [loader.group(1), "--inhibit-cache", "--list", binary]) if loader else ""
    paths = dict(re.findall(r"^\s*(\S+) => (\S+)", listed, re.M))
    # The loader lists itself by its path alone; an arm64 binary needs it by name.
    paths.update((os.path.basename(path), path) for path in re.findall(r"^\s*(/\S+) \(0x", listed, re.M))
    packages = set()
    for soname in needed:
        owner = owning_package(paths.get(soname, soname))
        failures.check(owner is not None, f"no package owns {soname}")
        packages.add(owner)
    return packages


def owning_package(path):
    # With merged /usr a library may be registered under /lib or /usr/lib.
    real = os.path.realpath(path)
    for candidate in (path, real, "/usr" + path, "/usr" + real,
                      path.removeprefix("/usr"), real.removeprefix("/usr")):
        status, out, _ = run(["dpkg", "-S", candidate])
        if status == 0:
            return out.split(":", 1)[0]
    return None


def contents(failures, deb):
    """Files of the package (directories left out): path -> (mode, owner)."""
    files = {}
    for line in tool(failures, ["dpkg-deb", "-c", deb]).splitlines():
        perms, owner, _, _, _, path = line.split(None, 5)
        if not perms.startswith("d"):
            files[path] = (perms, owner)
    return files


def latest_entry(source_dir):
    """(version, maintainer) of packaging/changelog's first entry."""
    with open(os.path.join(source_dir, "packaging/changelog"), encoding="utf-8") as f:
        text = f.read()
    version = re.match(r"zonekeeper \(([^)]+)\) ", text)
    maintainer = re.search(r"^ -- (.+?)  ", text, re.M)
    return version and version.group(1), maintainer and maintainer.group(1)


def mode_text(mode):
    bits = "rwxrwxrwx"
    return "-" + "".join(b if mode & (1 << (8 - i)) else "-" for i, b in enumerate(bits))


def main():
    cpack, build_dir, source_dir, binary, version, arch, summary = sys.argv[1:8]
    failures = Failures()
    with tempfile.TemporaryDirectory(prefix="zk-deb-") as out_dir:
        deb = make_deb(cpack, build_dir, out_dir)
        failures.equal(os.path.basename(deb), f"zonekeeper_{version}_{arch}.deb", "package file name")

        want = {f"./usr/{path}": (mode_text(mode), "root/root")
                for path, mode in INSTALLED_FILES.items()}
        want.update({f"./{path}": (mode_text(HOOK_MODE), "root/root") for path in HOOK_SOURCES})
        failures.equal(contents(failures, deb), want, "files, modes and owners in the package")

        fields = {}
        for name in ("Package", "Version", "Architecture", "Section", "Priority",
                     "Maintainer", "Description", "Depends"):
            fields[name] = tool(failures, ["dpkg-deb", "-f", deb, name]).rstrip("\n")
        failures.equal(fields["Package"], "zonekeeper", "Package")
        failures.equal(fields["Version"], version, "Version")
        failures.equal(fields["Architecture"], arch, "Architecture")
        failures.equal(fields["Section"], "net", "Section")
        failures.equal(fields["Priority"], "optional", "Priority")
        failures.check(re.fullmatch(r".+ <.+@.+>", fields["Maintainer"]) is not None,
                       f"Maintainer is no name and address: {fields['Maintainer']!r}")
        failures.check(re.search(r"@(.+\.)?example(\.[a-z]+)?>", fields["Maintainer"]) is None,
                       f"Maintainer has a documentation address: {fields['Maintainer']!r}")
        failures.equal((fields["Version"], fields["Maintainer"]), latest_entry(source_dir),
                       "Version and Maintainer against packaging/changelog")
        description = fields["Description"].split("\n")
        failures.equal(description[0], summary, "Description's summary line")
        failures.check(len(description) > 1 and description[1] != " " + summary,
                       "Description has no extended text of its own")
        depends = {re.sub(r"\s*\(.*\)", "", d).strip() for d in fields["Depends"].split(",")}
        want_depends = needed_packages(failures, binary) | {"adduser", "ca-certificates", "libc6"}
        failures.check(want_depends <= depends,
                       f"Depends {sorted(depends)} lacks {sorted(want_depends - depends)}")

        control = os.path.join(out_dir, "control")
        tool(failures, ["dpkg-deb", "-e", deb, control])
        for name in MAINTAINER_SCRIPTS:
            path = os.path.join(control, name)
            if not os.path.exists(path):
                failures.check(False, f"the package has no {name}")
                continue
            failures.equal(os.stat(path).st_mode & 0o777, 0o755, f"mode of {name}")
            failures.check(read_bytes(path) == read_bytes(
                os.path.join(source_dir, "packaging", name)), f"{name} differs from packaging/")
            status, _, err = run(["sh", "-n", path])
            failures.check(status == 0, f"{name} is not valid sh: {err}")
        conffiles = os.path.join(control, "conffiles")
        failures.equal(read_bytes(conffiles).decode() if os.path.exists(conffiles) else None,
                       "".join(f"/{path}\n" for path in HOOK_SOURCES), "conffiles")
    failures.finish()


if __name__ == "__main__":
    main()
