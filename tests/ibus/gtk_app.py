#!/usr/bin/python3
"""A real GTK 3 application for the end-to-end tests: a window with two
entries, typed into through IBus. It prints "ready" once its window has the
focus, a line "changed <entry> <text>" whenever an entry's text changes,
"preedit <entry> <text>" whenever the text being composed in it does, and
the texts of both entries as a JSON list when it ends (SIGTERM). SIGUSR1
moves the focus to the second entry."""

import json
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


def main():
    window = Gtk.Window(title="tesro-test-app")
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    entries = [Gtk.Entry(), Gtk.Entry()]
    for number, entry in enumerate(entries):
        box.pack_start(entry, False, False, 0)
        entry.connect("changed", lambda widget, n=number: say("changed", n, widget.get_text()))
        entry.connect("preedit-changed", lambda _widget, text, n=number: say("preedit", n, text))
    window.add(box)

    def focused(_window, _event):
        say("ready")
        return False

    def move_focus():
        entries[1].grab_focus()
        return GLib.SOURCE_CONTINUE

    def end():
        say(json.dumps([entry.get_text() for entry in entries], ensure_ascii=False))
        Gtk.main_quit()
        return GLib.SOURCE_REMOVE

    window.connect("focus-in-event", focused)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, move_focus)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, end)
    window.show_all()
    entries[0].grab_focus()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
