#!/usr/bin/env python3
"""Start-up of the editor against a bare Qt window, the two taking turns so
that a slower spell of the machine falls on both alike.

The figure is the mean of the middle 80 % of each one's times. Not the
median: on an X server the times bunch at a few milliseconds apart (the
server's own scheduling), and a median then jumps from one bunch to the
next between runs of the very same programs.

Usage: startup_alternating.py STARTUP_BENCH RUNS   (with DISPLAY set)
"""
import statistics
import subprocess
import sys
import time

program, runs = sys.argv[1], int(sys.argv[2])
for mode in ("editor", "minimal"):  # warm-up: caches, and the editor's remembered font size
    for _ in range(3):
        subprocess.run([program, mode], check=True, stderr=subprocess.DEVNULL)
times = {"editor": [], "minimal": []}
for i in range(runs):
    for mode in ("editor", "minimal") if i % 2 == 0 else ("minimal", "editor"):
        start = time.perf_counter()
        subprocess.run([program, mode], check=True, stderr=subprocess.DEVNULL)
        times[mode].append(time.perf_counter() - start)
def middle_mean(values):
    values = sorted(values)
    cut = len(values) // 10
    return statistics.mean(values[cut:len(values) - cut])


editor, minimal = (middle_mean(times[m]) * 1000 for m in ("editor", "minimal"))
print(f"  editor {editor:.1f} ms, bare window {minimal:.1f} ms: ratio {editor / minimal:.2f} (goal <= 1.05)")
