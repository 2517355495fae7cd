#include "platform/linux/x11_user_time.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace tallyjot {

void note_user_time(unsigned long time) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  // Unmapped, for the life of the process: only carries the time to GDK.
  static GdkWindow* carrier = [] {
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_TOPLEVEL;
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.width = 1;
    attributes.height = 1;
    attributes.event_mask = GDK_PROPERTY_CHANGE_MASK;  // the server's time comes by a property change
    return gdk_window_new(nullptr, &attributes, 0);
  }();
  guint32 at = time != 0 ? static_cast<guint32>(time) : gdk_x11_get_server_time(carrier);
  gdk_x11_window_set_user_time(carrier, at);
}

}  // namespace tallyjot
