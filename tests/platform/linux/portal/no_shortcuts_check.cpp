// Runs with a private X server and D-Bus session (with_display.sh) and the
// real portal frontend with no backend at all (with_portal.sh --none).
#include "platform/linux/portal/portal_fallback.hpp"

// Xlib last: it defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace tallyjot::testing {
namespace {

// This session's portal has no GlobalShortcuts (no backend offers it, as on
// GNOME 43): the X11 grab stands in.
struct PortalWithoutShortcuts : PortalFallback {};

TEST_F(PortalWithoutShortcuts, FallsBackToTheX11GrabAndSaysSo) {
  press_the_shortcut();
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
}  // namespace tallyjot::testing
