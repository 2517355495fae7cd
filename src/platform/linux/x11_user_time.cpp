#include "platform/linux/x11_user_time.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace tallyjot {
namespace {

constexpr gint64 kTokenLifeUs = 15'000'000;

struct Token {
  std::string text;
  gint64 at = 0;
};

Token& pending_token() {
  static Token token;  // event-loop thread only
  return token;
}

}  // namespace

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
    attributes.event_mask =
        GDK_PROPERTY_CHANGE_MASK;  // the server's time comes by a property change
    return gdk_window_new(nullptr, &attributes, 0);
  }();
  guint32 at = time != 0 ? static_cast<guint32>(time) : gdk_x11_get_server_time(carrier);
  gdk_x11_window_set_user_time(carrier, at);
}

void note_activation_token(const std::string& token) {
  pending_token() = Token{token, g_get_monotonic_time()};
}

void apply_activation_token(GtkWindow* window) {
  Token& token = pending_token();
  if (token.text.empty()) return;
  const bool recent = g_get_monotonic_time() - token.at <= kTokenLifeUs;
  std::string text = std::move(token.text);
  token = Token{};
  if (!recent) return;
  // Realized first: GTK hands the id of a realized window to the X server.
  gtk_widget_realize(GTK_WIDGET(window));
  gtk_window_set_startup_id(window, text.c_str());
}

}  // namespace tallyjot
