#include "settings/language.hpp"

#include <gtest/gtest.h>

#include "core/locale.hpp"
#include "core/log.hpp"
#include "support/fakes.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

struct Language : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  testing::FixedLocale locale;
  std::vector<std::string> lines;
  LogSink previous;
  void SetUp() override {
    app.platform().locale = &locale;
    previous = set_log_sink([this](Stream, std::string_view l) { lines.emplace_back(l); });
  }
  void TearDown() override { set_log_sink(previous); }
};

TEST_F(Language, SystemLocaleCodes) {
  struct Case {
    std::vector<std::string> tags;
    std::string code;
  };
  for (const Case& c : std::vector<Case>{{{"pt-BR"}, "pt"},
                                         {{"en_US"}, "en"},
                                         {{"DE-de", "en"}, "de"},
                                         {{"sr_RS@latin"}, "sr"},
                                         {{"zh-Hant-TW"}, "zh"},
                                         {{}, "en"}}) {
    locale.tags = c.tags;
    EXPECT_EQ(get_system_locale(app), c.code);
  }
}

TEST_F(Language, LogLines) {
  locale.tags = {"pt-BR"};
  get_system_locale(app);
  EXPECT_EQ(lines, (std::vector<std::string>{"System locale detected: pt-BR",
                                             "Extracted language code: pt"}));
  lines.clear();
  locale.tags = {};
  get_system_locale(app);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Could not detect system locale, defaulting to 'en'"}));
}

TEST_F(Language, StoredLanguageWinsUnchecked) {
  locale.tags = {"de-DE"};
  EXPECT_EQ(get_current_language(app), "de");
  state.language.set("fr");
  lines.clear();
  EXPECT_EQ(get_current_language(app), "fr");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(tray_language(app), "fr");
  EXPECT_EQ(lines.back(), "Using user-selected language: fr");
  state.language.set("");
  EXPECT_EQ(tray_language(app), "de");
  EXPECT_EQ(lines.front(), "Using user-selected language: fr");
  EXPECT_EQ(lines[1], "No user language set, detecting system language");
}

}  // namespace
}  // namespace tallyjot
