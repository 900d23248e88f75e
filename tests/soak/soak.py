"""The soak run: many runs in a row of the real zonekeeper against the test
world, with faults chosen at random for each request from those of
tests/e2e/faults.py, now and then a host that wants one family only, and
each run checked against the outcome that its faults predict there. Every
25th run goes under valgrind, which must find no memory error, no definite
leak and no descriptor left open; a binary built with AddressSanitizer has
its memory watched in every run instead. Where valgrind cannot run the
binary, the soak runs without it and says so.
Reproducible: the seed is printed, and --seed gives the same runs again.

    ZONEKEEPER_BIN=build/zonekeeper python3 tests/soak/soak.py --runs 1000 --seed 7

Exits 1 when any run went wrong, naming each such run and its faults, and
77 (skipped) when none did but valgrind could not run the binary.
"""

import argparse
import collections
import os
import random
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import faults  # noqa: E402
from world import World  # noqa: E402

FAULT_CHANCE = 0.25  # for each request; most runs then reach the provider
ONE_FAMILY_CHANCE = 0.2  # the host wants A or AAAA alone, and the other echo is not asked
VALGRIND = "/usr/bin/valgrind"
VALGRIND_EVERY = 25
SKIPPED = 77
# The 30-second faults would make the soak a matter of hours.
SOAK_FAULTS = [f for f in faults.FAULTS if not f.slow]


def random_plan(rng):
    plan = {}
    for kind in faults.KINDS:
        if rng.random() < FAULT_CHANCE:
            plan[kind] = rng.choice([f for f in SOAK_FAULTS if kind in f.kinds])
    return plan


def random_families(rng):
    return (rng.choice(faults.FAMILIES),) if rng.random() < ONE_FAMILY_CHANCE else faults.FAMILIES


def plan_text(plan, families):
    text = ", ".join(f"{fault.name} at {kind}" for kind, fault in plan.items()) or "no fault"
    return text if families == faults.FAMILIES else f"{text}, the host wants {families[0]} only"


def is_sanitized(binary):
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def is_arm32(binary):
    """Whether the binary is 32-bit ARM (armhf), from its ELF header."""
    with open(binary, "rb") as f:
        head = f.read(20)
    return head[4] == 1 and int.from_bytes(head[18:20], "little") == 40


def memcheck(binary, log):
    """The command that runs `binary` under memcheck, writing its report to
    `log`. On armhf, libcrypto learns the processor's features by trying
    instructions that valgrind does not know and dies of; OPENSSL_armcap=0
    tells it of none."""
    command = (f"{VALGRIND} --track-fds=yes --leak-check=full --errors-for-leak-kinds=definite "
               f"--error-exitcode=99 --log-file={shlex.quote(log)} {shlex.quote(binary)}")
    return f"env OPENSSL_armcap=0 {command}" if is_arm32(binary) else command


def valgrind_wrapper(folder, binary, log):
    """A script that runs `binary` under memcheck, writing its report to `log`."""
    path = os.path.join(folder, "under-valgrind")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nexec {memcheck(binary, log)}\n")
    os.chmod(path, 0o755)
    return path


def valgrind_refusal(binary, folder):
    """Why valgrind cannot run `binary --version` to its end here (a
    valgrind of another architecture, a processor it does not know), or
    None."""
    log = os.path.join(folder, "valgrind-version.log")
    done = subprocess.run(["/bin/sh", "-c", f"exec {memcheck(binary, log)} --version"], capture_output=True,
                          text=True, timeout=300, check=False)
    if done.returncode == 0:
        return None
    said = done.stderr.strip().splitlines()
    if os.path.exists(log):
        with open(log, errors="replace") as f:
            said += [line for line in f.read().splitlines() if line.strip("=0123456789 ")]
    return f"exit status {done.returncode}" + (f": {said[-1]}" if said else "")


def valgrind_findings(report):
    """What a memcheck report holds against the run, as lines."""
    found = []
    errors = re.search(r"ERROR SUMMARY: (\d+) errors", report)
    if errors is None:
        found.append("valgrind wrote no error summary")
    elif errors.group(1) != "0":
        found.append(f"valgrind found {errors.group(1)} errors")
    lost = re.search(r"definitely lost: ([\d,]+) bytes", report)
    if lost and lost.group(1) != "0":
        found.append(f"{lost.group(1)} bytes definitely lost")
    # A descriptor open at exit is a leak unless the process inherited it
    # (valgrind's own log file is one).
    lines = report.splitlines()
    for i, line in enumerate(lines):
        left_open = re.search(r"== Open (.+ \d+):(.*)", line)
        if left_open and not (i + 1 < len(lines) and "<inherited from parent>" in lines[i + 1]):
            found.append(f"{left_open.group(1)} left open:{left_open.group(2)}")
    return found


def soak_run(scenario, plan, families, wrapper=None, log=None):
    """(exit status or None, the problems of one run as lines)."""
    try:
        result = scenario.run(plan, families, binary=wrapper)
    except AssertionError as hang:  # the run outlived its timeout and was killed
        return None, [str(hang)]
    problems = faults.mismatches(faults.predict(plan, families), result)
    if log and not os.path.exists(log):
        problems.append("valgrind wrote no report")
    elif log:
        with open(log, errors="replace") as f:
            problems += valgrind_findings(f.read())
    return result.status, problems


def main(argv):
    parser = argparse.ArgumentParser(description="Soak zonekeeper with random faults.")
    parser.add_argument("--runs", type=int, default=1000, help="how many runs (default 1000)")
    parser.add_argument("--seed", type=int, help="the seed of the faults (default: a new one, printed)")
    args = parser.parse_args(argv)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    binary = os.path.abspath(os.environ["ZONEKEEPER_BIN"])
    print(f"soak: {args.runs} runs of {binary}, seed {seed}", flush=True)
    sample = not is_sanitized(binary)
    if not sample:
        print("soak: built with AddressSanitizer, which watches every run; no valgrind runs")
    elif not os.access(VALGRIND, os.X_OK):
        print(f"soak: {VALGRIND} is missing (apt-get install valgrind)", file=sys.stderr)
        return 1
    rng = random.Random(seed)
    statuses = collections.Counter()
    failed = []
    refusal = None
    with World() as world, tempfile.TemporaryDirectory(prefix="zk-soak-") as scratch:
        if sample:
            refusal = valgrind_refusal(binary, scratch)
            if refusal:
                sample = False
                print(f"soak: valgrind cannot run {binary} here ({refusal}); no valgrind runs", flush=True)
        scenario = faults.Scenario(world)
        for number in range(1, args.runs + 1):
            plan, families = random_plan(rng), random_families(rng)
            log = os.path.join(scratch, f"valgrind-{number}.log")
            wrapper = valgrind_wrapper(scratch, binary, log) if sample and number % VALGRIND_EVERY == 0 else None
            status, problems = soak_run(scenario, plan, families, wrapper, log if wrapper else None)
            statuses[status] += 1
            if problems or world.errors:
                problems += world.errors
                world.errors.clear()
                failed.append(number)
                under = ", under valgrind" if wrapper else ""
                print(f"soak: run {number} ({plan_text(plan, families)}{under}):\n  " + "\n  ".join(problems),
                      flush=True)
            if number % 100 == 0:
                print(f"soak: {number} runs, {len(failed)} failed", flush=True)
    print("soak: exit statuses " + ", ".join(f"{s}: {n}" for s, n in sorted(statuses.items(), key=str)))
    if failed:
        print(f"soak: runs {failed} failed; again with --seed {seed} --runs {failed[-1]}")
    print(f"{args.runs - len(failed)} passed, {len(failed)} failed")
    if refusal and not failed:
        print(f"skipped: the runs under valgrind: valgrind cannot run the binary here ({refusal})")
        return SKIPPED
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
