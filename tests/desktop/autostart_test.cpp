#include "desktop/autostart.hpp"

#include <gtest/gtest.h>

#include "core/autostart.hpp"
#include "support/fakes.hpp"
#include "support/log_capture.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

using Lines = std::vector<std::string>;

struct AutostartCommands : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  testing::FakeAutostart autostart;
  testing::LogCapture log;
  Invocation call{app, nullptr};

  void SetUp() override { app.platform().autostart = &autostart; }
};

TEST_F(AutostartCommands, PlainCommands) {
  EXPECT_EQ(*is_autostart_enabled(call), false);
  ASSERT_TRUE(enable_autostart(call).ok());
  EXPECT_EQ(*is_autostart_enabled(call), true);
  ASSERT_TRUE(disable_autostart(call).ok());
  EXPECT_EQ(*update_tray_autostart_status(call), nullptr);
  EXPECT_EQ(log.lines(), (Lines{"Autostart status: false", "Autostart enabled successfully",
                                "Autostart status: true", "Autostart disabled successfully",
                                "Tray autostart status update skipped (simplified)"}));

  // Failures are only answers, never log lines.
  log.clear();
  autostart.refuse_change = "read-only folder";
  autostart.queries = 0;
  autostart.query_fails = {true};
  EXPECT_EQ(enable_autostart(call).error(), "Failed to enable autostart: read-only folder");
  EXPECT_EQ(disable_autostart(call).error(), "Failed to disable autostart: read-only folder");
  EXPECT_EQ(is_autostart_enabled(call).error(), "Failed to check autostart status: access denied");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(AutostartCommands, ToggleTwiceVerifiesEachChange) {
  EXPECT_EQ(*toggle_autostart(call), true);
  EXPECT_EQ(log.lines(),
            (Lines{"Toggle autostart requested", "Current autostart state: false",
                   "Enabling autostart...", "✅ Autostart successfully toggled to: true",
                   "✅ Autostart change verified: true"}));
  log.clear();
  EXPECT_EQ(*toggle_autostart(call), false);
  EXPECT_EQ(log.lines()[2], "Disabling autostart...");
  EXPECT_FALSE(autostart.enabled);
}

TEST_F(AutostartCommands, ToggleFailures) {
  struct Case {
    const char* name;
    std::vector<bool> query_fails;
    const char* refuse_change;
    bool ignore_changes;
    std::optional<bool> result;  // none: failed
    std::string text;            // the error, or the standard-error line
  };
  const std::vector<Case> cases = {
      {"first query",
       {true},
       "",
       false,
       std::nullopt,
       "Failed to check autostart status: access denied"},
      {"change refused",
       {},
       "read-only folder",
       false,
       std::nullopt,
       "Failed to toggle autostart: read-only folder"},
      {"mismatch",
       {},
       "",
       true,
       std::nullopt,
       "Autostart toggle failed verification: expected true, got false"},
      {"second query",
       {false, true},
       "",
       false,
       true,
       "Failed to verify autostart change: access denied"},
  };
  for (const Case& c : cases) {
    autostart.enabled = false;
    autostart.queries = 0;
    autostart.query_fails = c.query_fails;
    autostart.refuse_change = c.refuse_change;
    autostart.ignore_changes = c.ignore_changes;
    log.clear();
    auto out = toggle_autostart(call);
    if (c.result) {
      ASSERT_TRUE(out.ok()) << c.name;
      EXPECT_EQ(*out, *c.result) << c.name;
    } else {
      ASSERT_FALSE(out.ok()) << c.name;
      EXPECT_EQ(out.error(), c.text) << c.name;
    }
    EXPECT_EQ(log.lines(Stream::err), (Lines{c.text})) << c.name;
  }
}

}  // namespace
}  // namespace tallyjot
