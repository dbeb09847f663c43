#!/usr/bin/python3
# An AT-SPI client independent of tevra-input (pyatspi, as screen readers use it), for the
# keyboard and screen reader test: prints what it reads of the running application.
#   atspi_probe.py focused APP            role:name of each focused, showing element
#   atspi_probe.py press APP NAME          runs the "Press" action of the element named NAME
#   atspi_probe.py settext APP NAME TEXT   puts TEXT into NAME through its editable-text interface
#   atspi_probe.py text APP ROLE PREFIX    the Text interface of the first element of ROLE whose
#                                          name starts with PREFIX, then its description
import sys

import pyatspi


def application(name):
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == name:
            return a
    return None


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for c in children:
        yield from walk(c, depth + 1)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def main():
    cmd, app = sys.argv[1], application(sys.argv[2])
    if app is None:
        print("no application")
        return 2
    if cmd == "focused":
        for n in walk(app):
            try:
                if n.getState().contains(pyatspi.STATE_FOCUSED) and showing(n):
                    print(f"{n.getRoleName()}:{n.name}")
            except Exception:
                pass
        return 0
    if cmd in ("press", "settext"):
        for n in walk(app):
            try:
                if n.name != sys.argv[3]:
                    continue
                if cmd == "settext":
                    ok = n.queryEditableText().setTextContents(sys.argv[4])
                    print("set" if ok else "refused")
                    return 0 if ok else 1
                a = n.queryAction()
                for i in range(a.nActions):
                    if a.getName(i) == "Press":
                        a.doAction(i)
                        print("pressed")
                        return 0
            except Exception:
                pass
        print("not found")
        return 1
    if cmd == "text":
        role, prefix = sys.argv[3], sys.argv[4]
        for n in walk(app):
            try:
                if n.getRoleName() == role and n.name.startswith(prefix):
                    t = n.queryText()
                    print(t.getText(0, t.characterCount))
                    print(n.description)
                    return 0
            except Exception:
                pass
        print("not found")
        return 1
    return 2


sys.exit(main())
