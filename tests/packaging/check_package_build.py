"""A tree configured as the README's package line configures build-deb has
one program to build, zonekeeper: neither the tests nor the benchmarks, so
`--target package` builds nothing else. zonekeeper is compiled and linked
with the flags dpkg-buildflags gives on Debian 12, immediate binding
included, Debian's -O2 being the optimisation that holds. The tree's targets
and their command lines are read from CMake's file API.

Usage: check_package_build.py CMAKE SOURCE_DIR"""

import glob
import json
import os
import shlex
import sys
import tempfile

from packaging_util import Failures, run

PACKAGE_CONFIGURATION = ["-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"]
COMPILE_FLAGS = ["-fstack-protector-strong", "-Wformat", "-Werror=format-security", "-D_FORTIFY_SOURCE=2"]
LINK_FLAGS = ["-Wl,-z,relro", "-Wl,-z,now"]


def configure(cmake, source_dir, build_dir):
    """The codemodel of build_dir, configured as the package line does with no
    DEB_* setting of the environment; ends the script when cmake fails."""
    query = os.path.join(build_dir, ".cmake/api/v1/query/codemodel-v2")
    os.makedirs(os.path.dirname(query))
    open(query, "w").close()
    env = {k: v for k, v in os.environ.items() if not k.startswith("DEB_")}
    status, out, err = run([cmake, "-S", source_dir, "-B", build_dir, *PACKAGE_CONFIGURATION], env=env)
    if status != 0:
        print(f"FAIL: cmake {' '.join(PACKAGE_CONFIGURATION)} exited {status}\n{out}{err}")
        sys.exit(1)
    reply = os.path.join(build_dir, ".cmake/api/v1/reply")
    (index,) = glob.glob(os.path.join(reply, "index-*.json"))
    with open(index, encoding="utf-8") as f:
        codemodel = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, codemodel), encoding="utf-8") as f:
        (configuration,) = json.load(f)["configurations"]
    targets = {}
    for target in configuration["targets"]:
        with open(os.path.join(reply, target["jsonFile"]), encoding="utf-8") as f:
            targets[target["name"]] = json.load(f)
    return targets


def flags(fragments):
    return [flag for fragment in fragments for flag in shlex.split(fragment["fragment"])]


def main():
    cmake, source_dir = sys.argv[1:3]
    failures = Failures()
    with tempfile.TemporaryDirectory(prefix="zk-package-build-") as build_dir:
        targets = configure(cmake, source_dir, build_dir)
    programs = sorted(name for name, target in targets.items() if target["type"] == "EXECUTABLE")
    failures.equal(programs, ["zonekeeper"], "the programs of the package build")
    zonekeeper = targets["zonekeeper"]
    (group,) = zonekeeper["compileGroups"]
    compile_flags = flags(group["compileCommandFragments"])
    failures.equal([f for f in COMPILE_FLAGS if f not in compile_flags], [], f"flags missing from {compile_flags}")
    failures.equal([f for f in compile_flags if f.startswith("-O")][-1:], ["-O2"], "the optimisation that holds")
    link_flags = flags(f for f in zonekeeper["link"]["commandFragments"] if f["role"] == "flags")
    failures.equal([f for f in LINK_FLAGS if f not in link_flags], [], f"link flags missing from {link_flags}")
    failures.finish()


if __name__ == "__main__":
    main()
