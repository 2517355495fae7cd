#include "core/hotkeys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyjot {
namespace {

TEST(HotkeyText, NamesTheModifiersInOneOrderAndTheMetaKeyAsThePlatformDoes) {
  const Hotkey all{.alt = true, .control = true, .meta = true, .shift = true, .key = "KeyM"};
  EXPECT_EQ(hotkey_text(all), "Control+Alt+Shift+Super+KeyM");
  EXPECT_EQ(hotkey_text(all, "Win"), "Control+Alt+Shift+Win+KeyM");
  EXPECT_EQ(hotkey_text({.meta = true, .key = "Space"}, "Win"), "Win+Space");
  EXPECT_EQ(hotkey_text({.control = true, .shift = true, .key = "F12"}), "Control+Shift+F12");
}

TEST(GnomeAccelerator, WritesGnomesFormAndReadsItBackWhateverTheSpelling) {
  struct Case {
    Hotkey hotkey;
    std::string written;
    std::vector<std::string> read;  // other spellings of the same keys
  };
  const Case cases[] = {
      {{.control = true, .shift = true, .key = "KeyM"},
       "<Control><Shift>m",
       {"<Primary><Shift>M", "<Shift><Ctrl>m", "<control><shift>m"}},
      {{.alt = true, .control = true, .meta = true, .shift = true, .key = "Digit7"},
       "<Control><Alt><Shift><Super>7",
       {"<Mod4><Mod1><Shift><Primary>7"}},
      {{.meta = true, .key = "Space"}, "<Super>space", {"<Super>Space"}},
      {{.control = true, .key = "F12"}, "<Control>F12", {"<Ctrl>f12"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gnome_accelerator(c.hotkey), c.written);
    EXPECT_EQ(parse_gnome_accelerator(c.written), c.hotkey) << c.written;
    for (const std::string& other : c.read) {
      EXPECT_EQ(parse_gnome_accelerator(other), c.hotkey) << other;
    }
  }
  // Empty or disabled bindings, keys no hotkey names, broken texts: no hotkey.
  for (const char* text : {"", "disabled", "<Super>Print", "<Control>F13", "<Control>F0",
                           "<Control", "<Fn>m", "<Alt>"}) {
    EXPECT_FALSE(parse_gnome_accelerator(text)) << text;
  }
}

}  // namespace
}  // namespace tallyjot
