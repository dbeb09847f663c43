#!/usr/bin/python3
# An independent reading of one application's accessibility tree through pyatspi, for the
# end-to-end tests to compare the tool's answers with. Prints one JSON line:
#   windows: the application's top-level windows (role, name, active)
#   cells:   names of the table cells and column headers on screen in the active window
#   text:    the whole text of the focused element, where it has one
import json
import sys

import pyatspi


def intersects(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    app = next((a for a in desktop if a is not None and a.get_process_id() == pid), None)
    if app is None:
        print(json.dumps({"error": "no application with pid %d" % pid}))
        return
    windows = []
    active = None
    for w in app:
        if w is None:
            continue
        is_active = w.getState().contains(pyatspi.STATE_ACTIVE)
        windows.append({"role": w.getRoleName(), "name": w.name, "active": is_active})
        if is_active:
            active = w
    cells = []
    if active is not None:
        frame = tuple(active.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
        stack = [active]
        while stack:
            node = stack.pop()
            role = node.getRoleName()
            if role in ("table cell", "table column header"):
                box = tuple(node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
                if box[2] >= 2 and box[3] >= 2 and intersects(box, frame):
                    cells.append(node.name)
                continue
            stack.extend(c for c in node if c is not None)
    text = None
    stack = [active] if active is not None else []
    while stack and text is None:
        node = stack.pop()
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            try:
                t = node.queryText()
                text = t.getText(0, t.characterCount)
            except NotImplementedError:
                pass
            break
        stack.extend(c for c in node if c is not None)
    print(json.dumps({"windows": windows, "cells": sorted(cells), "text": text}))


main()
