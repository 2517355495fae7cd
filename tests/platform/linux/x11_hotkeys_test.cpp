#include "platform/linux/x11_hotkeys.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "support/sni_watcher.hpp"

// Xlib last: it defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status

namespace tallyjot {
namespace {

using testing::pump_until;

struct Event {
  std::string key;
  HotkeyState state;
  bool operator==(const Event&) const = default;
};

struct X11Grabs : ::testing::Test {
  X11Hotkeys hotkeys;
  std::vector<Event> events;

  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  void SetUp() override {
    ASSERT_TRUE(
        hotkeys.install([this](const Hotkey& h, HotkeyState s) {
                 events.push_back({h.key, s});
               })
            .ok());
  }

  static void press(const std::string& keys) {
    ASSERT_EQ(std::system(("xdotool key --clearmodifiers " + keys).c_str()), 0) << keys;
  }
  bool wait_for(std::size_t count) {
    return pump_until([&] { return events.size() >= count; });
  }
};

TEST_F(X11Grabs, PressAndReleaseReachTheHandlerWhateverTheLocks) {
  struct Case {
    const char* shortcut;
    Hotkey hotkey;
    const char* keys;
  };
  const std::vector<Case> cases = {
      {"Control+Shift+M", {.control = true, .shift = true, .key = "KeyM"}, "ctrl+shift+m"},
      {"Alt+F12", {.alt = true, .key = "F12"}, "alt+F12"},
      {"Super+Space", {.meta = true, .key = "Space"}, "super+space"},
      {"Control+5", {.control = true, .key = "Digit5"}, "ctrl+5"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(hotkeys.unregister_all().ok());
    ASSERT_TRUE(hotkeys.register_hotkey(c.hotkey).ok()) << c.shortcut;
    events.clear();
    press(c.keys);
    ASSERT_TRUE(wait_for(2)) << c.shortcut << " got " << events.size();
    EXPECT_EQ(events, (std::vector<Event>{{c.hotkey.key, HotkeyState::pressed},
                                          {c.hotkey.key, HotkeyState::released}}))
        << c.shortcut;
  }
  // With NumLock on the grab still holds.
  press("Num_Lock");
  events.clear();
  press("ctrl+5");
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(events[0].key, "Digit5");
  press("Num_Lock");
}

TEST_F(X11Grabs, UnregisteredKeysNoLongerArrive) {
  ASSERT_TRUE(hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"}).ok());
  ASSERT_TRUE(hotkeys.unregister_all().ok());
  ASSERT_TRUE(hotkeys.register_hotkey({.alt = true, .key = "F1"}).ok());
  press("ctrl+shift+m alt+F1");
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(events,
            (std::vector<Event>{{"F1", HotkeyState::pressed}, {"F1", HotkeyState::released}}));
}

TEST_F(X11Grabs, AKeyHeldByAnotherClientIsRefused) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode k = XKeysymToKeycode(other, XK_k);
  XGrabKey(other, k, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);

  auto refused = hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyK"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Control+Shift+KeyK is already held by another program");

  // Nothing of the refused grab stays behind: once the other client lets go,
  // the same keys register.
  XCloseDisplay(other);
  EXPECT_TRUE(hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyK"}).ok());
}

TEST_F(X11Grabs, AHotkeyPressIsNoFocusLossOfTheFocusedWindow) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  int focus_outs = 0;
  g_signal_connect(window, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer n) -> gboolean {
                     ++*static_cast<int*>(n);
                     return FALSE;
                   }),
                   &focus_outs);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(
      pump_until([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(window)) == TRUE; }));
  ASSERT_TRUE(hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"}).ok());
  press("ctrl+shift+m");
  ASSERT_TRUE(wait_for(2));
  pump_until([] { return false; }, 100);  // let any focus change arrive
  EXPECT_EQ(focus_outs, 0);
  EXPECT_TRUE(gtk_window_has_toplevel_focus(GTK_WINDOW(window)));
  gtk_widget_destroy(window);
}

// Counts the key presses the X server sends this client, auto-repeats too.
GdkFilterReturn count_presses(GdkXEvent* native, GdkEvent*, gpointer count) {
  if (static_cast<XEvent*>(native)->type == KeyPress) ++*static_cast<int*>(count);
  return GDK_FILTER_CONTINUE;
}

TEST(X11HeldKey, AHeldHotkeyActsOnceWhateverTheAutoRepeat) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // Ahead of the hotkeys' own filter, which takes their keys.
  int presses = 0;
  gdk_window_add_filter(nullptr, count_presses, &presses);
  std::vector<HotkeyState> events;
  X11Hotkeys hotkeys;
  ASSERT_TRUE(hotkeys.install([&](const Hotkey&, HotkeyState s) { events.push_back(s); }).ok());
  ASSERT_TRUE(hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"}).ok());

  ASSERT_EQ(std::system("xdotool keydown ctrl+shift+m"), 0);
  // Held past the repeat delay: the server repeats the press.
  EXPECT_TRUE(pump_until([&] { return presses >= 4; }, 60000)) << presses;
  ASSERT_EQ(std::system("xdotool keyup m shift ctrl"), 0);
  ASSERT_TRUE(pump_until([&] { return events.size() >= 2; }));
  pump_until([] { return false; }, 100);  // nothing more follows
  EXPECT_EQ(events, (std::vector<HotkeyState>{HotkeyState::pressed, HotkeyState::released}))
      << presses;
  gdk_window_remove_filter(nullptr, count_presses, &presses);

  // The next press acts again.
  events.clear();
  ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+shift+m"), 0);
  ASSERT_TRUE(pump_until([&] { return events.size() >= 2; }));
  EXPECT_EQ(events.front(), HotkeyState::pressed);
}

TEST_F(X11Grabs, RegistersFromAnotherThreadThroughTheLoop) {
  // A worker registers while the event loop runs on this thread; it starts
  // from inside the loop, so that the loop is running (and owns the context)
  // when the worker calls, and the loop ends from inside too.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Status from_worker;
  std::thread worker;
  auto in_loop = [](std::function<void()>* fn) {
    g_idle_add(
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        fn);
  };
  std::function<void()> quit = [&] { g_main_loop_quit(loop); };
  std::function<void()> start = [&] {
    worker = std::thread([&] {
      from_worker = hotkeys.register_hotkey({.control = true, .key = "F5"});
      in_loop(&quit);
    });
  };
  in_loop(&start);
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  ASSERT_TRUE(from_worker.ok()) << from_worker.error();
  press("ctrl+F5");
  ASSERT_TRUE(wait_for(1));
  EXPECT_EQ(events[0].key, "F5");
}

}  // namespace
}  // namespace tallyjot

namespace tallyjot {
namespace {

GdkFilterReturn count_letter_presses(GdkXEvent* native, GdkEvent*, gpointer count) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type == KeyPress && XLookupKeysym(&event->xkey, 0) >= XK_a &&
      XLookupKeysym(&event->xkey, 0) <= XK_z) {
    ++*static_cast<int*>(count);
  }
  return GDK_FILTER_CONTINUE;
}

// Keys typed right after the hotkey wait for its handler: a handler that is
// slow to take the keyboard still gets every one of them.
TEST(X11HeldKey, KeysTypedRightAfterTheHotkeyWaitForItsHandler) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  X11Hotkeys hotkeys;
  bool grabbed = false;
  ASSERT_TRUE(hotkeys
                  .install([&](const Hotkey&, HotkeyState s) {
                    if (s != HotkeyState::pressed) return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    grabbed =
                        XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                      GrabModeAsync, CurrentTime) == GrabSuccess;
                  })
                  .ok());
  ASSERT_TRUE(hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"}).ok());
  int letters = 0;
  gdk_window_add_filter(nullptr, count_letter_presses, &letters);
  ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+shift+m a b c"), 0);
  EXPECT_TRUE(pump_until([&] { return letters >= 3; }, 60000)) << letters;
  EXPECT_TRUE(grabbed);
  XUngrabKeyboard(display, CurrentTime);
  gdk_window_remove_filter(nullptr, count_letter_presses, &letters);
}

}  // namespace
}  // namespace tallyjot
