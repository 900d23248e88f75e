"""`cmake --install` with DESTDIR and a prefix puts exactly the expected
files below DESTDIR/prefix, with their modes and contents; the service's
ExecStart names the binary under that prefix. Only the prefix /usr adds the
dispatchers' hooks below DESTDIR/etc.

Usage: check_install.py CMAKE BUILD_DIR SOURCE_DIR BINARY"""

import gzip
import os
import sys
import tempfile

from packaging_util import (GZIPPED_SOURCES, HOOK_MODE, HOOK_SOURCES, INSTALLED_FILES,
                            VERBATIM_SOURCES, Failures, files_below, install, read_bytes)


def check_prefix(failures, cmake, build_dir, source_dir, binary, prefix):
    with tempfile.TemporaryDirectory(prefix="zk-install-") as destdir:
        install(cmake, build_dir, prefix, destdir)
        root = destdir + prefix
        want = {f"{prefix.lstrip('/')}/{path}": mode for path, mode in INSTALLED_FILES.items()}
        hooks = HOOK_SOURCES if prefix == "/usr" else {}
        want.update({path: HOOK_MODE for path in hooks})
        failures.equal(files_below(destdir), want, f"files and modes for prefix {prefix}")

        def installed(path):
            full = os.path.join(root, path)
            return read_bytes(full) if os.path.exists(full) else b""

        failures.equal(installed("bin/zonekeeper"), read_bytes(binary),
                       f"{prefix}/bin/zonekeeper is the built binary")
        for path, source in GZIPPED_SOURCES.items():
            packed = installed(path)
            failures.equal(gzip.decompress(packed) if packed else b"",
                           read_bytes(os.path.join(source_dir, source)),
                           f"{prefix}/{path} unpacks to {source}")
        for path, source in VERBATIM_SOURCES.items():
            failures.check(installed(path) == read_bytes(os.path.join(source_dir, source)),
                           f"{prefix}/{path} differs from {source}")
        for path, source in hooks.items():
            failures.check(read_bytes(os.path.join(destdir, path)) ==
                           read_bytes(os.path.join(source_dir, source)),
                           f"/{path} differs from {source}")
        unit = read_bytes(os.path.join(source_dir, "packaging/zonekeeper.service"))
        want_unit = unit.replace(b"ExecStart=/usr/bin/zonekeeper --quiet\n",
                                 f"ExecStart={prefix}/bin/zonekeeper --quiet\n".encode())
        failures.check(b"\nExecStart=/usr/bin/zonekeeper --quiet\n" in unit,
                       "packaging/zonekeeper.service has no line ExecStart=/usr/bin/zonekeeper --quiet")
        failures.equal(installed("lib/systemd/system/zonekeeper.service").decode(),
                       want_unit.decode(), f"the service installed for prefix {prefix}")


def main():
    cmake, build_dir, source_dir, binary = sys.argv[1:5]
    failures = Failures()
    for prefix in ("/usr", "/usr/local"):
        check_prefix(failures, cmake, build_dir, source_dir, binary, prefix)
    failures.finish()


if __name__ == "__main__":
    main()
