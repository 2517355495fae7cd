// Runs with a private X server and D-Bus session (with_display.sh) and the
// real portal frontend with Debian's GNOME and KDE backends in a GNOME
// session (with_portal.sh --debian GNOME), as on a machine with both desktops.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/portal_hotkeys.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "support/log_capture.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot {
namespace {

using testing::pump_until;

// GNOME's backend has no GlobalShortcuts, so the frontend hands the
// interface to KDE's, which refuses outside a Plasma session: the shortcut
// goes to the X11 grab, and the log says why.
TEST(PortalWithBothDebianBackends, ARefusalFallsBackToTheX11Grab) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  testing::LogCapture log;
  X11Hotkeys x11;
  PortalHotkeys hotkeys(x11);
  std::vector<HotkeyState> events;
  ASSERT_TRUE(hotkeys.install([&](const Hotkey&, HotkeyState s) { events.push_back(s); }).ok());

  auto registered = hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"});
  ASSERT_TRUE(registered.ok()) << registered.error();
  EXPECT_FALSE(hotkeys.holds_shortcut());
  auto errors = log.lines(Stream::err);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("The desktop portal refused a shortcut session (response 2); the "
                            "shortcut is an X11 key grab",
                            0),
            0u)
      << errors[0];
  ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+shift+m"), 0);
  ASSERT_TRUE(pump_until([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (std::vector<HotkeyState>{HotkeyState::pressed, HotkeyState::released}));
}

}  // namespace
}  // namespace tallyjot
