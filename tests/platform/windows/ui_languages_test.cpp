#include "platform/windows/ui_languages.hpp"

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "settings/language.hpp"
#include "support/log_capture.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

// The test runs with LC_ALL=pt_BR.UTF-8, from which wine takes the user's
// interface language.
TEST(UiLanguages, SystemLocaleComesFromTheFirstPreferredLanguage) {
  UiLanguages languages;
  auto list = languages.preferred_languages();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), "pt-BR");

  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  app.platform().locale = &languages;
  testing::LogCapture log;
  EXPECT_EQ(get_system_locale(app), "pt");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"System locale detected: pt-BR",
                                                   "Extracted language code: pt"}));
  EXPECT_EQ(get_current_language(app), "pt");
}

TEST(UiLanguages, ListsSplitAtTheirTerminators) {
  struct Case {
    std::wstring list;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {std::wstring(L"pt-BR\0en-US\0\0", 14), {"pt-BR", "en-US"}},
      {std::wstring(L"de-DE\0\0", 7), {"de-DE"}},
      {std::wstring(L"\0\0", 2), {}},
      {std::wstring(L"sr-Latn-RS\0", 11), {"sr-Latn-RS"}},  // without the final empty name
  };
  for (const auto& c : cases) EXPECT_EQ(split_multi_string(c.list.data(), c.list.size()), c.names);
}

}  // namespace
}  // namespace tallyjot
