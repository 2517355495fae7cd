#pragma once

namespace tallyjot {

class WebkitShell;

// Keeps the shell's shown windows reachable when monitors come or go or the
// screen changes size (GDK's monitor-added, monitor-removed, size-changed and
// monitors-changed): a window now partly off every monitor moves into the
// nearest work area (kept_on_screen). Once, on the event-loop thread.
void keep_windows_on_screen(WebkitShell& shell);

}  // namespace tallyjot
