#include "platform/linux/monitor_watch.hpp"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/window_placement.hpp"
#include "platform/linux/loop_guard.hpp"
#include "platform/linux/webkit_shell.hpp"

namespace tallyjot {
namespace {

guint pending = 0;

ScreenRect rect_of(const GdkRectangle& r) {
  return {r.x, r.y, r.width, r.height};
}

std::vector<MonitorArea> monitor_areas(GdkDisplay* display) {
  std::vector<MonitorArea> areas;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    GdkRectangle geometry;
    GdkRectangle workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    areas.push_back({rect_of(geometry), rect_of(workarea)});
  }
  return areas;
}

void place_window(const WindowPtr& window, const std::vector<MonitorArea>& monitors) {
  GtkWidget* top = native_toplevel(window);
  if (top == nullptr || !gtk_widget_get_visible(top)) return;
  GdkWindow* gdk = gtk_widget_get_window(top);
  if (gdk == nullptr) return;
  // The frame: the window manager's decorations count as part of it.
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  auto placed = kept_on_screen(rect_of(frame), monitors);
  if (!placed) return;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(GTK_WINDOW(top), &x, &y);
  gtk_window_get_size(GTK_WINDOW(top), &width, &height);
  const int new_width = width - (frame.width - placed->width);
  const int new_height = height - (frame.height - placed->height);
  if (new_width != width || new_height != height) {
    gtk_window_resize(GTK_WINDOW(top), new_width, new_height);
  }
  gtk_window_move(GTK_WINDOW(top), x + (placed->x - frame.x), y + (placed->y - frame.y));
  log_out("Window '" + window->label() + "' moved onto the screen: " + std::to_string(placed->x) +
          "," + std::to_string(placed->y) + " " + std::to_string(placed->width) + "x" +
          std::to_string(placed->height));
}

// After the change is whole: the monitors and the screen report one by one.
void schedule_check(WebkitShell* shell) {
  if (pending != 0) return;
  pending = g_timeout_add(
      50,
      +[](gpointer data) -> gboolean {
        pending = 0;
        guarded([&] {
          auto* s = static_cast<WebkitShell*>(data);
          const auto monitors = monitor_areas(gdk_display_get_default());
          for (const WindowPtr& window : s->windows()) place_window(window, monitors);
        });
        return G_SOURCE_REMOVE;
      },
      shell);
}

}  // namespace

void keep_windows_on_screen(WebkitShell& shell) {
  GdkDisplay* display = gdk_display_get_default();
  GdkScreen* screen = gdk_screen_get_default();
  if (display == nullptr || screen == nullptr) return;
  auto on_monitor = +[](GdkDisplay*, GdkMonitor*, gpointer data) {
    schedule_check(static_cast<WebkitShell*>(data));
  };
  auto on_screen =
      +[](GdkScreen*, gpointer data) { schedule_check(static_cast<WebkitShell*>(data)); };
  g_signal_connect(display, "monitor-added", G_CALLBACK(on_monitor), &shell);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(on_monitor), &shell);
  g_signal_connect(screen, "size-changed", G_CALLBACK(on_screen), &shell);
  g_signal_connect(screen, "monitors-changed", G_CALLBACK(on_screen), &shell);
}

}  // namespace tallyjot
