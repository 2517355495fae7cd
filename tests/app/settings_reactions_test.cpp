// What the settings commands bring about in the other subsystems, through
// the program's command table as a page calls them.
#include "app/settings_reactions.hpp"

#include <gtest/gtest.h>

#include "desktop/quick_add.hpp"
#include "desktop/tray_menu.hpp"
#include "settings/settings_fixture.hpp"
#include "support/page_call.hpp"
#include "support/poll.hpp"

namespace tallyjot {
namespace {

using testing::Line;

struct CountingTray : Tray {
  int rebuilds = 0;
  std::vector<MenuItem> menu;
  Status set_menu(const std::vector<MenuItem>& items) override {
    ++rebuilds;
    menu = items;
    return {};
  }
};

struct SettingsReactionsTest : testing::SettingsTest {
  std::shared_ptr<CountingTray> tray = std::make_shared<CountingTray>();
  void SetUp() override {
    SettingsTest::SetUp();
    app().platform().tray.set(tray);
  }
  void TearDown() override {
    app().platform().tray.set(nullptr);
    SettingsTest::TearDown();
  }
  std::pair<bool, Json> call(const std::string& name, Json args = Json::object()) {
    return testing::page_call(app(), name, std::move(args));
  }
};

TEST_F(SettingsReactionsTest, ALanguageChangeRelabelsTheTray) {
  ASSERT_TRUE(call("save_language_setting", {{"language", "de"}}).first);
  EXPECT_EQ(tray->rebuilds, 1);
  EXPECT_EQ(tray->menu[1].label, "Einstellungen");

  ASSERT_TRUE(call("save_language_setting", {{"language", "de"}}).first);
  EXPECT_EQ(tray->rebuilds, 1);

  // Without a tray the change stands and the log says why nothing else did.
  app().platform().tray.set(nullptr);
  take_lines();
  auto [ok, value] = call("save_language_setting", {{"language", "en"}});
  EXPECT_TRUE(ok) << value;
  EXPECT_EQ(take_lines().back(),
            (Line{Stream::err,
                  "Error updating tray menu after language change: Tray icon not "
                  "found in static ref for update."}));
  EXPECT_EQ(stored()["language"], "en");
}

TEST_F(SettingsReactionsTest, AResetEmptiesTheSchemaCacheAndBringsUpTheSettingsWindow) {
  state().schema_cache.set(Json::object());
  state().schema_cache_time.set(5);
  state().schema_cache_settings_key.set("abc");
  WindowRecipe hidden;
  hidden.label = "main";
  hidden.visible = false;
  ASSERT_TRUE(run->shell.build_window(hidden).ok());
  take_lines();

  ASSERT_TRUE(call("reset_settings").first);
  EXPECT_FALSE(state().schema_cache.get().has_value());
  EXPECT_EQ(state().schema_cache_time.get(), 0u);
  EXPECT_EQ(state().schema_cache_settings_key.get(), "");
  EXPECT_EQ(take_lines(), (std::vector<Line>{{Stream::out, "Schema cache cleared"}}));
  EXPECT_EQ(run->shell.events(), (std::vector<std::string>{"main:build", "*:emit settings-reset",
                                                           "main:show", "main:focus"}));
}

TEST_F(SettingsReactionsTest, AResetWithoutTheSettingsWindowBuildsIt) {
  ASSERT_TRUE(call("reset_settings").first);
  for (const auto& l : take_lines()) EXPECT_EQ(l.stream, Stream::out) << l;
  EXPECT_EQ(run->shell.events(), (std::vector<std::string>{"*:emit settings-reset", "main:build"}));
  auto main = run->shell.test_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->recipe().url, "/");
}

TEST_F(SettingsReactionsTest, AToggleReopensAnOpenPromptInTheNewStyle) {
  ASSERT_TRUE(create_quick_add_window(app()).ok());
  ASSERT_TRUE(call("toggle_prompt_mode").first);
  // The reopen runs on a thread of its own: a close, then an open in the new
  // style. Nothing plays the event loop here, so the close stays a request
  // and the open finds the window still there.
  auto focused = [this] {
    auto got = run->shell.events();
    return std::find(got.begin(), got.end(), "quick-add:focus") != got.end();
  };
  testing::poll_until(focused);
  auto got = run->shell.events();
  auto close = std::find(got.begin(), got.end(), "quick-add:close");
  auto focus = std::find(got.begin(), got.end(), "quick-add:focus");
  ASSERT_NE(focus, got.end());
  EXPECT_LT(close, focus);
  EXPECT_EQ(run->shell.test_window("quick-add")->width(), quick_add_window_recipe("minimal").width);
}

}  // namespace
}  // namespace tallyjot
