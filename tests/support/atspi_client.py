#!/usr/bin/python3
"""Looks at a process's windows through AT-SPI, as a screen reader does.

  atspi_client.py PID controls        prints one JSON list: every control in the process's
                                      showing windows, as {"role", "name", "labels", "path"};
                                      labels are the texts of the labels it is labelled by
  atspi_client.py PID tabs            prints one JSON object: the page-tab list's role and
                                      its tabs as {"name", "description", "states", "extents"}
  atspi_client.py PID list NAME       prints one JSON list: the rows of the list named NAME, as
                                      {"role", "name", "states"}
  atspi_client.py PID listen EVENT... prints {"ready": true}, then each EVENT of the process as
                                      a JSON line {"type", "role", "name", "detail1"}, until
                                      standard input ends
"""
import json
import sys
import time

import pyatspi
from gi.repository import GLib

# The roles of the controls a user works with; each needs a name to be told apart.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_LIST,
    pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_SLIDER, pyatspi.ROLE_LINK,
}


def applications(pid):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        apps = []
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    apps.append(app)
            except Exception:
                pass
        if apps:
            return apps
        time.sleep(0.1)
    raise SystemExit("process %d has no window on the accessibility bus" % pid)


def label(acc):
    return "%s '%s'" % (acc.getRoleName(), acc.name or "")


def labels(acc):
    # A combo box's name is its value; a reader says the label it is labelled by before it.
    texts = []
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                texts.append(relation.getTarget(i).name or "")
    return texts


def controls(pid):
    found = []

    def walk(acc, path, depth):
        if acc is None or depth > 40:
            return
        states = acc.getState()
        if not states.contains(pyatspi.STATE_SHOWING):
            return
        here = path + [label(acc)]
        # A control only the pointer reaches is still read out, and anything the keyboard
        # reaches is read when it gets there.
        if acc.getRole() in CONTROL_ROLES or states.contains(pyatspi.STATE_FOCUSABLE):
            found.append({"role": acc.getRoleName(), "name": acc.name or "",
                          "labels": labels(acc), "path": " / ".join(here)})
        # A list's rows are read through the list; its own name is what tells it apart.
        if acc.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE):
            return
        for child in acc:
            walk(child, here, depth + 1)

    for app in applications(pid):
        for window in app:
            walk(window, [], 0)
    print(json.dumps(found))


def find(pid, role, name=None):
    def walk(acc, depth):
        if acc is None or depth > 40:
            return None
        if acc.getRole() == role and (name is None or acc.name == name):
            return acc
        for child in acc:
            hit = walk(child, depth + 1)
            if hit is not None:
                return hit
        return None

    for app in applications(pid):
        hit = walk(app, 0)
        if hit is not None:
            return hit
    raise SystemExit("no %s in process %d" % (pyatspi.Role(role).value_nick, pid))


def tabs(pid):
    strip = find(pid, pyatspi.ROLE_PAGE_TAB_LIST)
    found = []
    for tab in strip:
        extents = tab.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        found.append({"role": tab.getRoleName(), "name": tab.name,
                      "description": tab.description,
                      "states": states(tab),
                      "extents": [extents.x, extents.y, extents.width, extents.height]})
    print(json.dumps({"role": strip.getRoleName(), "name": strip.name, "tabs": found}))


def states(acc):
    return sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())


def rows(pid, name):
    found = []
    for row in find(pid, pyatspi.ROLE_LIST, name):
        found.append({"role": row.getRoleName(), "name": row.name, "states": states(row)})
    print(json.dumps(found))


def listen(pid, names):
    def on_event(event):
        try:
            if event.host_application.get_process_id() != pid:
                return
            source = event.source
            # Sorted and compact, as the test writes the events it expects.
            print(json.dumps({"type": event.type, "role": source.getRoleName(),
                              "name": source.name, "detail1": event.detail1},
                             sort_keys=True, separators=(",", ":"), ensure_ascii=False),
                  flush=True)
        except Exception as error:
            print("listener: %s" % error, file=sys.stderr, flush=True)

    for name in names:
        pyatspi.Registry.registerEventListener(on_event, name)

    def on_input(source, condition):
        if not sys.stdin.readline():
            pyatspi.Registry.stop()
            return False
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    GLib.idle_add(lambda: print(json.dumps({"ready": True}), flush=True) and False)
    pyatspi.Registry.start()


if __name__ == "__main__":
    pid = int(sys.argv[1])
    if sys.argv[2] == "controls":
        controls(pid)
    elif sys.argv[2] == "tabs":
        tabs(pid)
    elif sys.argv[2] == "list":
        rows(pid, sys.argv[3])
    else:
        listen(pid, sys.argv[3:])
