#!/usr/bin/env python3
"""What a screen reader meets in the built Linux program, read through AT-SPI as Orca reads it.

The test starts its own X server (Xvfb + openbox), a D-Bus session bus and the accessibility bus
beside it (at-spi-bus-launcher, which starts the registry), then the program with Qt's AT-SPI bridge
forced on. It walks the program's accessible tree with pyatspi: the names, roles and states of the
text box, the list, its rows and the button; a row's action ticks and unticks it, and the close
writes that tick into the list file. Usage: accessibility_e2e.py <program> <lsan suppressions>.
"""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

# pyatspi comes with the system's Python (python3-pyatspi), which may not be the first on PATH.
if importlib.util.find_spec("pyatspi") is None and os.path.exists("/usr/bin/python3") \
        and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
    os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)

from e2ecommon import ENWIKI, GOOGLE, MARK, YAHOO, check, clean_up, finish, start_x, summary, wait_for  # noqa: E402

PROGRAM, LSAN_SUPPRESSIONS = sys.argv[1:3]
LIST = MARK + (GOOGLE + "\r\n#" + ENWIKI + "\r\n" + YAHOO + "\r\n").encode()
SESSION_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_buses(base, env, children):
    """A session bus of the test's own (no service activation), and the accessibility bus on it."""
    config = os.path.join(base, "session.conf")
    with open(config, "w") as f:
        f.write(SESSION_CONFIG % base)
    read_end, write_end = os.pipe()
    children.append(subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                                      "--print-address=%d" % write_end], pass_fds=(write_end,), env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        address = pipe.readline().strip()
    if not address:
        return False
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    children.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def bus_up():
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                 "org.a11y.Bus.GetAddress"], env=env, capture_output=True, text=True)
        return result.returncode == 0 and "unix:" in result.stdout
    return bool(wait_for(bus_up, 20))


def walk(node, depth=0):
    """Every accessible below node, depth first, in child order."""
    yield node
    if depth > 12:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def main():
    for tool in ("Xvfb", "openbox", "wmctrl", "xclip", "dbus-daemon", "dbus-send", "/usr/libexec/at-spi-bus-launcher"):
        if not shutil.which(tool):
            print("missing tool: " + tool)
            return 1
    base = tempfile.mkdtemp(prefix="tamsurin-a11y-")
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS",
                        "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM")}
    env["XDG_RUNTIME_DIR"] = os.path.join(base, "runtime")
    os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
    children = []
    process = None
    try:
        if not check(start_x(env, children) is None, "an X server with a window manager"):
            return 1
        if not check(start_buses(base, env, children), "a session bus with the accessibility bus on it"):
            return 1
        # pyatspi finds the accessibility bus through the session bus of this environment.
        os.environ.update(env)
        import pyatspi

        directory = os.path.join(base, "run")
        os.mkdir(directory)
        with open(os.path.join(directory, "search.lst"), "wb") as f:
            f.write(LIST)
        program = os.path.join(directory, "tamsurin")
        shutil.copy2(PROGRAM, program)
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="東京".encode(), env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        process = subprocess.Popen([program], cwd="/", stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=dict(env, LANG="C.UTF-8", QT_QPA_PLATFORM="xcb",
                                            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                                            LSAN_OPTIONS="suppressions=" + LSAN_SUPPRESSIONS))

        def our_frame():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is None:
                    continue
                for j in range(app.childCount):
                    frame = app.getChildAtIndex(j)
                    if frame is not None and frame.name == "Tamsurin" and frame.getRoleName() == "frame":
                        return frame
            return None
        frame = wait_for(our_frame, 60, step=0.2)
        if not check(frame is not None, "the window is on the accessibility bus: frame 'Tamsurin'"):
            return 1
        # The clipboard's text in the box: the window is fully shown.
        wait_for(lambda: any(n.getRoleName() == "text" and n.queryText().getText(0, -1) == "東京"
                             for n in walk(frame)), 20)
        nodes = list(walk(frame))

        def find(role, name):
            found = [n for n in nodes if n.getRoleName() == role and n.name == name]
            return found[0] if len(found) == 1 else None

        def states(node):
            held = node.getState()
            return {s for s in ("checked", "checkable", "focusable", "selectable", "enabled", "showing", "editable",
                                "focused") if held.contains(getattr(pyatspi, "STATE_" + s.upper()))}

        def actions(node):
            try:
                action = node.queryAction()
            except NotImplementedError:
                return []
            return [action.getName(i) for i in range(action.nActions)]

        text_box = find("text", "検索語")
        service_list = find("list", "サーチエンジンリスト")
        button = find("push button", "検索(S)")
        rows = [service_list.getChildAtIndex(i) for i in range(service_list.childCount)] if service_list else []
        # (what, the node, its states that must be there, that must not, its actions)
        table = [
            ("text box: text '検索語'", text_box, {"editable", "focusable", "enabled"}, set(), None),
            ("list: list 'サーチエンジンリスト'", service_list, {"focusable", "enabled"}, set(), None),
            ("button: push button '検索(S)'", button, {"enabled", "focusable"}, set(), ["Press", "SetFocus"]),
        ]
        expected_rows = [(GOOGLE, True), (ENWIKI, False), (YAHOO, True)]
        check(len(rows) == len(expected_rows), "the list's children are its %d rows (got %d)"
              % (len(expected_rows), len(rows)))
        for (name, ticked), row in zip(expected_rows, rows):
            seen = "%s %r" % (row.getRoleName(), row.name) if row is not None else "nothing"
            table.append(("row: check box %r, %s (got %s)" % (name, "ticked" if ticked else "unticked", seen),
                          row if row is not None and row.getRoleName() == "check box" and row.name == name else None,
                          {"enabled", "focusable", "selectable", "showing"} | ({"checked"} if ticked else set()),
                          set() if ticked else {"checked"}, ["Toggle"]))
        for what, node, present, absent, wanted_actions in table:
            if not check(node is not None, what + ": found"):
                continue
            held = states(node)
            check(present <= held and not (absent & held),
                  "%s: states %s (must hold %s, not %s)" % (what, sorted(held), sorted(present), sorted(absent)))
            if wanted_actions is not None:
                got = actions(node)
                check(got[:len(wanted_actions)] == wanted_actions if what.startswith("button") else got == wanted_actions,
                      "%s: actions %r" % (what, got))

        # The action ticks and unticks; assistive technology is told of each change.
        if len(rows) == 3 and all(rows):
            heard = []
            listener = lambda event: heard.append((event.source.name, event.detail1))  # noqa: E731
            pyatspi.Registry.registerEventListener(listener, "object:state-changed:checked")
            rows[1].queryAction().doAction(0)   # English Wikipedia: ticked now
            rows[0].queryAction().doAction(0)   # Google: unticked now
            check(wait_for(lambda: "checked" in states(rows[1]) and "checked" not in states(rows[0]), 10),
                  "Toggle ticks an unticked row and unticks a ticked one")
            # The events come through the GLib main loop that pyatspi runs on.
            from gi.repository import GLib
            context = GLib.MainContext.default()

            def pump():
                while context.iteration(False):
                    pass
                return (ENWIKI, 1) in heard and (GOOGLE, 0) in heard
            check(wait_for(pump, 10), "each change is announced (object:state-changed:checked): %r" % heard)
            pyatspi.Registry.deregisterEventListener(listener, "object:state-changed:checked")

        # The close writes the ticks the action set.
        subprocess.run(["wmctrl", "-c", "Tamsurin"], env=env, capture_output=True)
        finish(process, "closed by the window manager")
        process = None
        with open(os.path.join(directory, "search.lst"), "rb") as f:
            written = f.read()
        check(written == MARK + ("#" + GOOGLE + "\r\n" + ENWIKI + "\r\n" + YAHOO + "\r\n").encode(),
              "the close writes the ticks that the action set: %r" % written)
    finally:
        if process is not None:
            process.kill()
            process.wait()
        clean_up(children, base)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
