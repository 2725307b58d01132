"""What the end-to-end scripts of the Linux program share: the services of their lists, the
clipboard's text with the query it must give, the way they check and wait, and the X server, bus and
child processes they start and end. The launch bench takes the same from here."""

import os
import shutil
import subprocess
import time

GOOGLE = "https://www.google.com/search?q="
ENWIKI = "https://en.wikipedia.org/w/index.php?search="
YAHOO = "https://search.yahoo.co.jp/search?p="
JAWIKI = "https://ja.wikipedia.org/w/index.php?search="
MARK = b"\xef\xbb\xbf"
# The clipboard's text: Japanese, a blank, and a bare LF as Linux programs copy it.
CLIP = "東京タワー 高さ\n333m"
CLIP_QUERY = "%E6%9D%B1%E4%BA%AC%E3%82%BF%E3%83%AF%E3%83%BC+%E9%AB%98%E3%81%95%0A333m"

# Every check that failed, in order; a script exits non-zero when this is not empty.
failures = []


def copy_program(program, directory):
    """Copies the program and its launcher into `directory`, where the window finds the launcher
    beside itself. The launcher is beside the program in a build folder and in the tarball, and in
    ../libexec/tamsurin/ from the program's bin folder where CMake installed it."""
    shutil.copy2(program, os.path.join(directory, "tamsurin"))
    here = os.path.dirname(os.path.abspath(program))
    for launcher in (os.path.join(here, "tamsurin-launcher"),
                     os.path.join(here, "..", "libexec", "tamsurin", "tamsurin-launcher")):
        if os.path.exists(launcher):
            shutil.copy2(launcher, directory)
            return os.path.join(directory, "tamsurin")
    raise SystemExit("no tamsurin-launcher beside %s nor in its ../libexec/tamsurin" % program)


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(predicate, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


# The count of failed checks, and the exit code it makes.
def summary():
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


# The shell scripts' X server and window manager (scripts/lib/display.sh).
DISPLAY_LIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib", "display.sh")


def start_x(env, children):
    """Xvfb and openbox on a display of their own, started as every test script starts them
    (scripts/lib/display.sh), by a shell that stays as a child of this harness: stopped, it stops
    both. Sets env's DISPLAY and adds that shell to `children`. Returns what did not start, or None
    once the window manager answers."""
    shell = subprocess.Popen(["bash", "-c", 'source "$0"; trap "stop_display; wait; exit 0" TERM; '
                              'start_display || exit 1; echo "$DISPLAY"; wait', DISPLAY_LIB],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    children.append(shell)
    display = shell.stdout.readline().strip()
    if not display:
        return "the X server or its window manager did not start"
    env["DISPLAY"] = display
    return None


def start_session_bus(env, children):
    """A D-Bus session bus, as a desktop gives; sets env's DBUS_SESSION_BUS_ADDRESS."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    children.append(bus)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()


# Asks a process to end, and ends it when it has not within 10 s.
def stop(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()


# Stops what a script started, the last started first, and removes its folder.
def clean_up(children, base):
    for child in reversed(children):
        stop(child)
    shutil.rmtree(base, ignore_errors=True)


# The addresses that the stub browser recorded, one per line; none while it has recorded nothing.
def recorded(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


# Waits for the program to end (ending it after 30 s) and checks that it ended with code 0; its
# error output is shown when it did not.
def finish(process, what):
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    err = process.stderr.read().decode(errors="replace")
    if not check(process.returncode == 0, what + ": exit code 0 (got %s)" % process.returncode):
        print(err)


# Debian's chromium as a test runs it: as root only without the sandbox, and reaching out to no
# network, asking nothing on a first run.
CHROMIUM_FLAGS = ("--no-sandbox --no-first-run --disable-background-networking --disable-component-update "
                  "--disable-sync --disable-quic --disable-gpu --password-store=basic --disable-features=Translate")
# A new Firefox profile that asks nothing, shows no first-run pages and sends nothing.
FIREFOX_PREFS = [("browser.shell.checkDefaultBrowser", "false"), ("browser.aboutwelcome.enabled", "false"),
                 ("browser.startup.homepage_override.mstone", '"ignore"'), ("app.update.enabled", "false"),
                 ("datareporting.policy.dataSubmissionEnabled", "false"), ("browser.tabs.warnOnClose", "false"),
                 ("toolkit.telemetry.reportingpolicy.firstRun", "false")]


def write_firefox_prefs(profile, extra=()):
    with open(os.path.join(profile, "user.js"), "w") as f:
        f.write("".join('user_pref("%s", %s);\n' % p for p in list(extra) + FIREFOX_PREFS))


# Makes a browser the default handler for http and https (see the script).
DEFAULT_BROWSER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib",
                               "default-browser.sh")


def install_default_browser(folder, *options):
    """Runs the installer on `folder` with `options`; returns the environment that selects what it
    made the default, and only it."""
    printed = subprocess.run([DEFAULT_BROWSER, folder] + list(options), check=True, stdout=subprocess.PIPE)
    return dict(line.split("=", 1) for line in printed.stdout.decode().splitlines())


def make_default_browser(folder, name, exec_line):
    """A desktop entry `name`.desktop running `exec_line`, made the default handler for http and
    https through a private XDG setup under `folder`, as a desktop's mimeapps.list does; returns the
    environment that selects it, and only it: the machine's own browsers and settings stay out."""
    return install_default_browser(folder, "--entry", name, exec_line)


def processes_naming(text):
    """The processes whose command line holds `text`: what the program's launcher started belongs to
    init, and is found by a folder of the script's own on its command line."""
    pids = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if text.encode() in f.read():
                        pids.append(int(pid))
            except OSError:
                pass
    return pids


def stub_browser(base, takes="many", stays_first=False):
    """The stub browser of scripts/lib/stub-browser.sh made the default handler for http and https
    through a private XDG setup under `base`; returns the environment that selects it and the file
    it appends each address it is handed to, one a line. Its desktop entry takes many URLs (%U) or
    one (%u); with `stays_first`, the first launch then stays in the foreground until the file
    "alive" beside that record is removed (at most a minute), as a browser started cold does."""
    state = os.path.join(base, "stub")
    env = install_default_browser(state, "--field", "%U" if takes == "many" else "%u",
                                  *(["--cold", "stays"] if stays_first else []))
    os.chmod(base, 0o755)
    return env, os.path.join(state, "opened.txt")
