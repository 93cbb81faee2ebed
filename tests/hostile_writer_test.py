#!/usr/bin/env python3
"""An emulator's save made while ours runs is never lost.

Round after round, `orlen2-state set FILE --magic 4 --all-items` runs
(two fields on either side of the writer's number, so that a save that
wrote the bytes between them back as it read them would undo the
writer's) while a writer,
standing in for an emulator saving to the same slot, saves other states of
the same game into FILE at random moments: rewritten in place (open with
truncation, write, close: how emulators save a slot), written to a new file
renamed over the name, or written in place by a program that has had the
file open for a few milliseconds before it writes (WRITERS picks among
in-place, rename and held-open). Each writer's save carries its own number
(in # of Magic Containers). Afterwards the file must read as a state
holding the number of the writer's last save, edited by our set or not,
and no file of ours may be left beside it. A set may stand back, saying
that another program wrote the file or is writing it, but never wins over
a later emulator save, and never calls the file short or damaged.

On a compressed FCEUX state and a gzip Mednafen state (replaced whole), a
plain FCEUX state (changed in place) and the gzip state with a second name
(rewritten in place behind a copy), or those STATES names (separated by
commas; the last is "orlen2-test-gzip.mc0+link"). Bounded in rounds and in time: 2,000 rounds a state by
default, some 6,000 emulator saves, so that a loss of 1 in 2,000 shows.
With NATURAL=1, every round runs at natural speed; else strace holds up
half the commits for a few milliseconds, as a busy disk would.

    hostile_writer_test.py TOOL FIXTURES [ROUNDS] [SECONDS]
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from writer_support import Tool, clear_leftovers

tool, fixtures = sys.argv[1], sys.argv[2]
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else int(os.environ.get("ROUNDS", "2000"))
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else float(os.environ.get("SECONDS_PER_STATE", "150"))
# A state ending in "+link" has a second name in another folder (a hard
# link), so that a save rewrites it in place behind a copy.
states = ["fceux/orlen2-test-compressed.fc0", "mednafen/orlen2-test-gzip.mc0", "fceux/orlen2-test-stored.fc0",
          "mednafen/orlen2-test-gzip.mc0+link"]
if os.environ.get("STATES"):
    states = [s for s in states if os.path.basename(s) in os.environ["STATES"].split(",")]
writers = os.environ.get("WRITERS", "in-place,rename,held-open").split(",")
random.seed(os.environ.get("SEED", "29"))
tool = Tool(tool)

work = tempfile.mkdtemp()
failed = 0
try:
    for state in states:
        linked = state.endswith("+link")
        state = state.removesuffix("+link")
        name = os.path.basename(state)
        folder = os.path.join(work, name + (".linked" if linked else "") + ".d")
        other_name = os.path.join(work, name + ".other-link")
        os.mkdir(folder)
        path = os.path.join(folder, name)
        # The state as it was, and the emulator's saves 1 to 8 of it.
        saves = tool.numbered_saves(os.path.join(fixtures, state), path, range(9))
        base = saves[0]

        # How long a set takes, so that the writer's saves fall within it;
        # and the same set, its commit held up for a few milliseconds, as
        # by a busy disk (strace's delay injection), so that the writer's
        # saves fall right before it too.
        def measure(command):
            durations = []
            for _ in range(5):
                with open(path, "wb") as f:
                    f.write(base)
                started = time.perf_counter()
                subprocess.run(command, capture_output=True)
                durations.append(time.perf_counter() - started)
            return statistics.median(durations)

        set_command = [tool.path, "set", path, "--magic", "4", "--all-items"]
        commits = "rename,renameat2,pwrite64"
        stalled = []
        if shutil.which("strace") and os.environ.get("NATURAL") != "1":
            stalled = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + commits, "-e",
                       f"inject={commits}:delay_enter=4000:when=1"]
        spans = {False: measure(set_command), True: measure(stalled + set_command) if stalled else 0}

        lost = refused = committed = writes = done = 0
        reasons = {}
        said = []
        deadline = time.monotonic() + seconds
        while done < rounds and time.monotonic() < deadline:
            done += 1
            with open(path, "wb") as f:
                f.write(base)
            if linked:  # the writer's renames part the two names: linked anew each round
                if os.path.exists(other_name):
                    os.remove(other_name)
                os.link(path, other_name)
            last = 0
            stall = bool(stalled) and random.random() < 0.5
            span = spans[stall]
            ours = subprocess.Popen((stalled if stall else []) + set_command, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            # Some rounds the emulator saves now and then, others in a burst.
            gap = span / random.choice([3, 30, 300])
            wait = random.uniform(0, 1.2 * span)
            while True:
                time.sleep(wait)
                if last and ours.poll() is not None:
                    break  # the last save was made while ours ran
                number = random.choice([n for n in range(1, 9) if n != last])
                writer = random.choice(writers)
                if writer == "in-place":
                    with open(path, "wb") as f:
                        f.write(saves[number])
                elif writer == "rename":
                    fresh = os.path.join(folder, "emulator.tmp")
                    with open(fresh, "wb") as f:
                        f.write(saves[number])
                    os.replace(fresh, path)
                else:  # held open a few milliseconds, then written in place
                    with open(path, "r+b") as f:
                        time.sleep(random.uniform(0, 0.005))
                        f.write(saves[number])
                        f.truncate()
                last = number
                writes += 1
                wait = random.uniform(0, gap)
            err = ours.communicate()[1].decode(errors="replace").strip()
            if ours.returncode == 0:
                committed += 1
            else:
                refused += 1
                reason = err.split(": ", 2)[-1]
                reasons[reason] = reasons.get(reason, 0) + 1
            found, why = tool.magic_containers(path)
            left = clear_leftovers(folder, name)
            if found != last or left:
                lost += 1
                if len(said) < 3:
                    said.append(f"round {done}: the emulator's save {last} "
                                f"{'is gone: the file holds ' + str(found) if found is not None else 'is unreadable: ' + why}"
                                f"{'; left beside it: ' + ' '.join(left) if left else ''}"
                                f" (set exit {ours.returncode}: {err})")
        # No other program but the writer touches the file: a set that
        # stood back must say so, never call the file short or damaged.
        misleading = sum(count for reason, count in reasons.items() if not reason.startswith("Another program"))
        lost += misleading
        verdict = "ok  " if lost == 0 else "FAIL"
        print(f"{verdict}  {name}{' (hard-linked)' if linked else ''}: {done} rounds, {writes} emulator saves, set committed {committed} times "
              f"and stood back {refused} times, {lost - misleading} emulator saves lost, "
              f"{misleading} misleading messages")
        for line in said:
            print("      " + line)
        for reason, count in sorted(reasons.items(), key=lambda item: -item[1]):
            print(f"      {count:4d} x {reason}")
        if lost:
            failed += 1
        if done < min(rounds, 500):
            print(f"FAIL  {name}: only {done} rounds in {seconds:.0f} s")
            failed += 1
finally:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
