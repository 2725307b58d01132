#!/usr/bin/env python3
"""The built Linux program end to end on a real X server of the test's own (Xvfb + openbox).

The clipboard is set with xclip, keys come from xdotool, the close request is the window manager's
(WM_DELETE_WINDOW through wmctrl, or openbox's Alt+F4), and a stub browser, made the default handler
through a private XDG setup, records every address the program hands to the desktop. In the everyday
run it takes one URL a launch (%u) and its first launch then stays, as a browser started cold does;
under load it takes many (%U). Usage: linux_e2e.py <program> <lsan suppressions> <screenshot dir>
[basic|load]: the everyday run, or the program under load (a list of 100,000 services with 500
ticked, and clipboard texts of 16 and 64 MiB).
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from e2ecommon import (CLIP, CLIP_QUERY, ENWIKI, GOOGLE, JAWIKI, MARK, YAHOO, check, clean_up, copy_program, finish,
                       recorded, start_x, stub_browser, summary, wait_for)

PROGRAM, LSAN_SUPPRESSIONS, SHOT_DIR = sys.argv[1:4]
MODE = sys.argv[4] if len(sys.argv) > 4 else "basic"

LIST = MARK + (GOOGLE + "\r\n#" + ENWIKI + "\r\n" + YAHOO + "\r\n" + JAWIKI + "\r\n").encode()


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, env=ENV, **kwargs)


def visible_windows(title="^Tamsurin$"):
    result = run("xdotool", "search", "--onlyvisible", "--name", title)
    return result.stdout.split() if result.returncode == 0 else []


def geometry(window):
    out = run("xdotool", "getwindowgeometry", window).stdout
    size = [line for line in out.splitlines() if "Geometry:" in line]
    return size[0].split()[-1] if size else ""


def numbers(text):
    return [int(n) for n in text.split("=", 1)[-1].replace(",", " ").split() if n.lstrip("-").isdigit()]


def frame_placement(window):
    """Where the window's outer frame is, and where centring it on the work area puts it."""
    left, right, top, bottom = (numbers(run("xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout) + [0] * 4)[:4]
    area = numbers(run("xprop", "-root", "_NET_WORKAREA").stdout)[:4]
    info = dict(line.strip().split(":", 1) for line in run("xwininfo", "-id", window).stdout.splitlines()
                if ":" in line)
    x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    width, height = int(info["Width"]), int(info["Height"])
    frame = (x - left, y - top, width + left + right, height + top + bottom)
    # Each half truncated on its own: work area / 2 - window / 2.
    centred = (max(area[0], area[0] + area[2] // 2 - frame[2] // 2), max(area[1], area[1] + area[3] // 2 - frame[3] // 2))
    return frame, centred


def screenshot(name):
    path = os.path.join(SHOT_DIR, name)
    run("import", "-window", "root", path)
    print("screenshot " + path, flush=True)


def key(window, *keys):
    run("xdotool", "windowactivate", "--sync", window)
    run("xdotool", "key", "--clearmodifiers", *keys)




def start_program(directory):
    env = dict(ENV, LANG="C.UTF-8",
               LSAN_OPTIONS="suppressions=" + LSAN_SUPPRESSIONS)
    program = copy_program(PROGRAM, directory)
    return subprocess.Popen([program], cwd="/", env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def search_and_close(base):
    """Clipboard text, Alt+S, edits, a tick changed, and the close that writes the list back."""
    directory = os.path.join(base, "run")
    os.mkdir(directory)
    with open(os.path.join(directory, "search.lst"), "wb") as f:
        f.write(LIST)
    set_clipboard(CLIP.encode())
    process = start_program(directory)
    windows = wait_for(visible_windows, 30)
    if not check(len(windows) == 1, "the window shows"):
        process.kill()
        return
    window = windows[0]
    check(geometry(window) == "694x270", "client area 694x270 (got %s)" % geometry(window))
    # The window manager frames and places the window after it is mapped: on a busy machine, later.
    def centred_frame():
        frame, centred = frame_placement(window)
        return frame[2] > 694 and frame[3] > 270 and frame[:2] == centred and (frame, centred)
    frame, centred = wait_for(centred_frame, 10) or frame_placement(window)
    check(frame[2] > 694 and frame[3] > 270 and frame[:2] == centred,
          "the outer frame %r is centred on the work area: at %r" % (frame, centred))
    screenshot("e2e-window.png")
    # The desktop entry by every name a desktop looks for: WM_CLASS (GNOME), _KDE_NET_WM_DESKTOP_FILE
    # (KDE Plasma), _GTK_APPLICATION_ID.
    names = run("xprop", "-id", window, "WM_CLASS", "_KDE_NET_WM_DESKTOP_FILE", "_GTK_APPLICATION_ID").stdout
    check(sorted(names.splitlines()) == ['WM_CLASS(STRING) = "tamsurin", "tamsurin"',
                                         '_GTK_APPLICATION_ID(UTF8_STRING) = "tamsurin"',
                                         '_KDE_NET_WM_DESKTOP_FILE(UTF8_STRING) = "tamsurin"'],
          "the X window names its desktop entry: %r" % names)

    key(window, "alt+s")
    lines = wait_for(lambda: len(recorded(RECORD)) >= 3 and recorded(RECORD), 15)
    check(lines == [GOOGLE + CLIP_QUERY, YAHOO + CLIP_QUERY, JAWIKI + CLIP_QUERY],
          "Alt+S opens the clipboard's text behind every ticked service, in list order: %r" % lines)

    # An empty text box disables the button: Alt+S does nothing then.
    key(window, "ctrl+a", "Delete", "alt+s")
    run("xdotool", "type", "--delay", "30", "abc")
    key(window, "Return")
    run("xdotool", "type", "--delay", "30", "def")
    key(window, "alt+s")
    lines = wait_for(lambda: len(recorded(RECORD)) >= 6 and recorded(RECORD), 15)
    time.sleep(0.5)  # room for a stray press to show up
    lines = recorded(RECORD)
    typed = "abc%0D%0Adef"
    check(lines[3:] == [GOOGLE + typed, YAHOO + typed, JAWIKI + typed],
          "typed text with Enter goes out with CR LF; the disabled button did nothing: %r" % lines[3:])

    # Tab to the button, Tab to the list (its first row), Space unticks it. Then Alt+S and Alt+F4
    # in one breath (one xdotool, no pause between): the search goes out before the program ends.
    key(window, "ctrl+Home", "Tab", "Tab", "space")
    run("xdotool", "key", "--clearmodifiers", "alt+s", "key", "--clearmodifiers", "alt+F4")
    finish(process, "closed by Alt+F4 straight after Alt+S")
    lines = wait_for(lambda: len(recorded(RECORD)) >= 8 and recorded(RECORD), 15)
    check(lines and lines[6:] == [YAHOO + typed, JAWIKI + typed],
          "Alt+S then Alt+F4 at once: the unticked service is passed over, the others open: %r"
          % (lines and lines[6:]))
    with open(os.path.join(directory, "search.lst"), "rb") as f:
        written = f.read()
    check(written == LIST.replace(MARK + b"https://www.google", MARK + b"#https://www.google"),
          "the list is written back byte for byte with the new marker: %r" % written)


def missing_list(base):
    """No list file: its message, then the end, leaving the empty list behind."""
    directory = os.path.join(base, "missing")
    os.mkdir(directory)
    process = start_program(directory)
    boxes = wait_for(visible_windows, 30)
    if not check(len(boxes) == 1 and geometry(boxes[0]) != "694x270", "a message box shows, the window not yet"):
        process.kill()
        return
    time.sleep(0.3)
    screenshot("e2e-missing-list.png")
    key(boxes[0], "Return")
    finish(process, "ended after the missing-list message")
    path = os.path.join(directory, "search.lst")
    check(os.path.isfile(path), "the list file exists now")
    if os.path.isfile(path):
        with open(path, "rb") as f:
            check(f.read() == MARK, "it holds the empty list")


def session_end_signal(base):
    """A session ending without a session manager (sway, i3, kill): SIGTERM is a close request."""
    directory = os.path.join(base, "signal")
    os.mkdir(directory)
    path = os.path.join(directory, "search.lst")
    with open(path, "wb") as f:
        f.write(LIST.replace(b"\r\n", b"\n"))  # the close writes CR LF: the bytes show the write
    process = start_program(directory)
    windows = wait_for(visible_windows, 30)
    if not check(len(windows) == 1, "the window shows"):
        process.kill()
        return
    process.send_signal(signal.SIGTERM)
    finish(process, "ended by SIGTERM")
    with open(path, "rb") as f:
        written = f.read()
    check(written == LIST, "SIGTERM wrote the list back, as a close request does: %r" % written)


def peak_memory_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def read_clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, env=ENV,
                          timeout=120).stdout


def own_clipboard(data):
    # xclip stays in the background as the selection's owner until another program takes it.
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=data, env=ENV,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


CLIPBOARD_MARKER = b"clipboard-marker"


def set_clipboard(data):
    """Makes `data` the clipboard's text, and returns once the clipboard answers with it: xclip
    takes the selection only after it has read its input and gone to the background, a while later
    on a busy machine, and a program started before would get the previous owner's text, or none.
    A small marker first, so that the wait for the new owner reads the marker over and over, never a
    previous text of megabytes."""
    own_clipboard(CLIPBOARD_MARKER)
    wait_for(lambda: read_clipboard() == CLIPBOARD_MARKER, 30, step=0.1)
    own_clipboard(data)
    got = wait_for(lambda: (text := read_clipboard()) != CLIPBOARD_MARKER and text, 60, step=0.2)
    check(got == data, "the clipboard holds the test's text (%d bytes)" % len(data))


def big_list(base):
    """100,000 services, every 200th ticked: one press opens all 500 in order, the window stays
    usable meanwhile, and the close writes the list back byte for byte."""
    directory = os.path.join(base, "big-list")
    os.mkdir(directory)
    lines = [("" if i % 200 == 0 else "#") + "https://s%d.example/search?q=" % i for i in range(100000)]
    data = MARK + ("\r\n".join(lines) + "\r\n").encode()
    with open(os.path.join(directory, "search.lst"), "wb") as f:
        f.write(data)
    set_clipboard("検索 load".encode())
    open(RECORD, "w").close()
    started = time.monotonic()
    process = start_program(directory)
    # The sanitizer build reads 100,000 lines in seconds on a quiet machine, in a minute on a busy one.
    windows = wait_for(visible_windows, 180, step=0.2)
    if not check(len(windows) == 1, "the window shows with 100,000 services (%.1f s)" % (time.monotonic() - started)):
        process.kill()
        return
    key(windows[0], "alt+s")
    # The press returns at once: the window closes while the browser is still being handed addresses.
    closed_at = time.monotonic()
    run("wmctrl", "-c", "Tamsurin")
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        pass
    # Until the program has ended (its stderr, which the handlers share, stays open longer).
    took = time.monotonic() - closed_at
    finish(process, "closed right after a press of 500 services")
    check(took < 20, "the close was not held up by the launches (%.1f s)" % took)
    expected = [lines[i] + "%E6%A4%9C%E7%B4%A2+load" for i in range(0, 100000, 200)]
    got = wait_for(lambda: len(recorded(RECORD)) >= 500 and recorded(RECORD), 120, step=0.2)
    check(got == expected, "all 500 addresses arrive, in list order (%d arrived)" % len(got or []))
    with open(os.path.join(directory, "search.lst"), "rb") as f:
        check(f.read() == data, "the list of 100,000 is written back byte for byte")


def big_clipboard(base):
    """Clipboard texts of 16 and 64 MiB: both arrive whole, and memory grows with the text and no
    faster."""
    directory = os.path.join(base, "big-clipboard")
    os.mkdir(directory)
    with open(os.path.join(directory, "search.lst"), "wb") as f:
        f.write(MARK + b"#https://a.example/?q=\r\n")

    def window_with(text, what):
        """The program started with `text` on the clipboard, its peak memory once the window shows,
        and its close; None when the window did not show."""
        set_clipboard(text)
        started = time.monotonic()
        process = start_program(directory)
        windows = wait_for(visible_windows, 180, step=0.2)
        seconds = time.monotonic() - started
        if not check(len(windows) == 1, "the window shows with %s on the clipboard (%.1f s)" % (what, seconds)):
            process.kill()
            return None
        peak = peak_memory_kib(process.pid)
        print("%s: visible after %.1f s, peak memory %d MiB" % (what, seconds, peak >> 10))
        # Typing stays quick with megabytes in the box: the program answers the close at once after.
        key(windows[0], "ctrl+End", "x", "BackSpace")
        run("wmctrl", "-c", "Tamsurin")
        finish(process, "closed with %s in the box" % what)
        return peak

    # The program's own memory with a short text, which the big texts' peaks are measured against.
    baseline = window_with(b"short", "a short text")
    if baseline is None:
        return
    line = "東京 the quick brown fox, 検索 jumps over 2026!\n".encode()
    growths = {}
    for mebibytes in (16, 64):
        text = line * ((mebibytes << 20) // len(line) + 1)
        # The text is in the box once the program holds at least its bytes. Qt's X clipboard gives
        # up on an owner that sends nothing for 5 s (it then reads no text): on a machine too busy
        # for xclip to answer in time, the program starts again, at most three times in all.
        for attempt in range(3):
            peak = window_with(text, "%d MiB" % mebibytes)
            if peak is None:
                return
            growths[mebibytes] = peak - baseline
            if growths[mebibytes] >= mebibytes << 10:
                break
            print("the %d MiB text did not reach the box (Qt's clipboard gave up on xclip); again" % mebibytes)
        check(growths[mebibytes] >= mebibytes << 10, "the %d MiB text reached the box: it holds %d MiB more than with a "
              "short text" % (mebibytes, growths[mebibytes] >> 10))
    growth = growths[64] / growths[16] if growths.get(16) else 0
    check(2 < growth < 6, "memory grows no faster than the text: 64 MiB's growth / 16 MiB's = %.2f" % growth)


def main():
    global ENV, RECORD
    for tool in ("Xvfb", "openbox", "xdotool", "xclip", "wmctrl", "import", "xprop", "xwininfo"):
        if not shutil.which(tool):
            print("missing tool: " + tool)
            return 1
    base = tempfile.mkdtemp(prefix="tamsurin-e2e-")
    ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER")}
    ENV.pop("QT_QPA_PLATFORM", None)
    os.makedirs(SHOT_DIR, exist_ok=True)
    children = []
    try:
        trouble = start_x(ENV, children)
        if trouble:
            print(trouble)
            return 1

        stub_env, RECORD = stub_browser(base, takes="many" if MODE == "load" else "one", stays_first=MODE != "load")
        ENV.update(stub_env)

        if MODE == "load":
            big_list(base)
            big_clipboard(base)
        else:
            search_and_close(base)
            missing_list(base)
            session_end_signal(base)
    finally:
        clean_up(children, base)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
