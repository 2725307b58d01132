"""Firefox's session file (sessionstore-backups/recovery.jsonlz4): "mozLz40\\0", the size, then one
LZ4 block holding the session as JSON."""

import json


def lz4_block(src):
    out = bytearray()
    i = 0

    def length(n):
        # A nibble of 15 goes on in the bytes after it, up to and with the first below 255.
        nonlocal i
        if n == 15:
            while True:
                b = src[i]
                i += 1
                n += b
                if b != 255:
                    break
        return n

    while i < len(src):
        token = src[i]
        i += 1
        n = length(token >> 4)
        out += src[i:i + n]
        i += n
        if i >= len(src):
            break
        offset = src[i] | src[i + 1] << 8
        i += 2
        m = length(token & 15) + 4
        start = len(out) - offset
        for k in range(m):  # the match may overlap what it writes
            out.append(out[start + k])
    return bytes(out)


def read_session(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"mozLz40\0":
        raise ValueError("not a session file")
    return json.loads(lz4_block(data[12:]))


def session_tabs(path):
    """The address each tab shows, window by window, in tab-strip order; [] while there is no file."""
    try:
        session = read_session(path)
    except (OSError, ValueError, IndexError):
        return []
    urls = []
    for window in session.get("windows", []):
        for tab in window.get("tabs", []):
            entries = tab.get("entries", [])
            if entries:
                urls.append(entries[min(tab.get("index", len(entries)), len(entries)) - 1].get("url"))
            else:
                urls.append(tab.get("userTypedValue"))
    return urls
