#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace tallyjot::testing {
namespace {

std::vector<std::string_view> args(std::initializer_list<std::string_view> list) {
  return list;
}

TEST(CommandLine, AnActionOrNoneIsARequestForTheProgram) {
  struct Case {
    std::vector<std::string_view> args;
    std::string action;
  };
  const Case cases[] = {
      {{}, ""},
      {{"--quick-add"}, "quick-add"},
      {{"--settings"}, "settings"},
      {{"--quit"}, "quit"},
      {{"--quick-add", "--quick-add"}, "quick-add"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_command_line(c.args);
    ASSERT_TRUE(parsed.request) << c.action;
    EXPECT_FALSE(parsed.answer) << c.action;
    EXPECT_EQ(parsed.request->action, c.action);
  }
}

TEST(CommandLine, HelpListsEveryOptionAndVersionIsOneLine) {
  auto help = parse_command_line(args({"--help"}));
  ASSERT_TRUE(help.answer);
  EXPECT_FALSE(help.request);
  EXPECT_EQ(help.answer->code, 0);
  EXPECT_FALSE(help.answer->error);
  for (const char* option : {"--quick-add", "--settings", "--quit", "--help", "--version"}) {
    EXPECT_NE(help.answer->text.find("\n  " + std::string(option) + " "), std::string::npos)
        << option << " in\n"
        << help.answer->text;
  }

  auto version = parse_command_line(args({"--version"}));
  ASSERT_TRUE(version.answer);
  EXPECT_EQ(version.answer->code, 0);
  EXPECT_FALSE(version.answer->error);
  EXPECT_TRUE(
      std::regex_match(version.answer->text, std::regex("tallyjot [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.answer->text;
}

TEST(CommandLine, AMistakeIsOneLineOnStandardErrorWithCode2) {
  struct Case {
    std::vector<std::string_view> args;
    std::string line;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "tallyjot: unknown option '--frobnicate'; see 'tallyjot --help'\n"},
      {{"-h"}, "tallyjot: unknown option '-h'; see 'tallyjot --help'\n"},
      {{"notes.txt"}, "tallyjot: unexpected argument 'notes.txt'; see 'tallyjot --help'\n"},
      // The first mistake wins over a later --help.
      {{"--frobnicate", "--help"},
       "tallyjot: unknown option '--frobnicate'; see 'tallyjot --help'\n"},
      {{"--quick-add", "--quit"},
       "tallyjot: '--quit' cannot be combined with another action; see 'tallyjot --help'\n"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_command_line(c.args);
    ASSERT_TRUE(parsed.answer) << c.line;
    EXPECT_FALSE(parsed.request);
    EXPECT_EQ(parsed.answer->text, c.line);
    EXPECT_TRUE(parsed.answer->error);
    EXPECT_EQ(parsed.answer->code, 2);
  }
}

TEST(CommandLine, TheOfferedActionsAreThoseOfTheOptions) {
  EXPECT_EQ(start_actions(), (std::vector<std::string>{"quick-add", "settings", "quit"}));
}

}  // namespace
}  // namespace tallyjot::testing
