#!/usr/bin/python3
# A native Wayland window with a text field, as a GTK 4 program has one. It
# prints "focus: in" and "focus: out" as it gains and loses the keyboard.
import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

Gtk.init()
window = Gtk.Window(title="native window")
window.set_default_size(400, 200)
window.set_child(Gtk.Entry())
window.connect(
    "notify::is-active",
    lambda w, _: print("focus: in" if w.is_active() else "focus: out", flush=True),
)
window.connect("close-request", lambda _: GLib.MainLoop().quit())
window.present()
GLib.MainLoop().run()
