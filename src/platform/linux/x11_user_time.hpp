#pragma once

#include <string>

typedef struct _GtkWindow GtkWindow;

namespace tallyjot {

// Records the server time of the user's latest action (a hotkey press, a
// tray menu choice). GDK presents windows with the time of the last action
// it saw itself, and the X server or the window manager refuses a focus
// request older than the last focus change: a window opened by an action GDK
// never saw would stay without the focus once the user has been elsewhere.
// time 0 takes the server's time now. No-op without an X11 display.
void note_user_time(unsigned long time);

// The activation token (start-up id) that the desktop gave with the user's
// latest action; empty for none. The next window mapped within 15 s carries
// it, so that the compositor lets it take the focus.
void note_activation_token(const std::string& token);
// Hands a noted, recent token to a window about to be mapped (once).
// Event-loop thread.
void apply_activation_token(GtkWindow* window);

}  // namespace tallyjot
