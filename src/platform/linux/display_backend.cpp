#include "platform/linux/display_backend.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdlib>
#include <string_view>

#include "core/log.hpp"

namespace tallyjot {
namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return set("WAYLAND_DISPLAY") || (type != nullptr && std::string_view(type) == "wayland");
}

void choose_display_backend() {
  // X11 first; Wayland only when the X server cannot be reached.
  if (set("WAYLAND_DISPLAY") && set("DISPLAY")) gdk_set_allowed_backends("x11,*");
}

void report_display_backend() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || GDK_IS_X11_DISPLAY(display)) return;
  log_err(
      "No X server in this Wayland session (XWayland is not running): the windows are not centred "
      "or kept "
      "above others, and keys typed before the prompt is ready are not kept for it");
}

}  // namespace tallyjot
