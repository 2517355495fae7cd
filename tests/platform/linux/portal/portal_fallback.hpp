#pragma once

// The start of a check whose desktop portal binds no shortcut: Ctrl+Shift+M
// registered through the portal with the X11 grab as the next route.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <vector>

#include "platform/linux/portal_hotkeys.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "support/log_capture.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {

class PortalFallback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  void SetUp() override {
    ASSERT_TRUE(
        hotkeys.install([this](const Hotkey&, HotkeyState s) { events.push_back(s); }).ok());
    auto registered = hotkeys.register_hotkey({.control = true, .shift = true, .key = "KeyM"});
    ASSERT_TRUE(registered.ok()) << registered.error();
  }

  // The keys pressed on the X server reach the handler through the grab.
  void press_the_shortcut() {
    ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+shift+m"), 0);
    ASSERT_TRUE(pump_until([&] { return events.size() >= 2; }));
    EXPECT_EQ(events, (std::vector<HotkeyState>{HotkeyState::pressed, HotkeyState::released}));
  }

  LogCapture log;
  X11Hotkeys x11;
  PortalHotkeys hotkeys{x11};
  std::vector<HotkeyState> events;
};

}  // namespace tallyjot::testing
