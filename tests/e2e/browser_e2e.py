#!/usr/bin/env python3
"""The Linux program against real browsers: what a stub cannot show (a browser started cold, GNOME's
path, the order of the tabs, a text longer than one address may be).

On an X server of the test's own (Xvfb + openbox) with a D-Bus session bus, Debian's chromium and
firefox-esr are made the default browser in turn through a private XDG setup (XDG_CONFIG_HOME's
mimeapps.list naming a desktop entry of the test's own, which gives each a private profile; Chromium
runs as root only with --no-sandbox, and reaches out to no network with the background-networking
flags). The services are pages of a server of the test's own on 127.0.0.1, each titled by its
service. What the browser opened is read from Chromium's DevTools list (--remote-debugging-port,
/json/list) and Firefox's session file in its profile; the order of the tabs from the tab strip
(Chromium: Ctrl+1, then Ctrl+Page_Down through the tabs; the DevTools list puts the tab shown last
first, whether its page has loaded or not) and from the session file (Firefox). Nothing is read from
the browser's own screen, and every wait is for what the browser is known to do, bounded: the test
holds under a machine kept busy by other work.

Usage: browser_e2e.py <program> <lsan suppressions> [chromium|firefox ...]
"""

import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2ecommon import (CHROMIUM_FLAGS, MARK, check, clean_up, copy_program, make_default_browser,  # noqa: E402
                       processes_naming, start_session_bus, start_x, summary, wait_for, write_firefox_prefs)
from mozlz4 import session_tabs  # noqa: E402

PROGRAM, LSAN_SUPPRESSIONS = sys.argv[1:3]
BROWSERS = sys.argv[3:] or ["chromium", "firefox"]
SERVICES = 8
TEXT = "東京 タワー & C++ 100% 🗼"
QUERY = ("%E6%9D%B1%E4%BA%AC+%E3%82%BF%E3%83%AF%E3%83%BC+%26+C%2B%2B+100%25+%F0%9F%97%BC")
# One address may hold 28,671 bytes (one launch's share of what a running browser takes from a
# second start): this text encodes to 135,000 (nine a character).
LONG_TEXT = "東" * 15000


class Pages(http.server.BaseHTTPRequestHandler):
    """Every page is titled by its service (/s3?q=... is "s3"), whatever its query's length."""

    def do_GET(self):
        title = self.path.split("?", 1)[0].strip("/")
        body = ("<!doctype html><title>%s</title><p>%s" % (title, title)).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    # BaseHTTPRequestHandler turns away request lines past 64 KiB; the longest address the program
    # sends is twice that, and is read whole here.
    Pages.handle_one_request = long_request_line(Pages.handle_one_request)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def long_request_line(original):
    def handle(self):
        line = self.rfile.readline(1 << 20)
        if not line:
            self.close_connection = True
            return
        self.raw_requestline = line
        if not self.parse_request():
            return
        getattr(self, "do_" + self.command)()
        self.wfile.flush()
    return handle


def run(*args, env=None, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, env=env or ENV, **kwargs)


def visible(name):
    result = run("xdotool", "search", "--onlyvisible", "--name", name)
    return result.stdout.split() if result.returncode == 0 else []


class Run:
    """One browser made the default, one list of services, one program."""

    def __init__(self, browser, base, desktop):
        self.browser = browser
        self.dir = os.path.join(base, browser)
        os.makedirs(self.dir)
        self.profile = os.path.join(self.dir, "profile")
        os.makedirs(self.profile)
        if browser == "chromium":
            self.port = free_port()
            exec_line = "/usr/bin/chromium %s --user-data-dir=%s --remote-debugging-port=%d %%U" % (
                CHROMIUM_FLAGS, self.profile, self.port)
        else:
            exec_line = "/usr/lib/firefox-esr/firefox-esr --profile %s %%u" % self.profile
            write_firefox_prefs(self.profile, [("browser.sessionstore.interval", 500)])
        self.env = dict(ENV, HOME=self.dir, LANG="C.UTF-8", LSAN_OPTIONS="suppressions=" + LSAN_SUPPRESSIONS,
                        **make_default_browser(self.dir, "test-" + browser, exec_line))
        if desktop:
            self.env["XDG_CURRENT_DESKTOP"] = desktop
        else:
            self.env.pop("XDG_CURRENT_DESKTOP", None)
        self.prefixes = ["http://127.0.0.1:%d/s%d?q=" % (SERVER.server_address[1], i + 1) for i in range(SERVICES)]
        program_dir = os.path.join(self.dir, "program")
        os.makedirs(program_dir)
        with open(os.path.join(program_dir, "search.lst"), "wb") as f:
            f.write(MARK + "".join(p + "\r\n" for p in self.prefixes).encode())
        self.program_path = copy_program(PROGRAM, program_dir)
        self.process = None

    def start_program(self, text):
        set_clipboard(text)
        # Into a file: the browser, started through the program, keeps its error output open.
        self.errors = open(os.path.join(self.dir, "program.err"), "w+")
        self.process = subprocess.Popen([self.program_path], cwd="/", env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=self.errors)
        windows = wait_for(lambda: visible("^Tamsurin$"), 30)
        self.window = windows[0] if windows else None
        return check(bool(windows), "%s: the program's window shows" % self.browser)

    def press(self):
        run("xdotool", "windowactivate", "--sync", self.window)
        run("xdotool", "key", "--clearmodifiers", "alt+s")
        return time.monotonic()

    def paste(self, text):
        set_clipboard(text)
        run("xdotool", "windowactivate", "--sync", self.window)
        # The keys after these (the press) reach the window in order behind them.
        run("xdotool", "mousemove", "--window", self.window, "200", "60", "click", "1")
        run("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+v")

    def tabs(self):
        """The addresses of the browser's tabs; in tab-strip order for Firefox, and for Chromium the
        tab shown last first."""
        if self.browser == "chromium":
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port, timeout=30) as r:
                    return [t["url"] for t in json.load(r) if t.get("type") == "page"]
            except (OSError, ValueError):
                return []
        return session_tabs(os.path.join(self.profile, "sessionstore-backups", "recovery.jsonlz4"))

    def shown_service(self):
        """The service of the tab Chromium shows: the DevTools list sorts its tabs by when each was
        last shown."""
        tabs = self.tabs()
        return tabs[0].split("?", 1)[0].rsplit("/", 1)[-1] if tabs else None

    def strip_order(self, count):
        """The services of the tabs as the tab strip holds them, from the left (Chromium): each tab
        shown in turn by the keys, and read as the tab the DevTools list names first. The keys go
        round the strip, so a strip of fewer tabs is told by the list's length: it gives "-" then."""
        windows = wait_for(lambda: run("xdotool", "search", "--onlyvisible", "--class", "[Cc]hromium").stdout.split(),
                           60)
        if not windows:
            return []
        window = windows[-1]
        run("xdotool", "windowactivate", "--sync", window)
        services = []
        tabs = len(self.tabs())
        if tabs != count:
            return ["%d tabs" % tabs]
        run("xdotool", "key", "--clearmodifiers", "ctrl+1")
        for i in range(count):
            # Neighbours differ: the next tab is shown once the first tab of the list changes.
            previous = services[-1] if services else None
            shown = wait_for(lambda: (lambda s: s != previous and s)(self.shown_service()), 60, step=0.1)
            services.append(shown or "-")
            run("xdotool", "key", "--clearmodifiers", "ctrl+Next")
        return services

    def close(self):
        if not self.process:
            return
        run("wmctrl", "-c", "Tamsurin")
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if not check(self.process.returncode == 0, "%s: the program closed with exit code 0 (got %s)"
                     % (self.browser, self.process.returncode)):
            self.errors.seek(0)
            print(self.errors.read()[-4000:])


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def set_clipboard(text):
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=ENV,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    # xclip serves the text from a process of its own: once it answers, the window's paste gets it.
    wait_for(lambda: run("xclip", "-selection", "clipboard", "-o").stdout == text, 30, step=0.1)


def expect_tabs(r, expected, what, seconds):
    """Firefox: the tabs are `expected`, in order. Chromium: each of `expected` is a tab, once for
    each time it is expected (its DevTools list may leave out tabs of an earlier press; the order
    is read from the tab strip)."""
    def right(tabs):
        if r.browser == "chromium":
            return all(tabs.count(t) >= expected.count(t) for t in set(expected))
        return tabs == expected

    # Until the tabs are right (a tab's address and the session file are written a while after it
    # opens), or the time is up; then what they are is what is checked.
    tabs = wait_for(lambda: (lambda t: right(t) and t)(r.tabs()), seconds, step=0.25) or r.tabs()
    ok = right(tabs)
    short = [t[:60] + ("... (%d)" % len(t) if len(t) > 60 else "") for t in tabs]
    check(ok, "%s: %s: %d tabs, every address exact%s: %r" % (
        r.browser, what, len(tabs), "" if r.browser == "chromium" else " and in list order", short))
    return ok


def browser_run(browser, base, desktop):
    r = Run(browser, base, desktop)
    path = "GNOME's path" if desktop else "the generic path"
    try:
        if not r.start_program(TEXT):
            return
        # Cold: the browser is not running at the press.
        pressed = r.press()
        expected = [p + QUERY for p in r.prefixes]
        if expect_tabs(r, expected, "cold, %s" % path, 90):
            print("%s: cold, the last of %d tabs after %.1f s" % (browser, SERVICES, time.monotonic() - pressed))
        if browser == "chromium":
            order = r.strip_order(SERVICES)
            check(order == ["s%d" % (i + 1) for i in range(SERVICES)], "chromium: the tab strip is in list order: %r"
                  % order)
        # Warm, with a text longer than one address may be: cut at a whole character, told once.
        r.paste(LONG_TEXT)
        pressed = r.press()
        boxes = wait_for(lambda: len(visible("^Tamsurin$")) >= 2 and visible("^Tamsurin$"), 60)
        check(bool(boxes), "%s: a box tells that the text was shortened" % browser)
        longest = max(len(p.encode()) for p in r.prefixes)
        kept = (28671 - longest) // 9
        cut = "%E6%9D%B1" * kept
        if expect_tabs(r, ([] if browser == "chromium" else expected) + [p + cut for p in r.prefixes], "warm, a text of %d characters cut to %d" % (
                len(LONG_TEXT), kept), 90):
            print("%s: warm, the last of %d more tabs after %.1f s" % (browser, SERVICES, time.monotonic() - pressed))
        if browser == "chromium":
            order = r.strip_order(2 * SERVICES)
            check(order == ["s%d" % (i % SERVICES + 1) for i in range(2 * SERVICES)],
                  "chromium: after the second press the strip holds both, each in list order: %r" % order)
        if boxes:
            run("xdotool", "windowactivate", "--sync", [b for b in boxes if b != r.window][0])
            run("xdotool", "key", "--clearmodifiers", "Return")
    finally:
        r.close()
        stop_browser(r)


def stop_browser(r):
    # The browser is the program's grandchild no more (the launcher left it to init): found by its
    # profile on its command line.
    for pid in processes_naming(r.profile):
        try:
            os.kill(pid, 15)
        except OSError:
            pass


def main():
    global ENV, SERVER
    for tool in ("Xvfb", "openbox", "xdotool", "xclip", "wmctrl", "dbus-daemon"):
        if not shutil.which(tool):
            print("missing tool: " + tool)
            return 1
    missing = [b for b, path in (("chromium", "/usr/bin/chromium"), ("firefox", "/usr/lib/firefox-esr/firefox-esr"))
               if b in BROWSERS and not os.path.exists(path)]
    if missing:
        print("missing browser: " + ", ".join(missing))
        return 1
    base = tempfile.mkdtemp(prefix="tamsurin-browsers-")
    ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER",
                                                            "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM")}
    children = []
    SERVER = serve()
    try:
        trouble = start_x(ENV, children)
        if trouble:
            print(trouble)
            return 1
        # Firefox finds its running instance through the session bus.
        start_session_bus(ENV, children)
        for browser in BROWSERS:
            # Chromium on the generic path; Firefox on GNOME's, where xdg-open would hand over to gio.
            browser_run(browser, base, "GNOME" if browser == "firefox" else None)
    finally:
        SERVER.shutdown()
        clean_up(children, base)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
