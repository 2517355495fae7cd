#include "support/e2e_session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/loopback.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {

namespace fs = std::filesystem;

const std::string& program_path() {
  static const std::string path = fs::canonical(TALLYJOT_PROGRAM).string();
  return path;
}

std::optional<XWindow> find_window(const std::string& title) {
  std::string ids = command_output("xdotool search --name '^" + title + "$' 2>/dev/null");
  std::istringstream lines(ids);
  std::string id;
  std::optional<XWindow> found;
  while (std::getline(lines, id)) {
    if (id.empty()) continue;
    std::string info = command_output("xwininfo -id " + id + " 2>/dev/null");
    std::smatch m;
    XWindow w{id};
    if (std::regex_search(info, m, std::regex("Width: (\\d+)"))) w.width = std::stoi(m[1]);
    if (std::regex_search(info, m, std::regex("Height: (\\d+)"))) w.height = std::stoi(m[1]);
    w.viewable = info.find("Map State: IsViewable") != std::string::npos;
    if (!found || (w.viewable && !found->viewable)) found = w;
  }
  return found;
}

bool wait_window(const std::string& title,
                 const std::function<bool(const std::optional<XWindow>&)>& ok) {
  return pump_until([&] { return ok(find_window(title)); }, kPatienceMs);
}

std::vector<std::string> visible_windows(const std::string& title) {
  std::istringstream lines(
      command_output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
  std::vector<std::string> ids;
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

std::optional<unsigned long> transient_for(const std::string& id) {
  std::string info = command_output("xprop -id " + id + " WM_TRANSIENT_FOR 2>/dev/null");
  std::smatch m;
  if (!std::regex_search(info, m, std::regex("window id # (0x[0-9a-f]+)"))) return std::nullopt;
  return std::stoul(m[1], nullptr, 16);
}

void press(const std::string& keys) {
  ASSERT_EQ(std::system(("xdotool key " + keys).c_str()), 0);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

WindowManager::WindowManager() {
  // Its own home, so that runs side by side share no session files.
  auto entries = environment_with({{"HOME", home_.path().string()},
                                   {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                                   {"XDG_CACHE_HOME", (home_.path() / "cache").string()}});
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  char openbox[] = "openbox";
  char no_session[] = "--sm-disable";
  char* argv[] = {openbox, no_session, nullptr};
  const std::string log = log_path().string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (posix_spawnp(&pid_, openbox, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ > 0) {
    managing_ = pump_until(
        [] {
          return command_output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                     .find("window id") != std::string::npos;
        },
        kPatienceMs);
  }
}

std::string WindowManager::log() const {
  std::ifstream in(log_path());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

WindowManager::~WindowManager() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::map<std::string, std::string> ProgramTest::env(
    const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> e = {{"HOME", home.string()},
                                          {"XDG_CONFIG_HOME", (home / "config").string()},
                                          {"XDG_DATA_HOME", (home / "data").string()},
                                          {"XDG_CACHE_HOME", (home / "cache").string()},
                                          {"XDG_RUNTIME_DIR", home.string()}};
  for (const auto& [k, v] : extra) e[k] = v;
  return e;
}

std::string finished_settings(const std::string& shortcut, const std::string& property) {
  return R"({"notion_api_key": "secret_e2e", "notion_database_id": "db1", )"
         R"("notion_database_title": "Inbox", "shortcut": ")" +
         shortcut + R"(", "prompt_mode": "default", "selected_properties": [")" + property +
         R"("], "setup_completed": true, "has_seen_tutorial": true, "language": "en"})";
}

void ProgramTest::store(const std::string& json) const {
  fs::create_directories(config_dir());
  std::ofstream(config_dir() / "settings.json") << json;
}

std::unique_ptr<Program> ProgramTest::start(const std::map<std::string, std::string>& extra,
                                            const std::vector<std::string>& unset) {
  return std::make_unique<Program>(program_path(), env(extra), unset);
}

std::unique_ptr<Program> ProgramTest::start_with(const std::vector<std::string>& args,
                                                 const std::map<std::string, std::string>& extra,
                                                 const std::vector<std::string>& unset) {
  std::vector<std::string> argv{program_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<Program>(std::move(argv), env(extra), unset);
}

std::unique_ptr<Program> ProgramTest::start_driven(std::unique_ptr<WebDriver>& driver,
                                                   const std::map<std::string, std::string>& extra,
                                                   int timeout_ms) {
  int inspector = free_port();
  auto e = env(extra);
  e["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
  auto program = std::make_unique<Program>(program_path(), e);
  if (!program->wait_for_out("Registering shortcut from settings", timeout_ms)) {
    ADD_FAILURE() << "The program did not come up. stdout:\n"
                  << joined(program->out()) << "stderr:\n"
                  << joined(program->err()) << "threads:\n"
                  << program->stacks();
  }
  driver = std::make_unique<WebDriver>(program_path(), inspector);
  EXPECT_TRUE(driver->connected());
  return program;
}

void ProgramTest::store_finished_setup(const std::map<std::string, std::string>& extra) {
  std::unique_ptr<WebDriver> driver;
  auto first = start_driven(driver, extra);
  ASSERT_TRUE(driver->switch_to_label("main"));
  ASSERT_EQ(driver->call("window.__TALLYJOT__.invoke('save_settings_to_store', {apiKey: "
                         "'secret_e2e', databaseId: 'db1', shortcut: 'CommandOrControl+Shift+M', "
                         "promptMode: 'default', selectedProperties: ['Due'], hasSeenTutorial: "
                         "true, language: 'en'})"),
            Json({{"ok", nullptr}}));
  ::kill(first->pid(), SIGTERM);
  ASSERT_EQ(first->wait_exit(kPatienceMs), 0);
}

void ProgramTest::leave_landing_page(WebDriver& driver) {
  ASSERT_TRUE(pump_until(
      [&] {
        return driver.script(
                   "const b = [...document.querySelectorAll('button')]"
                   "  .find(b => b.textContent.includes(\"Let's start\"));"
                   "if (b) b.click(); return !!b;") == true;
      },
      kPatienceMs));
}

void ProgramTest::open_key_step(WebDriver& driver) {
  ASSERT_NO_FATAL_FAILURE(leave_landing_page(driver));
  ASSERT_TRUE(pump_until(
      [&] {
        return driver.script(
                   "return document.activeElement && "
                   "document.activeElement.dataset.testid === 'api-key-input'") == true;
      },
      kPatienceMs));
}

void ProgramTest::wait_for_settings_page(WebDriver& driver) {
  ASSERT_TRUE(driver.switch_to_label("main"));
  ASSERT_TRUE(pump_until(
      [&] {
        return driver.script(
                   "return document.querySelector('[data-testid=app-loading]') === null") == true;
      },
      kPatienceMs));
  ASSERT_TRUE(pump_until([] { return focused_window_title() == "tallyjot"; }, kPatienceMs));
  // The page asks for the focus twice, once shown after its first render and
  // once its view is decided; the later request may still be on its way when
  // the first has taken effect. Window calls are answered in their order, so
  // the page's requests have been made once a few of ours have come back.
  pump_until([] { return false; }, 300);
  EXPECT_EQ(driver.call("(async () => { const w = window.__TALLYJOT__.currentWindow;"
                        " for (let i = 0; i < 4; i++) await w.isVisible(); })()"),
            Json({{"ok", nullptr}}));
}

void ProgramTest::wait_for_quick_add_page(WebDriver& driver) {
  ASSERT_TRUE(driver.switch_to_label("quick-add"));
  ASSERT_TRUE(pump_until(
      [&] {
        return driver.script(
                   "return document.querySelector('[data-testid=quick-add-error], "
                   "[data-testid=quick-add-prompt], [data-testid=minimal-error], "
                   "[data-testid=minimal-prompt]') !== null") == true;
      },
      kPatienceMs));
}

void ProgramTest::open_quick_add(WebDriver& driver) {
  press("ctrl+shift+m");
  ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return w && w->viewable; }));
  wait_for_quick_add_page(driver);
  ASSERT_TRUE(pump_until([] { return focused_window_title() == "Add to tallyjot"; }, kPatienceMs))
      << focused_window_title();
}

std::string ProgramTest::focused_window_title() {
  std::string title = command_output("xdotool getwindowfocus getwindowname 2>/dev/null");
  if (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

}  // namespace tallyjot::testing
