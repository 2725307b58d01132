#!/usr/bin/env python3
"""Resident memory of the window at start, side by side: each program started in turn, round after
round, on one Xvfb with a clipboard text, from a folder of its own holding the shipped list (and the
baseline's rows.txt), and read (VmRSS) 1.5 s after its window shows. Prints each one's median.

Usage: resident.py rounds LABEL=PROGRAM [LABEL=PROGRAM ...]
  e.g. resident.py 5 baseline=/tmp/qt6-app old=/tmp/old/build/tamsurin new=build/bench/tamsurin
(the baseline: /work/shared/bench/baseline/qt6-app.cpp built as bench/README.md says, rows.txt
beside it.)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from e2ecommon import clean_up, start_x, wait_for  # noqa: E402


def main():
    rounds = int(sys.argv[1])
    programs = [(a.split("=", 1)[0], os.path.abspath(a.split("=", 1)[1])) for a in sys.argv[2:]]
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env["LANG"] = "C.UTF-8"
    base = tempfile.mkdtemp(prefix="tamsurin-resident-")
    children = []
    copies = {}
    try:
        if start_x(env, children):
            print("no X server")
            return 1
        for label, program in programs:
            folder = os.path.join(base, label)
            os.makedirs(folder)
            shutil.copy2(program, folder)
            shutil.copy2(os.path.join(HERE, "..", "..", "assets", "search.lst"), folder)
            rows = os.path.join(os.path.dirname(program), "rows.txt")
            if os.path.exists(rows):
                shutil.copy2(rows, folder)
            copies[label] = os.path.join(folder, os.path.basename(program))
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="東京".encode(), env=env, check=True)
        resident = {label: [] for label, _ in programs}
        for _ in range(rounds):
            for label, _ in programs:
                process = subprocess.Popen([copies[label]], env=env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                shown = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)],
                                                        env=env, capture_output=True).stdout.strip(), 30)
                if shown:
                    time.sleep(1.5)  # what it loads once shown (the clipboard read, the first paint)
                    with open("/proc/%d/status" % process.pid) as status:
                        resident[label] += [int(line.split()[1]) for line in status if line.startswith("VmRSS")]
                process.terminate()  # the program closes on SIGTERM as on a close request
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for label, _ in programs:
            print("%-10s VmRSS median %d KiB %s" % (label, statistics.median(resident[label]), resident[label]))
    finally:
        clean_up(children, base)
    return 0


if __name__ == "__main__":
    sys.exit(main())
