"""What the end-to-end scripts of the Linux program share: the services of their lists, the
clipboard's text with the query it must give, and the way they check and wait."""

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
