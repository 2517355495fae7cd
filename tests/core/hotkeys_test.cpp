#include "core/hotkeys.hpp"

#include <gtest/gtest.h>

namespace tallyjot {
namespace {

TEST(HotkeyText, NamesTheModifiersInOneOrderAndTheMetaKeyAsThePlatformDoes) {
  const Hotkey all{.alt = true, .control = true, .meta = true, .shift = true, .key = "KeyM"};
  EXPECT_EQ(hotkey_text(all), "Control+Alt+Shift+Super+KeyM");
  EXPECT_EQ(hotkey_text(all, "Win"), "Control+Alt+Shift+Win+KeyM");
  EXPECT_EQ(hotkey_text({.meta = true, .key = "Space"}, "Win"), "Win+Space");
  EXPECT_EQ(hotkey_text({.control = true, .shift = true, .key = "F12"}), "Control+Shift+F12");
}

}  // namespace
}  // namespace tallyjot
