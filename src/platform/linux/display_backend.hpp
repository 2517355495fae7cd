#pragma once

namespace tallyjot {

// In a Wayland session that has an X server (XWayland), GTK is told to use
// its X11 backend, so that the windows, the keyboard hold and the focus work
// as in an X11 session. Call before GTK starts.
void choose_display_backend();

// After GTK has started: one line on standard error when the display is not
// X11, naming what the program goes without.
void report_display_backend();

// A Wayland session (WAYLAND_DISPLAY set, or the session type says so),
// whatever backend GTK runs on.
bool wayland_session();

}  // namespace tallyjot
