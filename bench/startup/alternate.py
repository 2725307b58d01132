#!/usr/bin/env python3
"""Runs the shared start-up harness (startup-to-map) one round at a time, turning the order of the
commands every round, and sums the rounds up as the harness does: medians of each command, and the
median of the per-round ratios against the first command.

The harness runs its commands in the same order every round, so the second always starts right
after the first has ended: whatever the first leaves behind (a busy X server, warm caches, a Wine
server still settling) falls on the second alone. Here round i starts with command i mod n.

    alternate.py HARNESS ROUNDS WARMUP -- [harness options...] -L LABEL -c CMD -L LABEL -c CMD ...

The harness options (-T, -m, -d, ...) go to every run; -n, -w and --csv are this script's.
"""
import csv
import os
import statistics
import subprocess
import sys
import tempfile


def split_commands(args):
    """The options shared by every run, and the (label, command) pairs in the order given."""
    common, commands, label = [], [], None
    i = 0
    while i < len(args):
        if args[i] in ("-L", "--label"):
            label = args[i + 1]
            i += 2
        elif args[i] in ("-c", "--cmd"):
            commands.append((label or args[i + 1], args[i + 1]))
            label = None
            i += 2
        else:
            common.append(args[i])
            i += 1
    return common, commands


def rotated(commands, first):
    return commands[first:] + commands[:first]


def run_round(harness, common, order, warmup, csv_path):
    argv = [harness, *common, "-n", "1", "-w", str(warmup), "--csv", csv_path]
    for label, command in order:
        argv += ["-L", label, "-c", command]
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stdout)
        sys.exit(f"alternate.py: the harness failed ({result.returncode})")
    with open(csv_path, newline="") as f:
        return [row for row in csv.DictReader(f) if row["warmup"] == "0"]


def summary(commands, rounds):
    """rounds: one dict label -> CSV row per round. Returns the report's lines."""
    lines = []
    ok = [r for r in rounds if all(r[label]["ok"] == "1" for label, _ in commands)]
    for label, command in commands:
        rows = [r[label] for r in ok]
        lines.append(f"[{label}]  {command}")
        for column in ("map_ms", "settled_ms", "app_cpu_ms", "app_runq_wait_ms"):
            values = [float(row[column]) for row in rows if float(row[column]) >= 0]
            if values:
                lines.append(f"  {column:<18} median {statistics.median(values):8.1f}   "
                             f"min {min(values):8.1f}   max {max(values):8.1f}  (n={len(values)})")
        rss = [float(row["rss_kb"]) / 1024 for row in rows if float(row["rss_kb"]) >= 0]
        if rss:
            lines.append(f"  VmRSS median {statistics.median(rss):.1f} MiB")
    base = commands[0][0]
    lines.append(f"per-round ratios vs [{base}] (median, min..max over {len(ok)} rounds, "
                 f"{len(rounds) - len(ok)} failed rounds left out):")
    for label, _ in commands[1:]:
        text = f"  [{label}]"
        for column in ("map_ms", "settled_ms"):
            ratios = [float(r[label][column]) / float(r[base][column]) for r in ok
                      if float(r[label][column]) > 0 and float(r[base][column]) > 0]
            if ratios:
                text += (f"  {column[:-3]} x{statistics.median(ratios):.2f} "
                         f"({min(ratios):.2f}..{max(ratios):.2f}, n={len(ratios)})")
        lines.append(text)
    return lines


def main():
    if len(sys.argv) < 5 or sys.argv[4] != "--":
        sys.exit(__doc__)
    harness, total, warmup = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    common, commands = split_commands(sys.argv[5:])
    if len(commands) < 2:
        sys.exit("alternate.py: give two commands or more")
    rounds = []
    with tempfile.TemporaryDirectory() as work:
        for i in range(total):
            order = rotated(commands, i % len(commands))
            rows = run_round(harness, common, order, warmup if i == 0 else 0,
                             os.path.join(work, f"round-{i}.csv"))
            rounds.append({row["label"]: row for row in rows})
            print(f"round {i + 1}/{total}: " + ", ".join(
                f"{row['label']} {float(row['settled_ms']):.1f}" for row in rows), file=sys.stderr)
    firsts = ", ".join(f"{label} {len(range(k, total, len(commands)))}" for k, (label, _) in enumerate(commands))
    print(f"\n== {total} rounds, the order turned every round (rounds started by each: {firsts}) ==")
    print("\n".join(summary(commands, rounds)))


if __name__ == "__main__":
    main()
