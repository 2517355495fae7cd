#include "desktop/tray_menu.hpp"

#include <gtest/gtest.h>

#include "core/locale.hpp"
#include "core/log.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

struct FakeTray : Tray {
  std::vector<MenuItem> menu;
  std::string refuse;
  Status set_menu(const std::vector<MenuItem>& items) override {
    if (!refuse.empty()) return Error{refuse};
    menu = items;
    return {};
  }
};

struct FixedLocale : Locale {
  std::vector<std::string> tags;
  std::vector<std::string> preferred_languages() override { return tags; }
};

TEST(TrayTranslations, OnlyExactDeIsGerman) {
  EXPECT_EQ(tray_translations("de"), (std::array<std::string, 3>{"tallyjot öffnen", "Einstellungen", "Beenden"}));
  for (const char* code : {"en", "DE", "de-AT", "fr", ""}) {
    EXPECT_EQ(tray_translations(code), (std::array<std::string, 3>{"Open tallyjot", "Settings", "Quit"})) << code;
  }
}

struct Rebuild : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  FixedLocale locale;
  std::vector<std::pair<Stream, std::string>> lines;
  LogSink previous;

  void SetUp() override {
    app.platform().locale = &locale;
    previous = set_log_sink([this](Stream s, std::string_view l) { lines.emplace_back(s, l); });
  }
  void TearDown() override {
    set_log_sink(previous);
    tray_handle().set(nullptr);
  }
};

TEST_F(Rebuild, WithoutATrayFails) {
  tray_handle().set(nullptr);
  auto s = rebuild_tray_menu(app);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Tray icon not found in static ref for update.");
  EXPECT_EQ(lines.back(), (std::pair<Stream, std::string>{Stream::err, "Tray icon not found in static ref for update."}));
}

TEST_F(Rebuild, FollowsTheStoredLanguageThenTheSystem) {
  auto tray = std::make_shared<FakeTray>();
  tray_handle().set(tray);
  state.language.set("de");
  ASSERT_TRUE(rebuild_tray_menu(app).ok());
  ASSERT_EQ(tray->menu.size(), 3u);
  EXPECT_EQ(tray->menu[0].id, "open_prompt");
  EXPECT_EQ(tray->menu[0].label, "tallyjot öffnen");
  EXPECT_EQ(tray->menu[2].id, "quit");
  EXPECT_EQ(lines.back().second, "✅ Tray menu updated successfully for language: de");

  state.language.set("");
  locale.tags = {"de-CH", "en-US"};
  ASSERT_TRUE(rebuild_tray_menu(app).ok());
  EXPECT_EQ(tray->menu[1].label, "Einstellungen");

  tray->refuse = "menu busy";
  auto s = rebuild_tray_menu(app);
  EXPECT_EQ(s.error(), "Failed to set new tray menu: menu busy");
  EXPECT_EQ(tray->menu[1].label, "Einstellungen");
}

}  // namespace
}  // namespace tallyjot
