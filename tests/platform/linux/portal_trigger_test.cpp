#include "platform/linux/portal_trigger.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyjot {
namespace {

TEST(PortalTrigger, WritesXkbModifierAndKeysymNames) {
  EXPECT_EQ(portal_trigger({.control = true, .shift = true, .key = "KeyM"}), "CTRL+SHIFT+m");
  EXPECT_EQ(
      portal_trigger({.alt = true, .control = true, .meta = true, .shift = true, .key = "F1"}),
      "CTRL+ALT+SHIFT+LOGO+F1");
  EXPECT_EQ(portal_trigger({.meta = true, .key = "Space"}), "LOGO+space");
  EXPECT_EQ(portal_trigger({.control = true, .key = "Digit0"}), "CTRL+0");
}

TEST(DescribedHotkey, ReadsTheKeysADesktopNames) {
  const std::vector<std::pair<std::string, std::optional<Hotkey>>> cases = {
      {"Ctrl+Shift+M", Hotkey{.control = true, .shift = true, .key = "KeyM"}},
      {"Meta+Alt+F12", Hotkey{.alt = true, .meta = true, .key = "F12"}},
      {"CTRL+SHIFT+m", Hotkey{.control = true, .shift = true, .key = "KeyM"}},
      {"Super+Space", Hotkey{.meta = true, .key = "Space"}},
      {"Control+7", Hotkey{.control = true, .key = "Digit7"}},
      // Not of that form: nothing is claimed about them.
      {"Press CTRL+SHIFT+m", std::nullopt},
      {"Strg+Umschalt+M", std::nullopt},
      {"Ctrl+F13", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, hotkey] : cases) EXPECT_EQ(described_hotkey(text), hotkey) << text;
}

}  // namespace
}  // namespace tallyjot
