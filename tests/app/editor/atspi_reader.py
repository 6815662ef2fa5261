#!/usr/bin/python3
"""Reads a process's editor through AT-SPI, as a screen reader does.

  atspi_reader.py PID read QUERIES   prints one JSON object: the text, the caret and the answers
                                     to QUERIES, a JSON list of [offset or "caret", boundary, kind]
                                     (boundary: char, word, sentence, line; kind: at, before, after)
                                     or of ["extents", offset], ["point", x, y], ["text", a, b],
                                     ["selection"], ["set-caret", offset] (screen coordinates)
  atspi_reader.py PID listen         prints {"ready": true}, then each text-changed and caret
                                     event of the process as a JSON line, until standard input ends
  atspi_reader.py PID time-line N    prints the milliseconds of each of N readings of the line at
                                     the caret (getTextAtOffset, line boundary) as a JSON list
"""
import json
import sys
import time

import pyatspi
from gi.repository import GLib

BOUNDARIES = {
    "char": pyatspi.TEXT_BOUNDARY_CHAR,
    "word": pyatspi.TEXT_BOUNDARY_WORD_START,
    "sentence": pyatspi.TEXT_BOUNDARY_SENTENCE_START,
    "line": pyatspi.TEXT_BOUNDARY_LINE_START,
}


def find_editor(pid):
    def walk(acc, depth=0):
        if acc is None or depth > 30:
            return None
        if "EditableText" in pyatspi.listInterfaces(acc):
            return acc
        for child in acc:
            found = walk(child, depth + 1)
            if found is not None:
                return found
        return None

    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    found = walk(app)
                    if found is not None:
                        return found
            except Exception:
                pass
        time.sleep(0.1)
    raise SystemExit("no editor of process %d on the accessibility bus" % pid)


def read(pid, queries):
    text = find_editor(pid).queryText()
    caret = text.caretOffset
    answers = []
    calls = {
        "extents": lambda offset: dict(zip("xywh", text.getCharacterExtents(
            offset, pyatspi.DESKTOP_COORDS))),
        "point": lambda x, y: {"offset": text.getOffsetAtPoint(x, y, pyatspi.DESKTOP_COORDS)},
        "text": lambda a, b: {"text": text.getText(a, b)},
        "selection": lambda: dict(zip(("start", "end"), text.getSelection(0))),
        "set-caret": lambda offset: {"done": text.setCaretOffset(offset)},
    }
    for query in queries:
        if query[0] in calls:
            answers.append(calls[query[0]](*query[1:]))
            continue
        offset, boundary, kind = query
        at = caret if offset == "caret" else offset
        call = {"at": text.getTextAtOffset, "before": text.getTextBeforeOffset,
                "after": text.getTextAfterOffset}[kind]
        answer, start, end = call(at, BOUNDARIES[boundary])
        answers.append({"text": answer, "start": start, "end": end})
    print(json.dumps({"text": text.getText(0, -1), "count": text.characterCount,
                      "caret": caret, "answers": answers}))


def listen(pid):
    editor = find_editor(pid)

    def on_event(event):
        if event.source != editor:
            return
        print(json.dumps({"type": event.type, "position": event.detail1,
                          "length": event.detail2,
                          "text": event.any_data if isinstance(event.any_data, str) else None}),
              flush=True)

    for name in ("object:text-changed:insert", "object:text-changed:delete",
                 "object:text-caret-moved"):
        pyatspi.Registry.registerEventListener(on_event, name)

    def on_input(source, condition):
        if not sys.stdin.readline():
            pyatspi.Registry.stop()
            return False
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    GLib.idle_add(lambda: print(json.dumps({"ready": True}), flush=True) and False)
    pyatspi.Registry.start()


def time_line(pid, count):
    text = find_editor(pid).queryText()
    times = []
    for _ in range(count):
        start = time.perf_counter()
        text.getTextAtOffset(text.caretOffset, pyatspi.TEXT_BOUNDARY_LINE_START)
        times.append((time.perf_counter() - start) * 1000)
    print(json.dumps(times))


if __name__ == "__main__":
    pid = int(sys.argv[1])
    if sys.argv[2] == "read":
        read(pid, json.loads(sys.argv[3]))
    elif sys.argv[2] == "time-line":
        time_line(pid, int(sys.argv[3]))
    else:
        listen(pid)
