#!/usr/bin/env python3
"""Presses the enabled push buttons with the given names, in turn, in the accessible tree of
the program with the given process id, as assistive technology does; a name written
"text:WORDS" instead waits for a text holding WORDS to show, and "tab:NAME" selects the tab
NAME. Waits up to 30 seconds for each.
Exit status 0 once all were found."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_control(node, role, name, depth=0):
    if node is None or depth > 60:
        return None
    try:
        if (node.get_role() == role and node.get_name() == name
                and node.get_state_set().contains(Atspi.StateType.ENABLED)):
            return node
        for i in range(node.get_child_count()):
            found = find_control(node.get_child_at_index(i), role, name, depth + 1)
            if found:
                return found
    except gi.repository.GLib.Error:
        return None
    return None


def find_text(node, words, depth=0):
    if node is None or depth > 60:
        return False
    try:
        if "Text" in node.get_interfaces() and words in Atspi.Text.get_text(node, 0, -1):
            return True
        return any(find_text(node.get_child_at_index(i), words, depth + 1) for i in range(node.get_child_count()))
    except gi.repository.GLib.Error:
        return False


def program(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            yield app


def found(app, item):
    if item.startswith("text:"):
        return find_text(app, item[5:])
    if item.startswith("tab:"):
        control = find_control(app, Atspi.Role.PAGE_TAB, item[4:])
    else:
        control = find_control(app, Atspi.Role.PUSH_BUTTON, item)
    return bool(control) and Atspi.Action.do_action(control, 0)


def press(pid, item):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if any(found(app, item) for app in program(pid)):
            return True
        time.sleep(0.2)
    return False


def main():
    pid = int(sys.argv[1])
    for name in sys.argv[2:]:
        if not press(pid, name):
            print(f"not found: {name!r}", file=sys.stderr)
            return 1
    return 0


sys.exit(main())
