#pragma once

namespace tallyjot {

// Records the server time of the user's latest action (a hotkey press, a
// tray menu choice). GDK presents windows with the time of the last action
// it saw itself, and the X server or the window manager refuses a focus
// request older than the last focus change: a window opened by an action GDK
// never saw would stay without the focus once the user has been elsewhere.
// time 0 takes the server's time now. No-op without an X11 display.
void note_user_time(unsigned long time);

}  // namespace tallyjot
