#pragma once

// The real program under test, each test with its own home folder, under the
// private X server and D-Bus session the e2e program runs in. Shared by every
// end-to-end test: starting the program (with or without a driver attached to
// its pages), its settings file, its X windows and key presses.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/program.hpp"
#include "support/temp_dir.hpp"
#include "support/webdriver.hpp"

namespace tallyjot::testing {

constexpr const char* kIdentifier = "dev.tallyjot.app";
constexpr const char* kBanner = "========== STARTING tallyjot APPLICATION ==========";

// How long a wait for what the program should do may take: generous, since
// a loaded machine starts WebKit slowly; a wait costs only when it fails.
constexpr int kPatienceMs = 60000;

// settings.json of a finished set-up: the key secret_e2e, the database db1
// ("Inbox") with one chosen property, the default style, the tutorial seen,
// English.
std::string finished_settings(const std::string& shortcut = "CommandOrControl+Shift+M",
                              const std::string& property = "Due");
// Database db1's schema: the title Name and the date Due.
constexpr const char* kDueSchema = R"({"object": "database", "id": "db1", "properties": {
  "Name": {"id": "title", "name": "Name", "type": "title", "title": {}},
  "Due": {"id": "d1", "name": "Due", "type": "date", "date": {}}}})";

// The executable under test (the automation build of the program).
const std::string& program_path();

struct XWindow {
  std::string id;
  int width = 0;
  int height = 0;
  bool viewable = false;
};

// The X window with exactly this title (a mapped one first), if any.
std::optional<XWindow> find_window(const std::string& title);
bool wait_window(const std::string& title,
                 const std::function<bool(const std::optional<XWindow>&)>& ok);
// Ids of the mapped windows with exactly this title.
std::vector<std::string> visible_windows(const std::string& title);
// The window an X window is transient for (WM_TRANSIENT_FOR), as xdotool
// numbers windows, if any.
std::optional<unsigned long> transient_for(const std::string& id);
// Presses keys through xdotool ("ctrl+shift+m").
void press(const std::string& keys);
std::string joined(const std::vector<std::string>& lines);

// A window manager (openbox) on the test's display, as a user has one: it
// gives new windows, dialogs too, the focus. Up once it manages the screen;
// ended with the object.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool managing() const { return managing_; }
  // What it printed.
  std::string log() const;

 private:
  std::filesystem::path log_path() const { return home_.path() / "openbox.log"; }
  TempDir home_;
  pid_t pid_ = -1;
  bool managing_ = false;
};

class ProgramTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::filesystem::path home = temp.path();

  // The test's own home and XDG folders, plus any extra variables.
  std::map<std::string, std::string> env(
      const std::map<std::string, std::string>& extra = {}) const;
  std::filesystem::path config_dir() const { return home / "config" / kIdentifier; }
  // Writes settings.json before a start.
  void store(const std::string& json) const;

  std::unique_ptr<Program> start(const std::map<std::string, std::string>& extra = {},
                                 const std::vector<std::string>& unset = {});
  // The same with arguments after the program's name.
  std::unique_ptr<Program> start_with(const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& extra = {},
                                      const std::vector<std::string>& unset = {});
  // The program with a driver attached to its pages, once its shortcut is
  // being registered (the setup hook has run).
  std::unique_ptr<Program> start_driven(std::unique_ptr<WebDriver>& driver,
                                        const std::map<std::string, std::string>& extra = {},
                                        int timeout_ms = 120000);

  // Without a finished setup the settings page shows and focuses `main`
  // once it has settled on its view; quick-add cases wait for that so that it
  // takes no focus later.
  static void wait_for_settings_page(WebDriver& driver);
  // A first start's landing page: its "Let's start" pressed.
  static void leave_landing_page(WebDriver& driver);
  // A run that stores a finished set-up through its page (database db1,
  // the property Due, the default style) and ends on SIGTERM.
  void store_finished_setup(const std::map<std::string, std::string>& extra);
  // Past the landing page into the wizard's first step, the key field focused.
  static void open_key_step(WebDriver& driver);
  // The quick-add page pins its window from its stored preference when its
  // prompt mounts; a test's own pin call must come after that.
  static void wait_for_quick_add_page(WebDriver& driver);
  // The shortcut opens the default prompt: its window shows, its page has
  // mounted and it has the keyboard focus (the page asks for it after
  // showing the window).
  static void open_quick_add(WebDriver& driver);
  // The title of the window with the X keyboard focus, empty for none.
  static std::string focused_window_title();
};

}  // namespace tallyjot::testing
