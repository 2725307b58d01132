#!/usr/bin/env python3
"""The built Linux program end to end on a Wayland session of the test's own: sway, headless.

sway refuses to run as root, so when the test runs as root the session and everything on it (the
program, wl-copy, wtype, grim, swaymsg) run as an unprivileged user, with a runtime directory of
their own. The clipboard is set with wl-copy, keys come from wtype, the close request is the
compositor's (swaymsg kill), and a stub browser, the session's default handler through a private XDG
setup, records every address the program hands to the desktop. The program runs natively on Wayland, as Qt chooses it on a Wayland session,
and through XWayland. Usage: wayland_e2e.py <program> <lsan suppressions> <screenshot dir>.
"""

import glob
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2ecommon import (CLIP, CLIP_QUERY, ENWIKI, GOOGLE, MARK, YAHOO, check, copy_program, finish, recorded,  # noqa: E402
                       stop, stub_browser, summary, wait_for)

PROGRAM, LSAN_SUPPRESSIONS, SHOT_DIR = sys.argv[1:4]

# The stub browser's private XDG setup: it is the session's default handler.
STUB_ENV = {}
LIST = MARK + (GOOGLE + "\r\n#" + ENWIKI + "\r\n" + YAHOO + "\r\n").encode()


class Session:
    """sway on its headless backend, and the way to run programs on it as its user."""

    def __init__(self, base, user):
        self.base = base
        self.user = user
        self.runtime = os.path.join(base, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.config = os.path.join(base, "sway.config")
        with open(self.config, "w") as f:
            f.write("output HEADLESS-1 resolution 1280x800\nxwayland enable\n")
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": base,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "LSAN_OPTIONS": "suppressions=" + LSAN_SUPPRESSIONS,
        }
        self.env.update(STUB_ENV)
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):  # the sanitizers' settings of the test run
            if name in os.environ:
                self.env[name] = os.environ[name]
        if user:
            chown_tree(base, user)
        self.log = open(os.path.join(base, "sway.log"), "w")
        self.sway = self.popen(["sway", "-c", self.config], extra={
            "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"},
            stdout=self.log, stderr=subprocess.STDOUT)
        socket = wait_for(lambda: glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")), 30)
        self.ok = bool(socket) and wait_for(lambda: os.path.exists(os.path.join(self.runtime, "wayland-1")), 10)
        if self.ok:
            self.env["SWAYSOCK"] = socket[0]
            self.env["WAYLAND_DISPLAY"] = "wayland-1"
            # What a desktop session's login sets: Qt chooses its Wayland platform by it.
            self.env["XDG_SESSION_TYPE"] = "wayland"

    def command(self, args, extra=None):
        env = dict(self.env, **(extra or {}))
        prefix = ["runuser", "-u", self.user, "--"] if self.user else []
        return prefix + ["env", "-i"] + ["%s=%s" % kv for kv in env.items()] + list(args)

    def popen(self, args, extra=None, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        return subprocess.Popen(self.command(args, extra), cwd=self.base, **kwargs)

    def run(self, *args, extra=None, **kwargs):
        return subprocess.run(self.command(args, extra), cwd=self.base, capture_output=True, **kwargs)

    def tree(self):
        result = self.run("swaymsg", "-t", "get_tree", "--raw")
        try:
            return json.loads(result.stdout) if result.returncode == 0 else {}
        except ValueError:
            return {}

    def windows(self):
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.tree())
        return found

    def close(self):
        stop(self.sway)
        self.sway.wait()
        self.log.close()


def chown_tree(path, user):
    entry = pwd.getpwnam(user)
    for root, dirs, files in os.walk(path):
        for name in [root] + [os.path.join(root, d) for d in dirs] + [os.path.join(root, f) for f in files]:
            os.chown(name, entry.pw_uid, entry.pw_gid)


class Clipboard:
    """wl-copy in the foreground, serving the text until replaced or stopped."""

    def __init__(self, session):
        self.session = session
        self.process = None

    def set(self, text):
        self.stop()
        self.process = self.session.popen(["wl-copy", "--foreground", "--type", "text/plain;charset=utf-8", text])
        return wait_for(lambda: self.session.run("wl-paste", "--no-newline").stdout.decode() == text, 10)

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()
            self.process = None


def keys(session, *args):
    # wtype uploads a keymap each call: a pause first, so the client has it before the first key.
    session.run("wtype", "-s", "300", *args)


def alt_s(session):
    keys(session, "-M", "alt", "-s", "100", "s", "-m", "alt")


def prepare(name):
    directory = os.path.join(BASE, name)
    os.mkdir(directory)
    program = copy_program(PROGRAM, directory)
    with open(os.path.join(directory, "search.lst"), "wb") as f:
        f.write(LIST)
    open(RECORD, "w").close()
    if USER:
        chown_tree(directory, USER)
        entry = pwd.getpwnam(USER)
        os.chown(RECORD, entry.pw_uid, entry.pw_gid)
    return directory


def start(session, directory, platform):
    extra = {}
    if platform == "xcb":
        # Through XWayland, as where qt6-wayland is missing: the X display that sway serves.
        extra = {"DISPLAY": DISPLAY, "QT_QPA_PLATFORM": "xcb"}
    return session.popen([os.path.join(directory, "tamsurin")], extra=extra, stderr=subprocess.PIPE)


def our_window(session):
    def find():
        for window in session.windows():
            if window.get("name") == "Tamsurin" and window.get("visible"):
                return window
        return None
    return wait_for(find, 30)


def close_window(session, window):
    session.run("swaymsg", "[con_id=%d] kill" % window["id"])


def search_and_close(session, clipboard, platform):
    """The clipboard's text at start, Alt+S, a tick changed, Alt+S and the close at once."""
    label = "natively on Wayland" if platform == "wayland" else "through XWayland"
    directory = prepare("run-" + platform)
    check(clipboard.set(CLIP), "wl-copy holds the text")
    process = start(session, directory, platform)
    window = our_window(session)
    if not check(window is not None, "the window shows " + label):
        process.kill()
        print(process.stderr.read().decode(errors="replace"))
        return
    if platform == "wayland":
        check(window.get("app_id") == "tamsurin" and window.get("shell") == "xdg_shell",
              "a Wayland window whose app id is the desktop file's name: %r" % window.get("app_id"))
    else:
        check(window.get("shell") == "xwayland" and window.get("window_properties", {}).get("class") == "tamsurin",
              "an XWayland window of class tamsurin: %r" % window.get("window_properties"))
    client = window.get("window_rect", {})
    check((client.get("width"), client.get("height")) == (694, 270), "client area 694x270 (got %r)" % client)
    time.sleep(0.5)
    session.run("grim", "/dev/stdout")  # the session is drawing: a first frame is out
    shot = session.run("grim", "-")
    if shot.returncode == 0:
        with open(os.path.join(SHOT_DIR, "wayland-%s.png" % platform), "wb") as f:
            f.write(shot.stdout)

    # wtype's Alt reaches Wayland clients, but not X clients through this XWayland (it types a
    # plain "s" there): the search by keyboard goes through the button's own keys there.
    if platform == "wayland":
        alt_s(session)
    else:
        keys(session, "-k", "Tab", "-k", "space")
    wait_for(lambda: len(recorded(RECORD)) >= 2, 15)
    lines = recorded(RECORD)
    check(lines == [GOOGLE + CLIP_QUERY, YAHOO + CLIP_QUERY],
          "%s the clipboard's text was in the box at start; a search opens it behind every ticked service: %r"
          % (label, lines))

    if platform == "wayland":
        # Tab to the button, Tab to the list (its first row), Space unticks it; then Alt+S and the
        # close straight after: the search still goes out, and the list is written back.
        keys(session, "-k", "Tab", "-k", "Tab", "-k", "space")
        session.run("sh", "-c", "wtype -s 300 -M alt -s 50 s -m alt && swaymsg '[con_id=%d] kill'" % window["id"])
        what = "Alt+S then the close at once: the search went out"
    else:
        # From the button: Tab to the list, Space unticks its first row, back round to the button.
        keys(session, "-k", "Tab", "-k", "space", "-k", "Tab", "-k", "Tab", "-k", "space")
        wait_for(lambda: len(recorded(RECORD)) >= 3, 15)
        close_window(session, window)
        what = "an unticked service is passed over"
    finish(process, "closed by the compositor " + label)
    wait_for(lambda: len(recorded(RECORD)) >= 3, 15)
    lines = recorded(RECORD)
    check(lines[2:] == [YAHOO + CLIP_QUERY], "%s: %r" % (what, lines[2:]))
    with open(os.path.join(directory, "search.lst"), "rb") as f:
        written = f.read()
    check(written == LIST.replace(MARK + b"https://www.google", MARK + b"#https://www.google"),
          "the close writes the list back with the new marker (%s): %r" % (label, written))


def typing_first(session, clipboard):
    """No clipboard at start; the user types; then a clipboard arrives: the typing stays."""
    directory = prepare("typing")
    clipboard.stop()
    session.run("wl-copy", "--clear")
    process = start(session, directory, "wayland")
    window = our_window(session)
    if not check(window is not None, "the window shows with no clipboard"):
        process.kill()
        return
    keys(session, "typed")
    clipboard.set("from the clipboard")
    time.sleep(0.5)
    alt_s(session)
    wait_for(lambda: len(recorded(RECORD)) >= 2, 15)
    time.sleep(0.3)
    lines = recorded(RECORD)
    check(lines == [GOOGLE + "typed", YAHOO + "typed"],
          "a clipboard that comes after the user typed leaves the typing alone: %r" % lines)
    close_window(session, window)
    finish(process, "closed after typing")


def started_by_key(session, clipboard):
    """The README's sway line: a key bound to the program starts it with the clipboard's text in the
    box (natively or through XWayland, as Qt chooses in the compositor's environment)."""
    directory = prepare("by-key")
    check(clipboard.set(CLIP), "wl-copy holds the text")
    program = os.path.join(directory, "tamsurin")
    bound = session.run("swaymsg", "bindsym Mod4+k exec %s" % program)
    check(bound.returncode == 0, "sway takes the binding: %r" % bound.stdout)
    keys(session, "-M", "logo", "-s", "100", "k", "-m", "logo")
    window = our_window(session)
    if not check(window is not None, "Super+K starts the program"):
        return
    # wtype's Alt reaches Wayland clients only; through XWayland the button's own keys press it.
    if window.get("shell") == "xwayland":
        keys(session, "-k", "Tab", "-k", "space")
    else:
        alt_s(session)
    wait_for(lambda: len(recorded(RECORD)) >= 2, 15)
    lines = recorded(RECORD)
    check(lines == [GOOGLE + CLIP_QUERY, YAHOO + CLIP_QUERY],
          "started by a key (%s), the clipboard's text was in the box: %r" % (window.get("shell"), lines))
    close_window(session, window)
    wait_for(lambda: not any(w.get("name") == "Tamsurin" for w in session.windows()), 15)
    session.run("swaymsg", "unbindsym Mod4+k")


def edge_strength(png, rect, scale):
    """Of the strong steps between neighbouring pixels inside rect, the share that falls between
    the two device pixels of one logical pixel (odd x). A window drawn at the output's scale has
    many there; one drawn at scale 1 and enlarged by the compositor has them only at even x (or
    smoothed away)."""
    x, y, w, h = (int(v * scale) for v in (rect["x"], rect["y"], rect["width"], rect["height"]))
    raw = subprocess.run(["convert", "png:-", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-colorspace", "gray",
                          "-depth", "8", "gray:-"], input=png, capture_output=True).stdout
    if len(raw) != w * h:
        return 0, 0
    odd = total = 0
    for row in range(h):
        line = raw[row * w:(row + 1) * w]
        for col in range(1, w):
            if abs(line[col] - line[col - 1]) > 96:
                total += 1
                odd += col % 2
    return odd, total


def sharp_at_scale_two(session, clipboard):
    """At an output scale of 2 the native window draws at 2 and is sharp; the same window through
    XWayland, enlarged by the compositor, shows what blur looks like to this measure."""
    session.run("swaymsg", "output HEADLESS-1 resolution 2560x1600 scale 2")
    check(clipboard.set("Tamsurin 東京タワー sharp"), "wl-copy holds the text")
    shares = {}
    for platform in ("wayland", "xcb"):
        directory = prepare("scale-" + platform)
        process = start(session, directory, platform)
        window = our_window(session)
        if not window:
            check(False, "the window shows at scale 2 (%s)" % platform)
            process.kill()
            continue
        time.sleep(1)
        shot = session.run("grim", "-")
        rect = dict(window["window_rect"], x=window["rect"]["x"] + window["window_rect"]["x"],
                    y=window["rect"]["y"] + window["window_rect"]["y"])
        odd, total = edge_strength(shot.stdout, rect, 2)
        shares[platform] = odd / total if total else 0
        print("scale 2, %s: %d of %d strong steps inside a logical pixel" % (platform, odd, total))
        if platform == "wayland":
            with open(os.path.join(SHOT_DIR, "wayland-scale2.png"), "wb") as f:
                f.write(shot.stdout)
        close_window(session, window)
        finish(process, "closed at scale 2 (%s)" % platform)
    check(shares.get("wayland", 0) > 0.25,
          "natively at scale 2 the window is drawn at scale 2: %.2f of its strong steps inside a logical pixel "
          "(through XWayland, enlarged: %.2f)" % (shares.get("wayland", 0), shares.get("xcb", 0)))
    session.run("swaymsg", "output HEADLESS-1 resolution 1280x800 scale 1")


def main():
    global BASE, RECORD, USER, DISPLAY, LSAN_SUPPRESSIONS
    for tool in ("sway", "swaymsg", "wl-copy", "wl-paste", "wtype", "grim", "Xwayland", "convert"):
        if not shutil.which(tool):
            print("missing tool: " + tool)
            return 1
    USER = "nobody" if os.geteuid() == 0 else None
    BASE = tempfile.mkdtemp(prefix="tamsurin-wayland-")
    os.chmod(BASE, 0o755)
    os.makedirs(SHOT_DIR, exist_ok=True)
    # The user of the session must reach the suppressions, wherever the build is.
    shutil.copy(LSAN_SUPPRESSIONS, os.path.join(BASE, "lsan.supp"))
    LSAN_SUPPRESSIONS = os.path.join(BASE, "lsan.supp")
    stub_env, RECORD = stub_browser(BASE)
    STUB_ENV.update(stub_env)
    session = Session(BASE, USER)
    clipboard = Clipboard(session)
    try:
        if not check(session.ok, "sway runs headless" + (" as " + USER if USER else "")):
            with open(os.path.join(BASE, "sway.log")) as f:
                print(f.read())
            return 1
        # sway's X display, which it hands to the programs it starts.
        probe = os.path.join(BASE, "display")
        session.run("swaymsg", "exec", "echo $DISPLAY > %s" % probe)
        DISPLAY = wait_for(lambda: os.path.exists(probe) and open(probe).read().strip(), 10)
        if not check(bool(DISPLAY), "sway offers an X display (XWayland)"):
            return 1
        search_and_close(session, clipboard, "wayland")
        search_and_close(session, clipboard, "xcb")
        typing_first(session, clipboard)
        started_by_key(session, clipboard)
        sharp_at_scale_two(session, clipboard)
    finally:
        clipboard.stop()
        session.close()
        shutil.rmtree(BASE, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
