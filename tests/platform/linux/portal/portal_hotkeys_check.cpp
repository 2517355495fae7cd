// Runs with a private X server and D-Bus session (with_display.sh) and the
// real portal frontend over our GlobalShortcuts backend stand-in
// (with_portal.sh).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "platform/linux/portal_hotkeys.hpp"
#include "platform/linux/portal_request.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/linux/x11_user_time.hpp"
#include "support/log_capture.hpp"
#include "support/portal_standin_client.hpp"
#include "support/sni_watcher.hpp"

// Xlib last: it defines Status as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status

namespace tallyjot {
namespace {

using testing::kPortalShortcutId;
using testing::pump_until;

struct Event {
  std::string key;
  HotkeyState state;
  bool operator==(const Event&) const = default;
};

std::string startup_id(GtkWidget* window) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  ::Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(window));
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, xid, XInternAtom(display, "_NET_STARTUP_ID", False), 0, 1024, False,
                     XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                     &data);
  std::string out = data ? std::string(reinterpret_cast<char*>(data), count) : "";
  if (data) XFree(data);
  return out;
}

struct PortalShortcuts : ::testing::Test {
  X11Hotkeys x11;
  PortalHotkeys hotkeys{x11};
  std::vector<Event> events;
  testing::PortalStandin portal;

  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  void SetUp() override {
    ASSERT_TRUE(portal.present()) << "run me through with_portal.sh";
    ASSERT_TRUE(
        hotkeys.install([this](const Hotkey& h, HotkeyState s) {
                 events.push_back({h.key, s});
               })
            .ok());
  }
  void TearDown() override { (void)hotkeys.unregister_all(); }

  // Lets every signal sent so far arrive.
  void settle() {
    pump_until([] { return false; }, 300);
  }
};

TEST_F(PortalShortcuts, EachRegistrationBindsAnewWithTheHotkeyAsPreferredTrigger) {
  const std::vector<std::tuple<Hotkey, std::string>> cases = {
      {{.control = true, .shift = true, .key = "KeyM"}, "CTRL+SHIFT+m"},
      {{.alt = true, .key = "F12"}, "ALT+F12"},
      {{.meta = true, .key = "Space"}, "LOGO+space"},
      {{.alt = true, .control = true, .key = "Digit5"}, "CTRL+ALT+5"},
  };
  auto [created_before, closed_before] = portal.counts();
  for (const auto& [hotkey, trigger] : cases) {
    ASSERT_TRUE(hotkeys.unregister_all().ok());
    auto registered = hotkeys.register_hotkey(hotkey);
    ASSERT_TRUE(registered.ok()) << trigger << ": " << registered.error();
    // Only the latest binding is left: the one before went with its session.
    EXPECT_EQ(portal.bound(),
              (std::vector<std::pair<std::string, std::string>>{{kPortalShortcutId, trigger}}));
  }
  auto [created, closed] = portal.counts();
  EXPECT_EQ(created - created_before, cases.size());
  EXPECT_EQ(closed - closed_before, cases.size() - 1);

  ASSERT_TRUE(hotkeys.unregister_all().ok());
  EXPECT_TRUE(portal.bound().empty());
}

TEST_F(PortalShortcuts, APressActsOnceHoweverOftenThePortalRepeatsIt) {
  ASSERT_TRUE(hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"}).ok());
  ASSERT_TRUE(portal.activate());
  ASSERT_TRUE(portal.activate());  // held: the key's auto-repeat
  ASSERT_TRUE(portal.activate());
  portal.deactivate();
  portal.deactivate();  // a second release of nothing held
  ASSERT_TRUE(portal.activate());
  ASSERT_TRUE(pump_until([&] { return events.size() >= 3; }));
  settle();
  EXPECT_EQ(events, (std::vector<Event>{{"KeyM", HotkeyState::pressed},
                                        {"KeyM", HotkeyState::released},
                                        {"KeyM", HotkeyState::pressed}}));

  // Another shortcut id of the session is not ours.
  events.clear();
  EXPECT_FALSE(portal.activate("", "something-else"));
  settle();
  EXPECT_TRUE(events.empty());
}

TEST_F(PortalShortcuts, AnUnregisteredShortcutNoLongerArrives) {
  ASSERT_TRUE(hotkeys.register_hotkey({.control = true, .key = "KeyK"}).ok());
  ASSERT_TRUE(hotkeys.unregister_all().ok());
  EXPECT_FALSE(portal.activate());  // its session is closed
  settle();
  EXPECT_TRUE(events.empty());
}

TEST_F(PortalShortcuts, TheActivationTokenGoesWithTheWindowThePressOpens) {
  ASSERT_TRUE(hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"}).ok());
  ASSERT_TRUE(portal.activate("token-from-the-compositor"));
  ASSERT_TRUE(pump_until([&] { return !events.empty(); }));
  // As the shell shows a window: the token first, then the window is mapped.
  auto show = [this] {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    apply_activation_token(GTK_WINDOW(window));
    gtk_widget_show(window);
    settle();
    return window;
  };
  GtkWidget* window = show();
  EXPECT_EQ(startup_id(window), "token-from-the-compositor");

  // Used once: the next window carries none.
  GtkWidget* next = show();
  EXPECT_EQ(startup_id(next), "");
  gtk_widget_destroy(window);
  gtk_widget_destroy(next);
}

TEST_F(PortalShortcuts, TheUsersDeclineIsReportedAndNothingElseTakesTheKeys) {
  testing::LogCapture log;
  portal.answer_next_bind(static_cast<unsigned>(PortalResponse::cancelled));
  auto registered = hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"});
  ASSERT_FALSE(registered.ok());
  EXPECT_EQ(registered.error(), "the desktop portal's dialog declined Control+Shift+KeyM");
  EXPECT_TRUE(portal.bound().empty());
  EXPECT_FALSE(portal.activate());
  EXPECT_FALSE(hotkeys.holds_shortcut());
  // No X11 grab either: the keys go on to whatever has the focus.
  ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+shift+m"), 0);
  settle();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(log.lines(Stream::err).empty());

  // The next registration binds again.
  ASSERT_TRUE(hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"}).ok());
  EXPECT_EQ(portal.bound().size(), 1u);
}

// A portal that refuses, or answers with nothing bound, leaves the shortcut
// to the next route, the X11 grab, and the log says so.
TEST_F(PortalShortcuts, WhatThePortalDoesNotBindGoesToTheNextRoute) {
  struct Case {
    const char* desktop;
    PortalResponse response;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"portal", PortalResponse::other,
       "The desktop portal refused Control+Shift+KeyM (response 2)"},
      {"nothing", PortalResponse::success,
       "The desktop portal bound no trigger for Control+Shift+KeyM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    testing::LogCapture log;
    events.clear();
    portal.behave(c.desktop);
    if (c.response != PortalResponse::success)
      portal.answer_next_bind(static_cast<unsigned>(c.response));
    auto registered = hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"});
    ASSERT_TRUE(registered.ok()) << registered.error();
    EXPECT_FALSE(hotkeys.holds_shortcut());
    EXPECT_TRUE(portal.bound().empty());
    EXPECT_EQ(log.lines(Stream::err),
              (std::vector<std::string>{c.said + "; the shortcut is an X11 key grab, which sees "
                                                 "keys only while an X11 window has the focus"}));
    ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+shift+m"), 0);
    ASSERT_TRUE(pump_until([&] { return events.size() >= 2; }));
    EXPECT_EQ(events, (std::vector<Event>{{"KeyM", HotkeyState::pressed},
                                          {"KeyM", HotkeyState::released}}));

    // Unregistered, the grab lets the keys go.
    ASSERT_TRUE(hotkeys.unregister_all().ok());
    events.clear();
    ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+shift+m"), 0);
    settle();
    EXPECT_TRUE(events.empty());
  }
}

// As KDE Plasma 5.27: only the shortcuts given when the session opens are
// bound, and the desktop keeps a component's keys from one run to the next.
TEST_F(PortalShortcuts, TheDesktopsOwnKeysAreTheOnesReported) {
  portal.behave("kde5");
  testing::LogCapture log;
  ASSERT_TRUE(hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"}).ok());
  EXPECT_TRUE(hotkeys.holds_shortcut());
  // Held from the start: the desktop's shortcut settings are not opened.
  EXPECT_EQ(portal.bind_calls(), 0u);
  ASSERT_EQ(portal.sessions().size(), 1u);
  EXPECT_EQ(portal.sessions()[0].substr(portal.sessions()[0].rfind('/') + 1), "tallyjot");
  EXPECT_EQ(
      log.take(),
      (std::vector<std::string>{"The desktop portal bound the global shortcut as Ctrl+Shift+M"}));
  EXPECT_EQ(hotkeys.other_keys_held(), "");
  ASSERT_TRUE(portal.activate());
  ASSERT_TRUE(pump_until([&] { return !events.empty(); }));

  // The user picks other keys; the desktop keeps the ones it has.
  const std::string kept =
      "The desktop keeps Ctrl+Shift+M for the global shortcut from an earlier binding, not "
      "Control+Alt+KeyK: Ctrl+Shift+M opens the prompt. To change it, edit \"tallyjot\" in System "
      "Settings > Shortcuts";
  ASSERT_TRUE(hotkeys.unregister_all().ok());
  ASSERT_TRUE(hotkeys.register_hotkey({.alt = true, .control = true, .key = "KeyK"}).ok());
  EXPECT_EQ(portal.bind_calls(), 0u);
  EXPECT_EQ(hotkeys.other_keys_held(), "Ctrl+Shift+M");
  EXPECT_EQ(log.take(), std::vector<std::string>{kept});
  events.clear();
  portal.deactivate();
  ASSERT_TRUE(portal.activate());
  ASSERT_TRUE(pump_until([&] { return !events.empty(); }));
  EXPECT_EQ(events[0], (Event{"KeyK", HotkeyState::pressed}));

  // The same at the next start.
  {
    X11Hotkeys grab;
    PortalHotkeys again(grab);
    ASSERT_TRUE(hotkeys.unregister_all().ok());
    ASSERT_TRUE(again.install([](const Hotkey&, HotkeyState) {}).ok());
    ASSERT_TRUE(again.register_hotkey({.alt = true, .control = true, .key = "KeyK"}).ok());
    EXPECT_EQ(again.other_keys_held(), "Ctrl+Shift+M");
    EXPECT_EQ(log.take(), std::vector<std::string>{kept});
    ASSERT_TRUE(again.unregister_all().ok());
  }

  // The user changes them in the desktop's settings: the new keys are told.
  ASSERT_TRUE(hotkeys.register_hotkey({.alt = true, .control = true, .key = "KeyK"}).ok());
  log.take();
  portal.rebind(kPortalShortcutId, "CTRL+ALT+k");
  ASSERT_TRUE(pump_until([&] { return !log.lines().empty(); }));
  EXPECT_EQ(
      log.take(),
      (std::vector<std::string>{"The desktop portal now holds the global shortcut as Ctrl+Alt+K"}));
  EXPECT_EQ(hotkeys.other_keys_held(), "");
  EXPECT_EQ(portal.bind_calls(), 0u);
}

}  // namespace
}  // namespace tallyjot
