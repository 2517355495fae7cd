// Time from the global shortcut's key press to the quick-add window being
// mapped by its page (built, page loaded and rendered, shown), median of 20;
// beside it, the time for a blank page in a new web view in a GTK window.
// Run under a display and a session bus:
//   tests/support/with_display.sh build/ci/bench/quick_add_bench

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program.hpp"
#include "support/sni_watcher.hpp"
#include "support/temp_dir.hpp"

// Xlib last: it defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using Clock = std::chrono::steady_clock;
using tallyjot::testing::pump_until;
constexpr int kRuns = 20;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void press_shortcut(Display* d) {
  KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), shift = XKeysymToKeycode(d, XK_Shift_L),
          m = XKeysymToKeycode(d, XK_m);
  for (KeyCode k : {ctrl, shift, m}) XTestFakeKeyEvent(d, k, True, CurrentTime);
  for (KeyCode k : {m, shift, ctrl}) XTestFakeKeyEvent(d, k, False, CurrentTime);
  XFlush(d);
}

bool titled(Display* d, ::Window w, const char* title) {
  char* name = nullptr;
  bool same = XFetchName(d, w, &name) != 0 && name != nullptr && std::string(name) == title;
  if (name != nullptr) XFree(name);
  return same;
}

// Waits for a MapNotify (mapped) or DestroyNotify (!mapped) of a titled
// top-level window, pumping GLib meanwhile.
bool wait_map(Display* d, const char* title, bool mapped, ::Window& seen) {
  return pump_until(
      [&] {
        while (XPending(d) > 0) {
          XEvent e;
          XNextEvent(d, &e);
          if (mapped && e.type == MapNotify && titled(d, e.xmap.window, title)) {
            seen = e.xmap.window;
            return true;
          }
          if (!mapped && e.type == DestroyNotify && e.xdestroywindow.window == seen) return true;
        }
        return false;
      },
      10000);
}

std::vector<double> quick_add_runs(const char* program_path) {
  tallyjot::testing::TempDir temp;
  const std::filesystem::path& home = temp.path();
  std::vector<double> times;
  {
    tallyjot::testing::Program program(program_path, {{"HOME", home.string()},
                                                      {"XDG_CONFIG_HOME", (home / "config").string()},
                                                      {"XDG_DATA_HOME", (home / "data").string()},
                                                      {"XDG_CACHE_HOME", (home / "cache").string()}});
    if (!program.wait_for_out("Global shortcut registered successfully")) {
      std::fprintf(stderr, "the program did not register its shortcut\n");
      return times;
    }
    Display* d = XOpenDisplay(nullptr);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    for (int i = 0; i < kRuns; ++i) {
      ::Window w = 0;
      auto t0 = Clock::now();
      press_shortcut(d);
      if (!wait_map(d, "Add to tallyjot", true, w)) break;
      times.push_back(ms_since(t0));
      press_shortcut(d);  // a visible window: closed
      if (!wait_map(d, "Add to tallyjot", false, w)) break;
    }
    XCloseDisplay(d);
  }
  return times;
}

std::vector<double> blank_view_runs() {
  std::vector<double> times;
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 620, 260);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    bool loaded = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>blank</title>", nullptr);
    gtk_widget_show_all(window);
    if (pump_until([&] { return loaded && gtk_widget_get_mapped(window); }, 10000)) times.push_back(ms_since(t0));
    gtk_widget_destroy(window);
    XSync(d, False);
    pump_until([] { return false; }, 50);
  }
  return times;
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run under tests/support/with_display.sh\n");
    return 1;
  }
  auto quick_add = quick_add_runs(TALLYJOT_PROGRAM);
  auto blank = blank_view_runs();
  if (quick_add.empty() || blank.empty()) {
    std::fprintf(stderr, "a measurement did not complete\n");
    return 1;
  }
  std::printf("key press -> quick-add window shown by its page: median %.1f ms over %zu runs\n", median(quick_add),
              quick_add.size());
  std::printf("blank page in a new web view and window:          median %.1f ms over %zu runs\n", median(blank),
              blank.size());
  return 0;
}
