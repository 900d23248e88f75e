"""The address space that zonekeeper maps, against the limit of the memory test.

tests/e2e/test_limits.py runs the binary under `ulimit -v` and a
configuration of 300,000 zones: the program must start within the limit and
run out of it while it decodes them, so that the test sees the out-of-memory
stop. For a binary of another architecture the test cannot run, since under
qemu-user the limit would bound qemu, not the binary. This measures the two
peaks that the test relies on instead, each from a `--check` of the test's
own kind (both files loaded, nothing asked): of a configuration with no zone
(the start) and of the test's 300,000 zones, with no limit.

Natively, a peak is the smallest `ulimit -v` under which the check still
succeeds, found by bisection to 64 KiB: the very quantity that the limit
bounds. Under an emulator (`--emulator qemu-arm-static`), a peak is the
largest set of pages that the binary's own system calls kept mapped
(mmap, mmap2, munmap, mremap, brk, as qemu's -strace logs them), plus the
loadable segments of the binary and of its loader, which the kernel maps
before the first call, and the kernel's first stack and vector pages.
Run on this machine's own binary under qemu-x86_64, the second way must agree
with the first (bench/README.md gives the figures).

    python3 bench/address_space.py --binary BUILD/zonekeeper [--emulator QEMU]

Prints one JSON object: the limit, both peaks and the margin of each, in
KiB and as a share of the limit; exits 1 when a margin is under a tenth of
the limit, where the test would soon stop holding.
"""

import argparse
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from test_limits import ADDRESS_SPACE_KIB, many_zones_config  # noqa: E402
from cases import INTERFACE  # noqa: E402

PAGE = 4096
STEP_KIB = 64
# The stack that the kernel maps at exec (128 KiB and the pages of the
# arguments) and the vdso and vector pages: mapped before the first call.
KERNEL_FIRST_KIB = 136
# The least margin, as a share of the limit, of either peak.
LEAST_MARGIN = 0.1

CALL = re.compile(r"^\d+ (mmap2?|munmap|mremap|brk)\((.*)\) = (0x[0-9a-f]+|-?\d+)")


def write_files(folder, config_text):
    for name, text in (("config.json", config_text), ("api-key.json", '{"api_token":"t"}')):
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, 0o600)


# --check loads both files, then warns of each of the 300,000 zones' empty id
# and e-mail (status 1); only a failure to load them is 101.
LOADED = (0, 1)


def check(binary, folder, limit_kib):
    """The status of `binary --check` of the files in `folder` under ulimit -v limit_kib."""
    command = f"ulimit -v {limit_kib}; exec {binary} -C {folder} --check"
    return subprocess.run(["/bin/sh", "-c", command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=False).returncode


def native_peak_kib(binary, folder):
    """The smallest ulimit -v, to STEP_KIB, under which the check succeeds."""
    low, high = 0, 4 << 20  # none succeeds at 0; 4 GiB always does
    status = check(binary, folder, high)
    if status not in LOADED:
        sys.exit(f"address_space: {binary} --check exited {status} even without a limit")
    while high - low > STEP_KIB:
        middle = (low + high) // 2
        low, high = (low, middle) if check(binary, folder, middle) in LOADED else (middle, high)
    return high


def load_segments_kib(path):
    """The pages of the ELF file's loadable segments, and its loader's path."""
    with open(path, "rb") as f:
        data = f.read()
    wide = data[4] == 2
    header = "<16sHHIQQQIHHHHHH" if wide else "<16sHHIIIIIHHHHHH"
    fields = struct.unpack_from(header, data)
    phoff, phentsize, phnum = fields[5], fields[9], fields[10]
    entry = "<IIQQQQQQ" if wide else "<IIIIIIII"
    pages, loader = 0, None
    for i in range(phnum):
        ph = struct.unpack_from(entry, data, phoff + i * phentsize)
        if wide:
            kind, offset, vaddr, filesz, memsz = ph[0], ph[2], ph[3], ph[5], ph[6]
        else:
            kind, offset, vaddr, filesz, memsz = ph[0], ph[1], ph[2], ph[4], ph[5]
        if kind == 1:  # PT_LOAD
            first, end = vaddr // PAGE, (vaddr + memsz + PAGE - 1) // PAGE
            pages += end - first
        elif kind == 3:  # PT_INTERP
            loader = data[offset:offset + filesz].rstrip(b"\0").decode()
    return pages * PAGE // 1024, loader


def mapped_peak_pages(log):
    """The most pages that the logged calls kept mapped at any one time."""
    mapped, brk_base, brk_end, peak = set(), None, None, 0

    def pages(start, length):
        return range(start // PAGE, (start + length + PAGE - 1) // PAGE)

    for line in log.splitlines():
        found = CALL.match(line)
        if not found or found.group(3).startswith("-"):
            continue
        name, args, result = found.group(1), found.group(2).split(","), int(found.group(3), 0)
        if name in ("mmap", "mmap2"):
            mapped.update(pages(result, int(args[1], 0)))
        elif name == "munmap":
            mapped.difference_update(pages(int(args[0], 0), int(args[1], 0)))
        elif name == "mremap":
            mapped.difference_update(pages(int(args[0], 0), int(args[1], 0)))
            mapped.update(pages(result, int(args[2], 0)))
        elif brk_base is None:
            brk_base = brk_end = result
        else:
            if result > brk_end:
                mapped.update(pages(brk_end, result - brk_end))
            else:
                mapped.difference_update(pages(result, brk_end - result))
            brk_end = result
        peak = max(peak, len(mapped))
    return peak


def emulated_peak_kib(binary, folder, emulator):
    """The binary's own mappings at their largest, as qemu logs its calls."""
    log_path = os.path.join(folder, "strace.log")
    done = subprocess.run([emulator, "-D", log_path, "-strace", binary, "-C", folder, "--check"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    if done.returncode not in LOADED:
        sys.exit(f"address_space: {binary} --check under {emulator} exited {done.returncode}")
    with open(log_path, encoding="utf-8", errors="replace") as f:
        log = f.read()
    own_kib, loader = load_segments_kib(binary)
    loader_kib, _ = load_segments_kib(loader) if loader else (0, None)
    return mapped_peak_pages(log) * PAGE // 1024 + own_kib + loader_kib + KERNEL_FIRST_KIB


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--emulator", help="qemu-user, whose -strace shows the binary's calls")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    peaks = {}
    for name, config_text in (("start", f'{{"ipv6_interface":"{INTERFACE}","zones":[]}}'),
                              ("300000_zones", many_zones_config())):
        with tempfile.TemporaryDirectory(prefix="zk-address-space-") as folder:
            write_files(folder, config_text)
            peaks[name] = (emulated_peak_kib(binary, folder, args.emulator) if args.emulator
                           else native_peak_kib(binary, folder))
    limit = ADDRESS_SPACE_KIB
    margins = {"start_margin": round((limit - peaks["start"]) / limit, 3),
               "zones_margin": round((peaks["300000_zones"] - limit) / limit, 3)}
    print(json.dumps({
        "way": f"calls logged by {os.path.basename(args.emulator)}" if args.emulator else "ulimit -v bisection",
        "limit_kib": limit,
        "start_kib": peaks["start"],
        "zones_kib": peaks["300000_zones"],
        **margins,
        "least_margin": LEAST_MARGIN,
    }))
    short = [name for name, margin in margins.items() if margin < LEAST_MARGIN]
    if short:
        sys.exit(f"address_space: {', '.join(short)} under {LEAST_MARGIN}: the memory test's limit "
                 f"({limit} KiB) no longer lies well between the start and the decoded zones")


if __name__ == "__main__":
    main()
