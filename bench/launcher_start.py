#!/usr/bin/env python3
"""The launcher's own start, side by side: each command started with an empty input (a press with no
address: the process loads its libraries, sets up and ends), alternately, round after round.
Prints per command the median wall time and processor time (user + system) of the rounds, and the
ratio of the medians against the first command.

Usage: launcher_start.py rounds LABEL=COMMAND [LABEL=COMMAND ...]
  e.g. launcher_start.py 41 old="build/old/tamsurin --tamsurin-open-addresses" \\
           new=build/bench/tamsurin-launcher
"""

import resource
import shlex
import statistics
import subprocess
import sys
import time


def main():
    rounds = int(sys.argv[1])
    commands = [(a.split("=", 1)[0], shlex.split(a.split("=", 1)[1])) for a in sys.argv[2:]]
    wall = {label: [] for label, _ in commands}
    cpu = {label: [] for label, _ in commands}
    for i in range(rounds):
        # The order turns every round: none always starts right after another.
        turn = commands[i % len(commands):] + commands[:i % len(commands)]
        for label, command in turn:
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(command, input=b"", stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            took = time.perf_counter() - start
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            if i == 0:
                continue  # a warm-up round: the files come into the page cache
            wall[label].append(took * 1000)
            cpu[label].append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000)
    first = commands[0][0]
    for label, _ in commands:
        print("%-10s wall %7.2f ms (x%.2f)   processor %7.2f ms (x%.2f)" % (
            label, statistics.median(wall[label]), statistics.median(wall[label]) / statistics.median(wall[first]),
            statistics.median(cpu[label]), statistics.median(cpu[label]) / statistics.median(cpu[first])))


if __name__ == "__main__":
    main()
