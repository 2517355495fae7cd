#include "platform/linux/xdg_autostart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/autostart.hpp"
#include "platform/linux/env_guard.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

struct XdgEntry : ::testing::Test {
  testing::TempDir temp;
  fs::path home = temp.path();
  testing::EnvGuard env;
  XdgAutostart autostart{"/opt/tallyjot/bin/tallyjot"};

  void SetUp() override {
    env.set("HOME", home.string());
    env.set("XDG_CONFIG_HOME", std::nullopt);
  }

  fs::path entry() { return home / ".config/autostart/tallyjot.desktop"; }
  void write_entry(const std::string& text) {
    fs::create_directories(entry().parent_path());
    std::ofstream(entry()) << text;
  }
  std::string read_entry() {
    std::ifstream in(entry());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(XdgEntry, ToggleTwiceThroughTheCommands) {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  app.platform().autostart = &autostart;
  testing::LogCapture log;
  Invocation call(app, nullptr);

  EXPECT_EQ(*is_autostart_enabled(call), false);
  EXPECT_EQ(*toggle_autostart(call), true);
  EXPECT_EQ(read_entry(),
            "[Desktop Entry]\nType=Application\nName=tallyjot\nExec=/opt/tallyjot/bin/tallyjot\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(*toggle_autostart(call), false);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_TRUE(log.lines(Stream::err).empty());
}

TEST_F(XdgEntry, SwitchedOffEntriesCountAsOff) {
  struct Case {
    const char* text;
    bool enabled;
  };
  for (const Case& c : {
           Case{"[Desktop Entry]\nExec=x\nHidden=true\n", false},
           Case{"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled = false\r\n", false},
           Case{"[Desktop Entry]\nExec=x\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
           Case{"[Desktop Entry]\nExec=x\n[Desktop Action other]\nHidden=true\n", true},
           Case{"", true},
       }) {
    write_entry(c.text);
    EXPECT_EQ(*autostart.is_enabled(), c.enabled) << c.text;
  }
  // Enabling a switched-off entry rewrites it as on.
  write_entry("[Desktop Entry]\nHidden=true\n");
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_EQ(*autostart.is_enabled(), true);
}

TEST_F(XdgEntry, WhereTheEntryLives) {
  fs::path elsewhere = home / "cfg";
  env.set("XDG_CONFIG_HOME", elsewhere.string());
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_TRUE(fs::exists(elsewhere / "autostart/tallyjot.desktop"));
  EXPECT_FALSE(fs::exists(entry()));

  env.set("XDG_CONFIG_HOME", "relative/path");  // not absolute: ignored
  EXPECT_EQ(*XdgAutostart::entry_path(), entry().string());

  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  EXPECT_FALSE(autostart.is_enabled().ok());
  EXPECT_FALSE(autostart.enable().ok());
}

TEST_F(XdgEntry, Failures) {
  auto missing = autostart.disable();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot remove " + entry().string() + ": No such file or directory");

  // The autostart folder is a file: the query cannot read it.
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config/autostart") << "x";
  auto query = autostart.is_enabled();
  ASSERT_FALSE(query.ok());
  EXPECT_EQ(query.error(),
            "cannot read " + (home / ".config/autostart").string() + ": not a folder");
  EXPECT_FALSE(autostart.enable().ok());
}

TEST(DesktopExecValue, QuotesWhatTheFormatReserves) {
  EXPECT_EQ(desktop_exec_value("/usr/bin/tallyjot"), "/usr/bin/tallyjot");
  EXPECT_EQ(desktop_exec_value("/opt/my apps/tallyjot"), "\"/opt/my apps/tallyjot\"");
  EXPECT_EQ(desktop_exec_value("/opt/100%/tallyjot"), "/opt/100%%/tallyjot");
  EXPECT_EQ(desktop_exec_value("/opt/a$b\"c/x"), "\"/opt/a\\\\$b\\\\\"c/x\"");
}

}  // namespace
}  // namespace tallyjot
