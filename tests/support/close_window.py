#!/usr/bin/env python3
"""Waits for the top-level X window with the given title of the process whose id is written in the given
file (tests share one X server, so the title alone could name another test's window), prints what it shows
and asks it to close.

Prints "CLASS <instance> <class>", "ICON <w>x<h>" (when it has one) and "SIZE <w>x<h>", then sends WM_DELETE_WINDOW as a window manager would,
again each 0.2 s while the window stays (a close sent in the first moments after mapping was seen to be lost),
and prints "SENDS <n>" once the window is gone.
"""
import sys
import time

from Xlib import X, Xatom, display, protocol

title = sys.argv[1]
pid_file = sys.argv[2]
d = display.Display()
root = d.screen().root
NET_WM_NAME = d.intern_atom("_NET_WM_NAME")
UTF8 = d.intern_atom("UTF8_STRING")
WM_PROTOCOLS = d.intern_atom("WM_PROTOCOLS")
WM_DELETE_WINDOW = d.intern_atom("WM_DELETE_WINDOW")
NET_WM_PID = d.intern_atom("_NET_WM_PID")


def read_pid():
    try:
        with open(pid_file, encoding="ascii") as f:
            text = f.read().strip()
        return int(text) if text else None
    except (OSError, ValueError):
        return None


pid = read_pid()
while pid is None:
    time.sleep(0.05)
    pid = read_pid()


def named(window):
    owner = window.get_full_property(NET_WM_PID, Xatom.CARDINAL)
    if owner is None or owner.value[0] != pid:
        return False
    prop = window.get_full_property(NET_WM_NAME, UTF8)
    if prop is not None:
        return prop.value.decode("utf-8", "replace") == title
    return window.get_wm_name() == title


def find():
    for window in root.query_tree().children:
        try:
            attrs = window.get_attributes()
            if attrs.map_state == X.IsViewable and named(window):
                return window
        except Exception:
            pass
    return None


window = find()
while window is None:
    time.sleep(0.05)  # polling the X tree; the test's own limit bounds the wait
    window = find()

wm_class = window.get_wm_class() or ("", "")
icon = window.get_full_property(d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
if icon is not None and len(icon.value) >= 2:
    print(f"ICON {icon.value[0]}x{icon.value[1]}")
geometry = window.get_geometry()
print(f"CLASS {wm_class[0]} {wm_class[1]}")
print(f"SIZE {geometry.width}x{geometry.height}", flush=True)
event = protocol.event.ClientMessage(window=window, client_type=WM_PROTOCOLS,
                                     data=(32, [WM_DELETE_WINDOW, X.CurrentTime, 0, 0, 0]))
sends = 0
while find() is not None:
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()
    sends += 1
    time.sleep(0.2)
print(f"SENDS {sends}", flush=True)
d.close()
