// Runs with a private X server and D-Bus session (with_display.sh) and the
// real portal frontend with Debian's GNOME and KDE backends in a GNOME
// session (with_portal.sh --debian GNOME), as on a machine with both desktops.
#include "platform/linux/portal/portal_fallback.hpp"

namespace tallyjot::testing {
namespace {

// GNOME's backend has no GlobalShortcuts, so the frontend hands the
// interface to KDE's, which refuses outside a Plasma session: the shortcut
// goes to the X11 grab, and the log says why.
struct PortalWithBothDebianBackends : PortalFallback {};

TEST_F(PortalWithBothDebianBackends, ARefusalFallsBackToTheX11Grab) {
  EXPECT_FALSE(hotkeys.holds_shortcut());
  auto errors = log.lines(Stream::err);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("The desktop portal refused a shortcut session (response 2); the "
                            "shortcut is an X11 key grab",
                            0),
            0u)
      << errors[0];
  press_the_shortcut();
}

}  // namespace
}  // namespace tallyjot::testing
