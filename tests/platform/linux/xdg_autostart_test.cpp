#include "platform/linux/xdg_autostart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
  const fs::path executable = home / "opt/tallyjot/bin/tallyjot";
  XdgAutostart autostart{executable.string()};

  void SetUp() override {
    env.set("HOME", home.string());
    env.set("XDG_CONFIG_HOME", std::nullopt);
    program(executable);
  }

  // An executable script at path that writes its own path to `ran`.
  fs::path program(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\necho \"$0\" >\"" << (home / "ran").string() << "\"\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // Launches the entry as the desktop does and says which program ran.
  std::string launch() {
    fs::remove(home / "ran");
    std::string command = "gio launch '" + entry().string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "launch failed";
    // The shell makes the file before it writes the line: wait for the line.
    std::string line;
    for (int i = 0; i < 3000; ++i) {
      std::ifstream in(home / "ran");
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!text.empty() && text.back() == '\n') {
        line = text.substr(0, text.size() - 1);
        break;
      }
      ::usleep(10'000);
    }
    return line;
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
            "[Desktop Entry]\nType=Application\nName=tallyjot\n"
            "Comment=Add pages to a Notion database from the tray\n"
            "Exec=" +
                executable.string() + "\nTryExec=" + executable.string() +
                "\n"
                "Icon=dev.tallyjot.app\nTerminal=false\nStartupNotify=false\n"
                "X-GNOME-Autostart-enabled=true\nX-KDE-autostart-phase=2\n");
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
           Case{"[Desktop Entry]\nExec=sh\nHidden=true\n", false},
           Case{"[Desktop Entry]\nExec=sh\nX-GNOME-Autostart-enabled = false\r\n", false},
           Case{"[Desktop Entry]\nExec=sh\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
           Case{"[Desktop Entry]\nExec=sh\n[Desktop Action other]\nHidden=true\n", true},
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

TEST_F(XdgEntry, AnEntryWhoseProgramIsGoneIsOff) {
  program(home / "bin/tallyjot");
  env.set("PATH", (home / "bin").string() + ":/usr/bin:/bin");
  const std::string gone = (home / "gone/tallyjot").string();
  struct Case {
    std::string keys;
    bool enabled;
  };
  for (const Case& c : {
           Case{"TryExec=" + gone + "\nExec=sh", false},
           Case{"Exec=" + gone + " --flag", false},
           Case{"Exec=\"" + (home / "gone dir/tallyjot").string() + "\"", false},
           Case{"Exec=no-such-program-anywhere", false},
           Case{"TryExec=tallyjot\nExec=tallyjot", true},
           Case{"Exec=" + (home / "bin/tallyjot").string() + " --quick-add", true},
           Case{"TryExec=relative/tallyjot\nExec=sh", false},
       }) {
    write_entry("[Desktop Entry]\n" + c.keys + "\n");
    EXPECT_EQ(*autostart.is_enabled(), c.enabled) << c.keys;
  }
}

TEST_F(XdgEntry, AnInstalledProgramGoesByItsName) {
  // PATH finds this very file: the entry names it; another file of the same
  // name first on PATH, or none: the absolute path.
  fs::path installed = program(home / "usr/bin/tallyjot");
  program(home / "elsewhere/tallyjot");
  struct Case {
    std::string path;
    std::string exec;
  };
  for (const Case& c : {
           Case{(home / "usr/bin").string() + ":/usr/bin", "tallyjot"},
           Case{(home / "elsewhere").string() + ":" + (home / "usr/bin").string() + ":/usr/bin",
                installed.string()},
           Case{"/usr/bin:/bin", installed.string()},
       }) {
    env.set("PATH", c.path);
    ASSERT_TRUE(XdgAutostart(installed.string()).enable().ok());
    std::string text = read_entry();
    EXPECT_NE(text.find("\nExec=" + c.exec + "\nTryExec=" + c.exec + "\n"), std::string::npos)
        << c.path << "\n"
        << text;
    EXPECT_EQ(launch(), c.exec == "tallyjot" ? installed.string() : c.exec) << c.path;
  }
}

TEST_F(XdgEntry, AStartRepointsItsEntryOnceTheBuildFolderMoved) {
  env.set("PATH", "/usr/bin:/bin");
  fs::path before = program(home / "build/tallyjot");
  XdgAutostart first(before.string());
  ASSERT_TRUE(first.enable().ok());
  EXPECT_EQ(launch(), before.string());

  fs::rename(home / "build", home / "moved build");
  const fs::path after = home / "moved build/tallyjot";
  EXPECT_EQ(launch(), "launch failed");
  XdgAutostart moved(after.string());
  EXPECT_EQ(*moved.is_enabled(), false);

  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  app.platform().autostart = &moved;
  testing::LogCapture log;
  follow_moved_program(app);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Start at login named " + before.string() +
                                                   ", which no longer exists; it now starts " +
                                                   after.string()}));
  EXPECT_EQ(*moved.is_enabled(), true);
  EXPECT_EQ(launch(), after.string());

  // Nothing to do once it is right, nor for an entry switched off.
  log.clear();
  follow_moved_program(app);
  write_entry("[Desktop Entry]\nExec=" + before.string() + "\nHidden=true\n");
  follow_moved_program(app);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(read_entry(), "[Desktop Entry]\nExec=" + before.string() + "\nHidden=true\n");
}

TEST(DesktopExecValue, QuotesWhatTheFormatReserves) {
  EXPECT_EQ(desktop_exec_value("/usr/bin/tallyjot"), "/usr/bin/tallyjot");
  EXPECT_EQ(desktop_exec_value("/opt/my apps/tallyjot"), "\"/opt/my apps/tallyjot\"");
  EXPECT_EQ(desktop_exec_value("/opt/100%/tallyjot"), "/opt/100%%/tallyjot");
  EXPECT_EQ(desktop_exec_value("/opt/a$b\"c/x"), "\"/opt/a\\\\$b\\\\\"c/x\"");
}

}  // namespace
}  // namespace tallyjot
