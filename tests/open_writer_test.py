#!/usr/bin/env python3
"""A program that has a state open while ours saves it never loses its write.

A state saved whole gets a new file in the old one's place. A program that
opened the old file before that trade (an emulator about to save its slot
in place) would write into a file no longer named, and its save would be
gone while ours said "saved". On Linux the commit holds a write lease on
the old file: it is granted only while no other program has the file open,
and an open made while it is held is seen. Ours then stands back, saying
that another program has the file open, and the other program's write
lands in the named file.

Each case: the other program opens the file at one moment, keeps it open
until our `set` has ended, then writes its own save (with its number in
Magic Containers) in place. Afterwards the file must hold that save, our
set must have said that another program has the file open, and no hidden
file of ours may be left beside it.

    open_writer_test.py TOOL FIXTURES
"""
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import time

from writer_support import Tool, clear_leftovers

tool, fixtures = Tool(sys.argv[1]), sys.argv[2]
STATES = ["fceux/orlen2-test-compressed.fc0", "mednafen/orlen2-test-gzip.mc0"]
RENAMEAT2 = {"x86_64": 316, "aarch64": 276}.get(platform.machine())
IN_USE = "Another program has the file open"


def in_syscall(pid, number):
    try:
        with open(f"/proc/{pid}/syscall") as f:
            return f.read().split()[0] == str(number)
    except (OSError, IndexError):
        return False


def child_of(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = f.read().split()
        return int(children[0]) if children else None
    except OSError:
        return None


def opened_before(path):
    """Opens the file, then our set runs to its end."""
    other = open(path, "r+b")
    ours = tool.run("set", path, "--lives", "4")
    return other, ours


def opened_during_commit(path):
    """Our set runs with its commit held up (strace), and the file is opened
    while the commit waits, right before the trade: the open waits for the
    lease, or, without one, opens the file about to lose its name."""
    held = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2",
            "-e", "inject=renameat2:delay_enter=400000:when=1"]
    ours = subprocess.Popen(held + [tool.path, "set", path, "--lives", "4"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        child = child_of(ours.pid)
        if child and in_syscall(child, RENAMEAT2):
            break
        time.sleep(0.001)
    else:
        ours.kill()
        raise RuntimeError("the set never came to its commit")
    other = open(path, "r+b")
    out, err = ours.communicate()
    return other, subprocess.CompletedProcess(ours.args, ours.returncode, out, err)


CASES = [("opened before the save", opened_before, None),
         ("opened while the commit waits", opened_during_commit,
          None if shutil.which("strace") and RENAMEAT2 else "needs strace on x86_64 or aarch64 to hold the commit")]

work = tempfile.mkdtemp()
failed = 0
try:
    for state in STATES:
        name = os.path.basename(state)
        folder = os.path.join(work, name + ".d")
        os.mkdir(folder)
        path = os.path.join(folder, name)
        theirs, = tool.numbered_saves(os.path.join(fixtures, state), path, [7])  # the other program's save
        for case, start, why_not in CASES:
            if why_not:
                print(f"FAIL  {name}, {case}: cannot be tried here: {why_not}")
                failed += 1
                continue
            shutil.copyfile(os.path.join(fixtures, state), path)
            other, ours = start(path)
            with other:  # its save, in place, once ours has ended
                other.seek(0)
                other.write(theirs)
                other.truncate()
            said = ours.stderr.decode(errors="replace").strip()
            found, why = tool.magic_containers(path)
            left = clear_leftovers(folder, name)
            problems = []
            if found != 7:
                problems.append(f"the other program's save is lost: the file holds {found if found is not None else why}")
            if ours.returncode == 0 or IN_USE not in said:
                problems.append(f"set exit {ours.returncode}, said {said!r}")
            if left:
                problems.append("left beside it: " + " ".join(left))
            print(f"{'FAIL' if problems else 'ok  '}  {name}, {case}" + "".join("\n      " + p for p in problems))
            failed += bool(problems)
finally:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
