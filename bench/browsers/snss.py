"""Chromium's saved session (the profile's Sessions/Session_* files, "SNSS"): the address each tab
shows, in tab-strip order, window by window.

The file is "SNSS", a 32-bit version, then commands, each a 16-bit size (the id byte included), an
8-bit id and its payload. Two commands say what is needed here: where a tab stands in its window's
strip (a plain pair of 32-bit tab id and index) and a tab's navigation (a pickle: 32-bit payload
size, tab id, navigation index, then the address as a 32-bit length and its bytes). Later commands
override earlier ones, as Chromium replays them."""

import glob
import os
import struct

SET_TAB_WINDOW = 0
SET_TAB_INDEX_IN_WINDOW = 2
UPDATE_TAB_NAVIGATION = 6
SET_SELECTED_NAVIGATION_INDEX = 7
TAB_CLOSED = 16


def commands(data):
    if data[:4] != b"SNSS":
        raise ValueError("not a session file")
    i = 8
    while i + 3 <= len(data):
        (size,) = struct.unpack_from("<H", data, i)
        if size == 0 or i + 2 + size > len(data):
            break  # a command cut off by a write still under way
        yield data[i + 2], data[i + 3:i + 2 + size]
        i += 2 + size


def tabs_of(data):
    """[(window, index, address)] sorted as the tab strips show them."""
    window, index, navigations, selected, closed = {}, {}, {}, {}, set()
    for command, payload in commands(data):
        if command == SET_TAB_WINDOW and len(payload) >= 8:
            w, tab = struct.unpack_from("<ii", payload)
            window[tab] = w
        elif command == SET_TAB_INDEX_IN_WINDOW and len(payload) >= 8:
            tab, position = struct.unpack_from("<ii", payload)
            index[tab] = position
        elif command == UPDATE_TAB_NAVIGATION and len(payload) >= 16:
            tab, navigation, length = struct.unpack_from("<iii", payload, 4)
            navigations.setdefault(tab, {})[navigation] = payload[16:16 + length].decode(errors="replace")
        elif command == SET_SELECTED_NAVIGATION_INDEX and len(payload) >= 8:
            tab, navigation = struct.unpack_from("<ii", payload)
            selected[tab] = navigation
        elif command == TAB_CLOSED and len(payload) >= 4:
            closed.add(struct.unpack_from("<i", payload)[0])
    shown = []
    for tab, addresses in navigations.items():
        if tab in closed:
            continue
        address = addresses.get(selected.get(tab, max(addresses)), addresses[max(addresses)])
        shown.append((window.get(tab, 0), index.get(tab, 0), address))
    return sorted(shown)


def session_tabs(profile):
    """The addresses of the tabs of the newest session file under the profile, in strip order; []
    while there is none."""
    files = glob.glob(os.path.join(profile, "Sessions", "Session_*")) + glob.glob(
        os.path.join(profile, "Default", "Sessions", "Session_*"))
    if not files:
        return []
    try:
        with open(max(files, key=os.path.getmtime), "rb") as f:
            return [address for _, _, address in tabs_of(f.read())]
    except (OSError, ValueError, struct.error):
        return []
