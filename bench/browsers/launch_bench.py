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
and each ends when the last of the 8 pages has been asked for from a server of the bench's own on
127.0.0.1 (the tab has its address and loads it). Cold rounds start from a copy of a profile the
browser has already made once. Prints each round, then the medians and their ratio.

Usage: launch_bench.py <program> [rounds] [chromium|firefox ...]
  e.g. python3 bench/browsers/launch_bench.py build/release/tamsurin 5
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
from e2ecommon import (CHROMIUM_FLAGS, clean_up, make_default_browser, processes_naming,  # noqa: E402
                       start_session_bus, start_x, wait_for, write_firefox_prefs)

PROGRAM = os.path.abspath(sys.argv[1])
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
BROWSERS = sys.argv[3:] or ["chromium", "firefox"]
SERVICES = 8
CHROMIUM = "/usr/bin/chromium " + CHROMIUM_FLAGS + " --user-data-dir={profile}"
FIREFOX = "/usr/lib/firefox-esr/firefox-esr --profile {profile}"
FIELD = {"chromium": "%U", "firefox": "%u"}  # as Debian's desktop entries have them


class Pages(http.server.BaseHTTPRequestHandler):
    arrivals = {}  # round tag -> [monotonic time of each request]
    lock = threading.Lock()

    def do_GET(self):
        tag = self.path.split("/")[1] if self.path.count("/") > 1 else ""
        with Pages.lock:
            Pages.arrivals.setdefault(tag, []).append(time.monotonic())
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
    """When the last of the round's pages was asked for; None when not all were in time."""
    def done():
        with Pages.lock:
            times = Pages.arrivals.get(tag, [])
            return len(times) >= SERVICES and times[SERVICES - 1]
    return wait_for(done, seconds, step=0.02) or None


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
            write_firefox_prefs(self.template)
        p = subprocess.Popen(self.command(self.template) + ["about:blank"], env=ENV, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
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
        """One round: seconds from the press (or the command) to the last page."""
        self.round += 1
        tag = "%s%d" % (self.browser, self.round)
        profile = self.new_profile()
        browser = None
        if warm:
            browser = subprocess.Popen(self.command(profile) + ["about:blank"], env=ENV, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            time.sleep(8)  # up and settled
        if how == "floor":
            start = time.monotonic()
            floor = subprocess.Popen(self.command(profile) + self.addresses(tag), env=ENV,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end = last_page(tag)
            floor.poll()
        elif how == "serial":
            start = time.monotonic()
            for i, address in enumerate(self.addresses(tag)):
                launch = subprocess.Popen(self.command(profile) + [address], env=ENV, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                if i == 0 and not warm:
                    browser = launch  # it stays: the browser itself, started cold
                    wait_for(lambda: Pages.arrivals.get(tag), 60, step=0.01)
                else:
                    launch.wait(timeout=60)
            end = last_page(tag, 30)
        else:
            env = self.program_env(profile)
            folder = os.path.join(self.base, "program-%d" % self.round)
            os.makedirs(folder)
            with open(os.path.join(folder, "search.lst"), "wb") as f:
                f.write(b"\xef\xbb\xbf" + "".join(a.split("?q=")[0] + "?q=\r\n" for a in self.addresses(tag)).encode())
            shutil.copy2(PROGRAM, os.path.join(folder, "tamsurin"))
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="東京タワー".encode(), env=ENV,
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
        self.stop(browser)
        shutil.rmtree(profile, ignore_errors=True)
        return end - start if end else None

    def program_env(self, profile):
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
    try:
        start_x(ENV, children)
        start_session_bus(ENV, children)
        for browser in BROWSERS:
            bench = Bench(browser, base, server.server_address[1])
            bench.make_template()
            for warm in (False, True):
                modes = ["ours", "floor"] + (["serial"] if FIELD[browser] == "%u" else [])
                times = {how: [] for how in modes}
                for i in range(ROUNDS):
                    for how in modes[i % len(modes):] + modes[:i % len(modes)]:
                        seconds = bench.one(how, warm)
                        state = "warm" if warm else "cold"
                        print("%-8s %-4s %-5s round %d: %s" % (browser, state, how, i + 1,
                                                               "%.2f s" % seconds if seconds else "incomplete"),
                              flush=True)
                        if seconds:
                            times[how].append(seconds)
                results.append((browser, "warm" if warm else "cold", times))
    finally:
        server.shutdown()
        clean_up(children, base)
    print("\n| Browser | State | Floor (median) | One at a time (median) | Tamsurin (median) | Ratio |")
    print("|---|---|---|---|---|---|")

    def cell(values):
        return "%.2f s (%d)" % (statistics.median(values), len(values)) if values else "-"
    for browser, state, times in results:
        ratio = ("%.2fx" % (statistics.median(times["ours"]) / statistics.median(times["floor"]))
                 if times["ours"] and times["floor"] else "-")
        print("| %s | %s | %s | %s | %s | %s |" % (browser, state, cell(times["floor"]), cell(times.get("serial")),
                                                   cell(times["ours"]), ratio))
    return 0


if __name__ == "__main__":
    sys.exit(main())
