#!/usr/bin/env python3
"""Press to last tab, against the floor of one browser command carrying every address.

For each browser (Debian's chromium and firefox-esr) and each state (cold: the browser not running
at the press; warm: running, settled), rounds alternate between
  - ours:  the program (its window already up) with 8 services ticked and the browser made the
           default through a private XDG setup; timed from Alt+S;
  - floor: `<browser command> URL1 ... URL8`, the same command the desktop entry runs; timed from
           its start;
  - one at a time (only for a browser whose desktop entry takes one URL, %u): `<browser command>
           URLk` for each address in turn, each started when the one before has ended: the fastest
           any launcher that follows the entry and keeps the list's order can be. Cold, the second
           starts when the first page has been asked for, an instant no launcher can see, so this is
           a bound below what is possible there;
and each ends when the last of the 8 distinct pages has been asked for from a server of the bench's
own on 127.0.0.1 (the tab has its address and loads it). A round counts only when the browser's saved
session then holds the 8 pages as tabs in list order (Firefox's recovery.jsonlz4, Chromium's
Sessions/Session_*): a launcher that loses, repeats or swaps an address is not faster, it is wrong.
All three start the browser in one environment: the private XDG setup that makes it the default
(the program needs it, and the browser starts faster in it than in the system's), the same language.
Cold rounds start from a copy of a profile the browser has already made once; warm rounds start the
browser and wait until its processes have gone quiet. Prints each round, then the medians and their
ratios.

Usage: launch_bench.py <program> [rounds] [chromium|firefox ...] [--plant-slip]
  e.g. python3 bench/browsers/launch_bench.py build/release/tamsurin 5
--plant-slip adds, for each browser and state, a floor round whose command carries the addresses
with two swapped and one left out; the run fails unless the order check refuses that round.
"""

import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2ecommon import (CHROMIUM_FLAGS, clean_up, make_default_browser, processes_naming,  # noqa: E402
                       start_session_bus, start_x, wait_for, write_firefox_prefs)
from mozlz4 import session_tabs as firefox_tabs  # noqa: E402
from snss import session_tabs as chromium_tabs  # noqa: E402

ARGS = [a for a in sys.argv[1:] if a != "--plant-slip"]
PLANT_SLIP = "--plant-slip" in sys.argv
PROGRAM = os.path.abspath(ARGS[0])
ROUNDS = int(ARGS[1]) if len(ARGS) > 1 else 5
BROWSERS = ARGS[2:] or ["chromium", "firefox"]
SERVICES = 8
CHROMIUM = "/usr/bin/chromium " + CHROMIUM_FLAGS + " --user-data-dir={profile}"
FIREFOX = "/usr/lib/firefox-esr/firefox-esr --profile {profile}"
FIELD = {"chromium": "%U", "firefox": "%u"}  # as Debian's desktop entries have them


class Pages(http.server.BaseHTTPRequestHandler):
    arrivals = {}  # round tag -> {page: monotonic time of its first request}
    lock = threading.Lock()

    def do_GET(self):
        parts = self.path.split("?")[0].split("/")
        if len(parts) > 2:
            with Pages.lock:
                Pages.arrivals.setdefault(parts[1], {}).setdefault(parts[2], time.monotonic())
        body = b"<!doctype html><title>page</title>"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, env=ENV)


def last_page(tag, seconds=120):
    """When the last of the round's distinct pages was first asked for; None when not all were in
    time (a page asked for twice counts once)."""
    def done():
        with Pages.lock:
            times = Pages.arrivals.get(tag, {})
            return len(times) >= SERVICES and max(times.values())
    return wait_for(done, seconds, step=0.02) or None


def order_fault(expected, tabs):
    """Why the round's tabs are not the expected pages, each once, in list order; None when they are.
    `tabs` is every tab of the session in strip order: tabs of other pages (a warm browser's blank
    one) are left aside, the round's own must be exactly `expected`."""
    tag = expected[0].split("/")[3]
    own = [t for t in tabs if t and t.split("/")[3:4] == [tag]]
    if own == expected:
        return None
    names = [t.split("/")[4].split("?")[0] for t in own]
    wrong = [t for t in own if t not in expected]
    return "%d tabs of %d, in the order %s%s" % (len(own), len(expected), " ".join(names) or "-",
                                                 ", an address not asked for: " + wrong[0] if wrong else "")


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total


def settle(name, quiet_ticks=5, window=1.0, seconds=60):
    """Waits until the processes naming `name` together use at most `quiet_ticks` clock ticks of
    processor time in `window` seconds (a browser that has started and stopped its start-up work);
    returns the seconds it took, None when it never went quiet."""
    start = time.monotonic()
    before = cpu_ticks(processes_naming(name))
    while time.monotonic() - start < seconds:
        time.sleep(window)
        pids = processes_naming(name)
        now = cpu_ticks(pids)
        if pids and now - before <= quiet_ticks:
            return time.monotonic() - start
        before = now
    return None


class Bench:
    def __init__(self, browser, base, port):
        self.browser = browser
        self.base = os.path.join(base, browser)
        os.makedirs(self.base)
        self.template = os.path.join(self.base, "template")
        self.port = port
        self.round = 0

    def command(self, profile):
        return (CHROMIUM if self.browser == "chromium" else FIREFOX).format(profile=profile).split()

    def new_profile(self):
        profile = os.path.join(self.base, "profile-%d" % self.round)
        if os.path.isdir(self.template):
            shutil.copytree(self.template, profile, symlinks=True)
        else:
            os.makedirs(profile)
        return profile

    def make_template(self):
        """The browser's first run into a profile of its own: later cold starts copy it."""
        os.makedirs(self.template)
        if self.browser == "firefox":
            # The session file is what the order check reads: written every half second.
            write_firefox_prefs(self.template, [("browser.sessionstore.interval", 500)])
        p = subprocess.Popen(self.command(self.template) + ["about:blank"], env=self.environment(self.template),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(12)
        self.stop(p)
        for lock in ("SingletonLock", "SingletonSocket", "SingletonCookie", "lock", ".parentlock"):
            try:
                os.remove(os.path.join(self.template, lock))
            except OSError:
                pass

    def stop(self, process=None):
        if process:
            process.terminate()
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
        for pid in processes_naming(self.base):
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        wait_for(lambda: not processes_naming(self.base), 15, step=0.1)

    def addresses(self, tag):
        return ["http://127.0.0.1:%d/%s/s%d?q=%%E6%%9D%%B1%%E4%%BA%%AC+%%E3%%82%%BF%%E3%%83%%AF%%E3%%83%%BC"
                % (self.port, tag, i + 1) for i in range(SERVICES)]

    def one(self, how, warm):
        """One round: seconds from the press (or the command) to the last page, and why its tabs are
        wrong (None when they are the 8 pages in list order)."""
        self.round += 1
        tag = "%s%d" % (self.browser, self.round)
        profile = self.new_profile()
        env = self.environment(profile)
        browser = None
        if warm:
            browser = subprocess.Popen(self.command(profile) + ["about:blank"], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            if settle(profile) is None:
                print("%s: the warm browser never went quiet" % self.browser, flush=True)
        addresses = self.addresses(tag)
        if how == "slip":
            # Two swapped, the last left out: what the order check is there to refuse.
            given = [addresses[1], addresses[0]] + addresses[2:-1]
            start = time.monotonic()
            subprocess.Popen(self.command(profile) + given, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
            end = wait_for(lambda: len(Pages.arrivals.get(tag, {})) >= SERVICES - 1, 120, step=0.02) and time.monotonic()
        elif how == "floor":
            start = time.monotonic()
            subprocess.Popen(self.command(profile) + addresses, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
            end = last_page(tag)
        elif how == "serial":
            start = time.monotonic()
            for i, address in enumerate(addresses):
                launch = subprocess.Popen(self.command(profile) + [address], env=env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                if i == 0 and not warm:
                    browser = launch  # it stays: the browser itself, started cold
                    wait_for(lambda: Pages.arrivals.get(tag), 60, step=0.01)
                else:
                    launch.wait(timeout=60)
            end = last_page(tag, 30)
        else:
            folder = os.path.join(self.base, "program-%d" % self.round)
            os.makedirs(folder)
            with open(os.path.join(folder, "search.lst"), "wb") as f:
                f.write(b"\xef\xbb\xbf" + "".join(a.split("?q=")[0] + "?q=\r\n" for a in self.addresses(tag)).encode())
            shutil.copy2(PROGRAM, os.path.join(folder, "tamsurin"))
            # The window starts its launcher from beside itself.
            shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "tamsurin-launcher"), folder)
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="東京 タワー".encode(), env=ENV,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            program = subprocess.Popen([os.path.join(folder, "tamsurin")], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            window = wait_for(lambda: run("xdotool", "search", "--onlyvisible", "--name", "^Tamsurin$").stdout.split(),
                              30, step=0.02)
            run("xdotool", "windowactivate", "--sync", window[0])
            time.sleep(1)
            start = time.monotonic()
            run("xdotool", "key", "--clearmodifiers", "alt+s")
            end = last_page(tag)
            run("wmctrl", "-c", "Tamsurin")
            program.wait(timeout=30)
        fault = self.check_tabs(profile, addresses, browser) if end else "not all pages were asked for"
        self.stop(browser)
        shutil.rmtree(profile, ignore_errors=True)
        return (end - start if end else None), fault

    def check_tabs(self, profile, expected, browser):
        """After the timed part: the saved session's tabs against the list. The browser writes its
        session on a timer; once the timer has had its chance, it is asked to end, which writes it."""
        def read():
            if self.browser == "firefox":
                # While it runs, its timer writes the recovery file; at its end it writes the session
                # file and removes the recovery file.
                return (firefox_tabs(os.path.join(profile, "sessionstore-backups", "recovery.jsonlz4")) or
                        firefox_tabs(os.path.join(profile, "sessionstore.jsonlz4")))
            return chromium_tabs(profile)
        tabs = wait_for(lambda: (lambda t: order_fault(expected, t) is None and t)(read()), 15, step=0.25)
        if tabs:
            return None
        self.stop(browser)
        return order_fault(expected, read())

    def environment(self, profile):
        """The one environment every side starts the browser in: the private XDG setup that makes it
        the default handler, and the program's language."""
        return dict(ENV, LANG="C.UTF-8", **make_default_browser(os.path.join(self.base, "xdg-%d" % self.round),
                                                                "bench-browser", " ".join(self.command(profile)) +
                                                                " " + FIELD[self.browser]))


def main():
    global ENV
    base = tempfile.mkdtemp(prefix="tamsurin-launch-bench-")
    ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                                            "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORM")}
    ENV["HOME"] = base
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    children = []
    results = []
    slips_missed = []
    try:
        start_x(ENV, children)
        start_session_bus(ENV, children)
        for browser in BROWSERS:
            bench = Bench(browser, base, server.server_address[1])
            bench.make_template()
            for warm in (False, True):
                state = "warm" if warm else "cold"
                if PLANT_SLIP:
                    seconds, fault = bench.one("slip", warm)
                    print("%-8s %-4s slip  planted: %s" % (browser, state, fault or "NOT CAUGHT"), flush=True)
                    if not fault:
                        slips_missed.append("%s %s" % (browser, state))
                modes = ["ours", "floor"] + (["serial"] if FIELD[browser] == "%u" else [])
                times = {how: [] for how in modes}
                failed = {how: 0 for how in modes}
                for i in range(ROUNDS):
                    for how in modes[i % len(modes):] + modes[:i % len(modes)]:
                        seconds, fault = bench.one(how, warm)
                        print("%-8s %-4s %-6s round %d: %s%s" % (browser, state, how, i + 1,
                                                                 "%.2f s" % seconds if seconds else "-",
                                                                 ", FAILED: " + fault if fault else ""), flush=True)
                        if fault:
                            failed[how] += 1
                        else:
                            times[how].append(seconds)
                results.append((browser, state, times, failed))
    finally:
        server.shutdown()
        clean_up(children, base)
    print("\nMedians of the rounds whose tabs were the 8 pages in list order (those rounds, and the failed ones):")
    print("| Browser | State | Floor | One at a time | Tamsurin | Tamsurin / floor | Tamsurin / one at a time |")
    print("|---|---|---|---|---|---|---|")

    def cell(how, times, failed):
        if how not in times:
            return "-"
        values = times[how]
        return "%s (%d ok, %d failed)" % ("%.2f s" % statistics.median(values) if values else "-", len(values),
                                          failed[how])

    def ratio(times, peer):
        return ("%.2fx" % (statistics.median(times["ours"]) / statistics.median(times[peer]))
                if times.get("ours") and times.get(peer) else "-")
    for browser, state, times, failed in results:
        print("| %s | %s | %s | %s | %s | %s | %s |" % (browser, state, cell("floor", times, failed),
                                                        cell("serial", times, failed), cell("ours", times, failed),
                                                        ratio(times, "floor"), ratio(times, "serial")))
    if slips_missed:
        print("The order check let planted slips through: %s" % ", ".join(slips_missed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
