"""The package installed in a root of its own, where the README's set-up runs
as written: once by root from /root, then, after a purge and a new install,
by a new user with password-less sudo from their home directory. After each,
config.json and api-key.json are in /etc/zonekeeper, root:zonekeeper 0640,
with none of the examples' placeholders left, and the service's user passes
--check on them. Removal keeps both files;
purge takes them and the directory, which it keeps only for files of the
administrator's, and then names them.

A README block runs when it is a ```sh fence right after a line
`<!-- run-as: root -->` or `<!-- run-as: sudo -->`: each with
`bash -e -o pipefail`, in document order, with EDITOR, VISUAL and SUDO_EDITOR
naming a stand-in editor that fills in the placeholders.

The root is a copy-on-write view of this machine's: an overlay over / whose
writes go to a tmpfs, with fresh /proc, /dev, /sys, /run and /tmp, in mount,
PID and network namespaces of its own. Nothing is written to this machine's
/etc or dpkg database, nothing reaches the network, no systemd runs there,
and every mount and process ends with the check. Exits 77 (skipped) where
such a root cannot be made, and where sudo is missing, after the root half.

Usage: check_root.py CPACK BUILD_DIR README
(inside the namespaces it runs itself as check_root.py --inside TMP DEB README)"""

import grp
import os
import pwd
import re
import shutil
import stat
import subprocess
import sys
import tempfile

from packaging_util import Failures, make_deb, run

SKIPPED = 77
ETC = "/etc/zonekeeper"
FILES = ("config.json", "api-key.json")
# Each placeholder of the examples, with the value the stand-in editor puts in its place.
FILLED = {
    "replace-with-your-scoped-api-token": "Xb7Kq2xV9mZ4pR8sT1wY6nJ3hF5dL0cGaE2uQ7iO",
    "0123456789abcdef0123456789abcdef": "3f8a9c0d1e2b4a5f6c7d8e9fa0b1c2d3",
    "user@example.com": "hostmaster@home.example.net",
}
EDITOR = "/usr/local/bin/zk-fill-in"
NEWCOMER = "newcomer"
# What an administrator might leave in /etc/zonekeeper: a file and a folder.
STRAYS = ("backup", "notes.txt")
NAMESPACES = ["unshare", "--mount", "--propagation", "private", "--net", "--pid", "--fork",
              "--kill-child"]
MARKER = re.compile(r"<!-- run-as: (root|sudo) -->")
# Names the command that stopped a block, since a block's output alone may not.
ON_ERROR = "trap 'echo \"stopped with status $?: $BASH_COMMAND\" >&2' ERR; "
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# The home each role starts in, and Debian's PATH for its login shell.
ROLES = {
    "root": {"HOME": "/root", "PATH": SYSTEM_PATH},
    "sudo": {"HOME": f"/home/{NEWCOMER}", "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/games"},
}


def marked_blocks(readme):
    """(role -> [(place, text)] in document order, problems). A place is
    the file's name and the block's first line; a problem is a marker that
    is malformed or not right before a closed ```sh fence, or a role with no
    block."""
    with open(readme, encoding="utf-8") as f:
        lines = f.read().splitlines()
    name = os.path.basename(readme)
    blocks = {role: [] for role in ROLES}
    problems = []
    for number, line in enumerate(lines, 1):
        if not line.startswith("<!-- run-as"):
            continue
        marker = MARKER.fullmatch(line)
        ends = [i for i in range(number + 1, len(lines)) if lines[i] == "```"]
        if not marker:
            problems.append(f"{name}:{number}: {line!r} is neither "
                            "<!-- run-as: root --> nor <!-- run-as: sudo -->")
        elif lines[number:number + 1] != ["```sh"] or not ends:
            problems.append(f"{name}:{number}: the marker is not followed by a closed ```sh fence")
        else:
            text = "\n".join(lines[number + 1:ends[0]]) + "\n"
            blocks[marker.group(1)].append((f"{name}:{number + 2}", text))
    problems += [f"{name} marks no block <!-- run-as: {role} -->"
                 for role, found in blocks.items() if not found]
    return blocks, problems


def mount(*args):
    """mount(8) with args; exits 77 when the mount is refused."""
    status, _, err = run(["mount", *args])
    if status != 0:
        reason = (err.strip().splitlines() or ["refused"])[0]
        print(f"skipped: cannot make a root of its own here, mount {' '.join(args)}: {reason}")
        sys.exit(SKIPPED)


def own_marks(upper):
    """The overlay option that its marks (whiteouts of removed files, opaque
    folders) need: none where this root may set trusted.* attributes, as the
    machine's own root can; in a user namespace, where it cannot, the marks
    go in user.* attributes (userxattr), or every removal of a file of / fails."""
    probe = os.path.join(upper, "probe")
    open(probe, "w", encoding="utf-8").close()
    try:
        os.setxattr(probe, "trusted.zk-probe", b"1")
        return ""
    except OSError:
        return ",userxattr"
    finally:
        os.unlink(probe)


def make_root(tmp):
    """Mounts the root of its own below tmp and returns its path."""
    layers = os.path.join(tmp, "layers")
    os.mkdir(layers)
    mount("-t", "tmpfs", "-o", "mode=0700", "zk-layers", layers)
    upper, work, root = (os.path.join(layers, name) for name in ("upper", "work", "root"))
    for folder in (upper, work, root):
        os.mkdir(folder)
    mount("-t", "overlay", "-o", f"lowerdir=/,upperdir={upper},workdir={work}{own_marks(upper)}",
          "zk-root", root)
    mount("-t", "proc", "proc", f"{root}/proc")
    mount("-t", "sysfs", "-o", "ro", "sysfs", f"{root}/sys")
    for folder, mode in (("dev", "0755"), ("run", "0755"), ("tmp", "1777")):
        mount("-t", "tmpfs", "-o", f"mode={mode},nosuid", "tmpfs", f"{root}/{folder}")
    for node in ("null", "zero", "full", "random", "urandom", "tty"):
        open(f"{root}/dev/{node}", "w", encoding="utf-8").close()
        mount("--bind", f"/dev/{node}", f"{root}/dev/{node}")
    os.mkdir(f"{root}/dev/pts")
    mount("-t", "devpts", "-o", "newinstance,ptmxmode=0666", "devpts", f"{root}/dev/pts")
    for name, target in (("ptmx", "pts/ptmx"), ("fd", "/proc/self/fd"),
                         ("stdin", "/proc/self/fd/0"), ("stdout", "/proc/self/fd/1"),
                         ("stderr", "/proc/self/fd/2")):
        os.symlink(target, f"{root}/dev/{name}")
    return root


def write_editor(root):
    """The stand-in editor: fills in the placeholders of each file it is given."""
    edits = " ".join(f"-e 's/{old}/{new}/g'" for old, new in FILLED.items())
    with open(root + EDITOR, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n"
                "# Fills in the examples' placeholders of each file it is given, in place.\n"
                'for f in "$@"; do\n'
                '  [ -f "$f" ] || continue\n'
                f'  text=$(sed {edits} "$f") && printf "%s\\n" "$text" >"$f" || exit 1\n'
                "done\n")
    os.chmod(root + EDITOR, 0o755)


def system(failures, args, what):
    """Runs a command as root in the root; returns whether it succeeded, and
    its stdout and stderr together. A failure is recorded."""
    status, out, err = run(args, env={"PATH": SYSTEM_PATH, "DEBIAN_FRONTEND": "noninteractive"})
    failures.check(status == 0, f"{what}: {' '.join(args)} exited {status}:\n{out}{err}")
    return status == 0, out + err


def run_blocks(failures, role, blocks):
    """Runs the role's blocks from its home directory, stopping at the first
    that fails."""
    home = ROLES[role]["HOME"]
    user = "root" if role == "root" else NEWCOMER
    env = dict(ROLES[role], USER=user, LOGNAME=user, SHELL="/bin/bash",
               EDITOR=EDITOR, VISUAL=EDITOR, SUDO_EDITOR=EDITOR)
    as_user = [] if role == "root" else ["runuser", "-u", NEWCOMER, "--"]
    for place, text in blocks:
        status, out, err = run([*as_user, "env", "-i", *(f"{k}={v}" for k, v in env.items()),
                                "bash", "-e", "-o", "pipefail", "-c", ON_ERROR + text], cwd=home)
        if status != 0:
            failures.check(False, f"the {role} block at {place} exited {status}:\n"
                                  f"{text}--- stdout\n{out}--- stderr\n{err}")
            return


def state(path):
    """(kind, owner, group, mode, text) of a file, or None where it is missing."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    regular = stat.S_ISREG(st.st_mode)
    text = ""
    if regular:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    kind = "file" if regular else "not a regular file"
    return (kind, pwd.getpwuid(st.st_uid).pw_name, grp.getgrgid(st.st_gid).gr_name,
            oct(stat.S_IMODE(st.st_mode)), text)


def check_set_up(failures, role):
    """The two files as the service needs them, after the role's blocks."""
    for name in FILES:
        path = f"{ETC}/{name}"
        found = state(path)
        failures.equal(found and found[:4], ("file", "root", "zonekeeper", "0o640"),
                       f"{path} after the {role} blocks")
        failures.equal([p for p in FILLED if found and p in found[4]], [],
                       f"placeholders left in {path} after the {role} blocks")
    check = ["runuser", "-u", "zonekeeper", "--", "zonekeeper", "-C", ETC, "--check"]
    status, out, err = run(check, env={"PATH": SYSTEM_PATH}, cwd="/")
    failures.equal((status, err), (0, ""), f"{' '.join(check)} after the {role} blocks "
                                           f"(stdout {out!r}): status and stderr")


def purge(failures, want_left, what):
    """Purges the package and compares what is left in /etc/zonekeeper (None
    for no directory) and the maintainer scripts' lines with the wanted."""
    # apt shows the maintainer scripts' standard error among its own output.
    _, output = system(failures, ["apt-get", "purge", "--yes", "zonekeeper"], what)
    left = sorted(os.listdir(ETC)) if os.path.isdir(ETC) else None
    notes = [line for line in output.splitlines() if line.startswith("zonekeeper:")]
    want_notes = []
    if want_left:
        want_notes = [f"zonekeeper: {ETC} is kept: it still holds {', '.join(want_left)}"]
    failures.equal((left, notes), (want_left, want_notes),
                   f"{what}: what is left in {ETC}, and the maintainer scripts' lines")


def as_root_then_removed(failures, blocks):
    """The root half, then removal, which keeps the files, and purge, which
    takes them and the directory."""
    run_blocks(failures, "root", blocks)
    check_set_up(failures, "root")
    before = [state(f"{ETC}/{name}") for name in FILES]
    system(failures, ["apt-get", "remove", "--yes", "zonekeeper"], "removal")
    failures.equal([state(f"{ETC}/{name}") for name in FILES], before, "the files after removal")
    purge(failures, None, "purge after removal")


def with_sudo(failures, blocks):
    """The sudo half, by a new user who may run anything through sudo with
    no password."""
    system(failures, ["useradd", "--create-home", "--shell", "/bin/bash", NEWCOMER],
           "the new user")
    with open(f"/etc/sudoers.d/{NEWCOMER}", "w", encoding="utf-8") as f:
        f.write(f"{NEWCOMER} ALL=(ALL:ALL) NOPASSWD: ALL\n")
    os.chmod(f"/etc/sudoers.d/{NEWCOMER}", 0o440)
    run_blocks(failures, "sudo", blocks)
    check_set_up(failures, "sudo")


def inside(tmp, deb, readme):
    blocks, problems = marked_blocks(readme)
    for problem in problems:
        print("FAIL:", problem)
    if problems:
        sys.exit(1)
    root = make_root(tmp)
    shutil.copy(deb, f"{root}/tmp")
    write_editor(root)
    os.chroot(root)
    os.chdir("/")
    install = ["apt-get", "install", "--yes", f"/tmp/{os.path.basename(deb)}"]
    failures = Failures()
    if not system(failures, install, "install")[0]:
        failures.finish()
    as_root_then_removed(failures, blocks["root"])
    system(failures, install, "install after a purge")
    sudo = shutil.which("sudo", path=SYSTEM_PATH)
    if sudo:
        with_sudo(failures, blocks["sudo"])
    os.mkdir(f"{ETC}/{STRAYS[0]}")
    with open(f"{ETC}/{STRAYS[1]}", "w", encoding="utf-8") as f:
        f.write("the administrator's own\n")
    purge(failures, list(STRAYS), "purge with files of the administrator's")
    if not sudo and not failures.messages:
        print("skipped: the sudo half: sudo is not installed")
        sys.exit(SKIPPED)
    failures.finish()


def refused():
    """Why a root of its own cannot be made here, or None."""
    if os.geteuid() != 0:
        return "needs root to make a root of its own"
    if not shutil.which("unshare"):
        return "needs unshare (util-linux)"
    status, _, err = run([*NAMESPACES, "true"])
    reason = (err.strip().splitlines() or ["refused"])[0]
    return None if status == 0 else f"{' '.join(NAMESPACES)} is refused here: {reason}"


def main():
    if sys.argv[1] == "--inside":
        inside(*sys.argv[2:5])
        return
    cpack, build_dir, readme = sys.argv[1:4]
    reason = refused()
    if reason:
        print(f"skipped: {reason}")
        sys.exit(SKIPPED)
    with tempfile.TemporaryDirectory(prefix="zk-root-") as tmp:
        deb = make_deb(cpack, build_dir, tmp)
        done = subprocess.run([*NAMESPACES, sys.executable, os.path.abspath(__file__), "--inside",
                               tmp, deb, os.path.abspath(readme)],
                              stdin=subprocess.DEVNULL, timeout=150, check=False)
    sys.exit(done.returncode)


if __name__ == "__main__":
    main()
