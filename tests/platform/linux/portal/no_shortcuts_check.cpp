// Runs with a private X server and D-Bus session (with_display.sh) and the
// real portal frontend with no backend at all (with_portal.sh --none).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/portal_hotkeys.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "support/log_capture.hpp"
#include "support/sni_watcher.hpp"

// Xlib last: it defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace tallyjot {
namespace {

using testing::pump_until;

// This session's portal has no GlobalShortcuts (no backend offers it, as on
// GNOME 43): the X11 grab stands in.
TEST(PortalWithoutShortcuts, FallsBackToTheX11GrabAndSaysSo) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  testing::LogCapture log;
  X11Hotkeys x11;
  PortalHotkeys hotkeys(x11);
  std::vector<HotkeyState> events;
  ASSERT_TRUE(hotkeys.install([&](const Hotkey&, HotkeyState s) { events.push_back(s); }).ok());

  auto registered = hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"});
  ASSERT_TRUE(registered.ok()) << registered.error();
  ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+shift+m"), 0);
  ASSERT_TRUE(pump_until([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (std::vector<HotkeyState>{HotkeyState::pressed, HotkeyState::released}));
  auto errors = log.lines(Stream::err);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("The desktop portal offers no global shortcuts (", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("the shortcut is an X11 key grab"), std::string::npos) << errors[0];

  // A refused grab names both roads; the line above is not repeated.
  ASSERT_TRUE(hotkeys.unregister_all().ok());
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XGrabKey(other, XKeysymToKeycode(other, XK_k), ControlMask, DefaultRootWindow(other), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  auto refused = hotkeys.register_hotkey({.control = true, .key = "KeyK"});
  XCloseDisplay(other);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("the desktop portal offers no global shortcuts (", 0), 0u)
      << refused.error();
  EXPECT_NE(refused.error().find("), and Control+KeyK is already held by another program"),
            std::string::npos)
      << refused.error();
  EXPECT_EQ(log.lines(Stream::err).size(), 1u);
}

}  // namespace
}  // namespace tallyjot
