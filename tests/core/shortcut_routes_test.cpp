#include "core/shortcut_routes.hpp"

#include <gtest/gtest.h>

#include "support/fakes.hpp"
#include "support/log_capture.hpp"

namespace tallyjot::testing {
namespace {

const Hotkey kKeys{.control = true, .shift = true, .key = "KeyM"};
constexpr const char* kCommand = "/opt/tj/tallyjot --quick-add";

// An entry route as the portal is one: it holds the shortcut itself when it
// is offered and does not refuse, and otherwise hands it to its fallback.
// It does not pass an unregistering on to the fallback.
struct FallingBack : FakeHotkeys {
  Hotkeys& fallback;
  bool offered = true;
  bool refuses = false;
  explicit FallingBack(Hotkeys& f) : fallback(f) {}
  Status register_hotkey(const Hotkey& h) override {
    if (!offered || refuses) return fallback.register_hotkey(h);
    return FakeHotkeys::register_hotkey(h);
  }
};

TEST(ShortcutRoutes, SayWhichRouteHoldsTheShortcut) {
  struct Case {
    const char* name;
    bool offered, refuses;
    bool fallback_refuses;
    ShortcutRoute expected;
    std::pair<Stream, std::string> line;
  };
  const Case cases[] = {
      {"the entry holds it",
       true,
       false,
       false,
       ShortcutRoute::portal,
       {Stream::out, "The shortcut Control+Shift+KeyM is held by the desktop portal"}},
      {"the entry is not offered",
       false,
       false,
       false,
       ShortcutRoute::gnome_binding,
       {Stream::out,
        "The shortcut Control+Shift+KeyM is held by a GNOME custom keybinding that "
        "runs /opt/tj/tallyjot --quick-add"}},
      {"the entry refuses",
       true,
       true,
       false,
       ShortcutRoute::gnome_binding,
       {Stream::out,
        "The shortcut Control+Shift+KeyM is held by a GNOME custom keybinding that "
        "runs /opt/tj/tallyjot --quick-add"}},
      {"both refuse",
       true,
       true,
       true,
       ShortcutRoute::none,
       {Stream::err,
        "No route holds the shortcut Control+Shift+KeyM: bind the command "
        "/opt/tj/tallyjot --quick-add to it in the desktop's own keyboard settings "
        "(see \"Desktop sessions\" in the README)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHotkeys binding;
    if (c.fallback_refuses) binding.refuse_register = "Control+Shift+KeyM is already bound";
    NotedRoute noted(binding, ShortcutRoute::gnome_binding);
    FallingBack portal(noted);
    portal.offered = c.offered;
    portal.refuses = c.refuses;
    ShortcutRoutes routes(portal, ShortcutRoute::portal, &noted, kCommand);
    EXPECT_EQ(routes.route(), ShortcutRoute::none);

    LogCapture log;
    auto registered = routes.register_hotkey(kKeys);
    EXPECT_EQ(bool(registered), c.expected != ShortcutRoute::none);
    EXPECT_EQ(routes.route(), c.expected);
    EXPECT_EQ(log.entries(), (std::vector<std::pair<Stream, std::string>>{c.line}));
    // Only the route that holds the keys has them: the others have let go.
    EXPECT_EQ(binding.registered.size(), c.expected == ShortcutRoute::gnome_binding ? 1u : 0u);
    EXPECT_EQ(portal.registered.size(), c.expected == ShortcutRoute::portal ? 1u : 0u);

    ASSERT_TRUE(routes.unregister_all());
    EXPECT_EQ(routes.route(), ShortcutRoute::none);
    EXPECT_TRUE(binding.registered.empty());
    EXPECT_TRUE(portal.registered.empty());
  }
}

// A binding left from an earlier run goes once another route holds the keys.
TEST(ShortcutRoutes, AFallbackThatDoesNotHoldTheShortcutGivesUpWhatItHadBefore) {
  FakeHotkeys binding;
  binding.registered = {kKeys};
  NotedRoute noted(binding, ShortcutRoute::gnome_binding);
  FallingBack portal(noted);
  ShortcutRoutes routes(portal, ShortcutRoute::portal, &noted, kCommand);
  ASSERT_TRUE(routes.register_hotkey(kKeys));
  EXPECT_EQ(routes.route(), ShortcutRoute::portal);
  EXPECT_TRUE(binding.registered.empty());
}

TEST(ShortcutRoutes, AnEntryWithoutFallbackIsTheRouteItself) {
  FakeHotkeys grab;
  NotedRoute noted(grab, ShortcutRoute::x11_grab);
  ShortcutRoutes routes(noted, ShortcutRoute::x11_grab, nullptr, kCommand);
  LogCapture log;
  ASSERT_TRUE(routes.register_hotkey(kKeys));
  EXPECT_EQ(routes.route(), ShortcutRoute::x11_grab);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "The shortcut Control+Shift+KeyM is held by an X11 key grab (under "
                             "Wayland it sees keys only while an X11 window has the focus; see "
                             "\"Desktop sessions\" in the README)"});
  grab.held_elsewhere = "KeyN";
  EXPECT_FALSE(routes.register_hotkey({.control = true, .shift = true, .key = "KeyN"}));
  EXPECT_EQ(routes.route(), ShortcutRoute::none);
}

}  // namespace
}  // namespace tallyjot::testing
