#include "settings/prompt_style.hpp"

#include <gtest/gtest.h>

#include "settings_fixture.hpp"

namespace tallyjot {
namespace {

struct PromptStyle : testing::SettingsTest {
  // What the log holds when each toggle is reported.
  std::vector<std::string> last_line_at_toggle;
  SettingsReactions reactions{
      .prompt_mode_toggled = [this](App&) { last_line_at_toggle.push_back(texts().back()); }};
};

TEST_F(PromptStyle, InvalidValuesAreRefusedBeforeAnyChange) {
  for (const char* mode : {"Minimal", "DEFAULT", "", "compact"}) {
    auto s = save_prompt_mode_setting(app(), mode);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Invalid prompt mode specified.");
  }
  EXPECT_EQ(state().prompt_mode.get(), "default");
  EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(PromptStyle, SaveAndToggle) {
  ASSERT_TRUE(save_prompt_mode_setting(app(), "minimal"));
  EXPECT_EQ(texts()[0], "Saving prompt_mode setting: minimal");
  EXPECT_EQ(stored()["prompt_mode"], "minimal");
  EXPECT_FALSE(stored().contains("selected_properties"));

  struct Case {
    std::string before;
    std::string after;
  };
  for (const Case& c : std::vector<Case>{{"minimal", "default"},
                                         {"default", "minimal"},
                                         {"compact", "minimal"},
                                         {"Minimal", "minimal"}}) {
    state().prompt_mode.set(c.before);
    take_lines();
    last_line_at_toggle.clear();
    ASSERT_TRUE(toggle_prompt_mode(app(), reactions));
    auto got = texts();
    EXPECT_EQ(got.front(), "Toggle prompt mode command started");
    EXPECT_EQ(got[1], "Toggling mode from " + c.before + " to " + c.after);
    EXPECT_EQ(got.back(), "Toggle prompt mode command completed");
    EXPECT_EQ(state().prompt_mode.get(), c.after);
    EXPECT_EQ(stored()["prompt_mode"], c.after);
    // Reported once, after the save and before the last line.
    EXPECT_EQ(last_line_at_toggle, std::vector<std::string>{got[got.size() - 2]});
  }
  // No window is touched by either command.
  EXPECT_TRUE(run->shell.events().empty());
}

TEST_F(PromptStyle, AFailedToggleSaveIsStillReported) {
  std::filesystem::create_directories(file(kSettingsFile) / "x");
  std::filesystem::create_directories(file(kFallbackFile) / "x");
  EXPECT_FALSE(toggle_prompt_mode(app(), reactions).ok());
  EXPECT_EQ(state().prompt_mode.get(), "minimal");
  EXPECT_EQ(last_line_at_toggle.size(), 1u);
}

}  // namespace
}  // namespace tallyjot
