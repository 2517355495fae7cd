#pragma once

#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace tallyjot {

// A page's alert: the program's own modal dialog with this title above the
// page's window, the text as the page gave it, answered without holding up
// the event loop. answered runs once the user has dismissed it.
void show_script_alert(GtkWindow* parent, WebKitScriptDialog* alert, const std::string& title,
                       std::function<void()> answered);

}  // namespace tallyjot
