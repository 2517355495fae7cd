// The program's files are the user's alone, whatever the umask it starts
// with: the settings folder and the pages' storage, after a first start and
// after a start over files that an earlier run left open to others.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_session.hpp"

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every folder and file under root (root too) whose mode is not 0700 or 0600,
// with its mode; and how many files there are.
struct Survey {
  std::vector<std::string> open;
  std::size_t files = 0;
};
Survey survey(const fs::path& root) {
  Survey s;
  auto check = [&](const fs::path& p) {
    const auto type = fs::symlink_status(p).type();
    if (type == fs::file_type::regular) ++s.files;
    const mode_t wanted = type == fs::file_type::directory ? 0700 : 0600;
    if ((type == fs::file_type::directory || type == fs::file_type::regular) &&
        mode_of(p) != wanted) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(mode_of(p)));
      s.open.push_back(p.string() + " " + mode);
    }
  };
  check(root);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    check(it->path());
  }
  return s;
}

// What an earlier run with umask 022 left: folders 0755, files 0644.
void open_to_others(const fs::path& root) {
  fs::permissions(root, static_cast<fs::perms>(0755));
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const auto type = it->symlink_status().type();
    if (type == fs::file_type::directory) fs::permissions(it->path(), static_cast<fs::perms>(0755));
    if (type == fs::file_type::regular) fs::permissions(it->path(), static_cast<fs::perms>(0644));
  }
}

struct PrivateFiles : ProgramTest {
  fs::path storage = home / "data" / kIdentifier;

  // A start under umask 022 that writes the settings file and the pages'
  // storage, then ends with the window closed.
  void run_once(const std::string& language) {
    const mode_t old = ::umask(022);
    std::unique_ptr<WebDriver> driver;
    auto program = start_driven(driver);
    ::umask(old);
    wait_for_settings_page(*driver);
    EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('save_language_setting', {language: '" +
                           language + "'})"),
              Json({{"ok", nullptr}}));
    driver->script("localStorage.setItem('tallyjot-probe', '" + language + "'); return null;");
    driver->command("DELETE", "/window");
    EXPECT_EQ(program->wait_exit(kPatienceMs), 0);
  }
};

TEST_F(PrivateFiles, SettingsAndPageStorageAreTheUsersAloneOnAFirstStartAndOverOldFiles) {
  run_once("de");
  ASSERT_TRUE(fs::exists(config_dir() / "settings.json"));
  for (const fs::path& root : {config_dir(), storage}) {
    Survey s = survey(root);
    EXPECT_GT(s.files, 0u) << root;
    EXPECT_TRUE(s.open.empty()) << joined(s.open);
  }

  for (const fs::path& root : {config_dir(), storage}) open_to_others(root);
  ASSERT_EQ(mode_of(config_dir() / "settings.json"), 0644u);
  run_once("en");
  for (const fs::path& root : {config_dir(), storage}) {
    Survey s = survey(root);
    EXPECT_TRUE(s.open.empty()) << joined(s.open);
  }
}

}  // namespace
}  // namespace tallyjot::testing
