// The real program under a private X server and D-Bus session: global
// shortcut, quick-add window, tray menu and exit.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/e2e_session.hpp"
#include "support/sni_watcher.hpp"

// Xlib last: it defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets its own tray watcher, its own driver slot and its own program. Members are
// destroyed in reverse order, so the program goes first, then the driver, then the watcher.
struct Desktop : ProgramTest {
  SniWatcher watcher;
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;

  // Every tray assertion below depends on the watcher, so the test stops here before any start if
  // it is not ready.
  void SetUp() override { ASSERT_TRUE(watcher.ready()); }

  // A first start, driven, on its settled settings page.
  void start_on_settings_page() {
    program = start_driven(driver);
    wait_for_settings_page(*driver);
  }

  // Chooses a tray item by its position (0 open, 1 settings, 2 quit). Quit
  // may end the program before it answers the click.
  void choose(std::size_t position) {
    // Menu 0 belongs to the first tray item. Callers wait for that item before choosing.
    auto entries = watcher.menu(0);
    ASSERT_GT(entries.size(), position);
    bool answered = watcher.click(0, entries[position].id);
    // Only quit (position 2) may go unanswered. Open and settings must acknowledge the click.
    if (position != 2) {
      ASSERT_TRUE(answered);
    }
  }

  // The page's size requests, larger and smaller, as the X server has them.
  static void grows_and_shrinks(WebDriver& driver) {
    ASSERT_NO_FATAL_FAILURE(open_quick_add(driver));
    // Each pair is the height the X server should end with and the height asked for. The requests
    // grow, shrink, take a fractional value and shrink again. 220.6 is expected to land as 221, so
    // fractions are rounded rather than cut. The last accepted size, 220, is the one checked at
    // the end.
    for (auto [height, asked] :
         {std::pair(350, 350.0), std::pair(260, 260.0), std::pair(221, 220.6),
          std::pair(350, 350.0), std::pair(220, 220.0)}) {
      EXPECT_EQ(driver.call(
                    "window.__TALLYJOT__.invoke('resize_quick_add_window', {width: 620, height: " +
                    shortest_decimal(asked) + "})"),
                Json({{"ok", nullptr}}));
      // Waits until the window with this title has width 620 and the expected height. On failure
      // the message shows the height the server has at that moment.
      EXPECT_TRUE(wait_window("Add to tallyjot",
                              [&](auto& w) { return w && w->width == 620 && w->height == height; }))
          << "asked " << asked << ", has "
          << find_window("Add to tallyjot").value_or(XWindow{}).height;
    }
    // A 0 x 0 request is refused with the range error, and the size stays where the last good
    // request left it.
    EXPECT_EQ(
        driver.call("window.__TALLYJOT__.invoke('resize_quick_add_window', {width: 0, height: 0})"),
        Json({{"err",
               "Failed to resize: cannot set the size 0 x 0: each side must be between 1 and 32767 "
               "pixels"}}));
    EXPECT_EQ(find_window("Add to tallyjot").value_or(XWindow{}).height, 220);
  }
};

// The order matters: the shortcut is registered, the tray item appears and the settings page
// settles before the first press. That press builds the window hidden at 620 x 260, and the
// frontend then shows it. The second press closes and destroys it.
TEST_F(Desktop, TheShortcutBuildsAndClosesTheQuickAddWindow) {
  program = start_driven(driver);
  ASSERT_TRUE(
      program->wait_for_out("Global shortcut registered successfully: CommandOrControl+Shift+M"));
  ASSERT_TRUE(watcher.wait_for_items(1, 60000)) << joined(program->err());
  wait_for_settings_page(*driver);

  press("ctrl+shift+m");
  ASSERT_TRUE(
      program->wait_for_out("✅ Quick-add window created (hidden, waiting for frontend to show)"));
  ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return w.has_value(); }));
  // Measured as soon as the window exists, before the frontend shows it.
  auto built = find_window("Add to tallyjot");
  EXPECT_EQ(built->width, 620);
  EXPECT_EQ(built->height, 260);

  ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return w && w->viewable; }));

  press("ctrl+shift+m");
  ASSERT_TRUE(program->wait_for_out("✅ Quick-add window closed successfully"))
      << joined(program->out());
  ASSERT_TRUE(program->wait_for_out("Window 'quick-add' was destroyed."));
  EXPECT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return !w.has_value(); }));
  // The failure message is built only when the assertion fails, so front() is read only when the
  // list is non-empty.
  EXPECT_TRUE(program->err().empty()) << program->err().front();
}

TEST_F(Desktop, AHeldShortcutTogglesOnce) {
  program = start_driven(driver);
  ASSERT_TRUE(program->wait_for_out("Global shortcut registered successfully"));
  wait_for_settings_page(*driver);
  // Only keydown is sent, so the server auto-repeats the held key. The counts at the end show that
  // repeats do not toggle again.
  ASSERT_EQ(std::system("xdotool keydown ctrl+shift+m"), 0);
  ASSERT_TRUE(program->wait_for_out("✅ Quick-add window created"));
  // Held well past the X server's repeat delay (660 ms).
  pump_until([] { return false; }, 1500);
  ASSERT_EQ(std::system("xdotool keyup m shift ctrl"), 0);
  ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return w && w->viewable; }));
  EXPECT_EQ(program->count_out("Shortcut detected!"), 1u);
  EXPECT_EQ(program->count_out("🔄 Toggle quick-add prompt called"), 1u);
}

// The unpinned round runs first. Its window closes on focus loss, so the pinned round opens a
// fresh one.
TEST_F(Desktop, FocusLossHidesAndClosesTheWindowUnlessPinned) {
  ASSERT_NO_FATAL_FAILURE(start_on_settings_page());
  const std::string main_id = find_window("tallyjot")->id;
  for (bool pinned : {false, true}) {
    ASSERT_NO_FATAL_FAILURE(open_quick_add(*driver)) << pinned;
    EXPECT_EQ(driver->call(
                  std::string(
                      "window.__TALLYJOT__.invoke('set_quick_add_always_on_top', {alwaysOnTop: ") +
                  (pinned ? "true" : "false") + "})"),
              Json({{"ok", nullptr}}));
    // The count before the focus moves is the baseline. The pinned round must end with the same
    // count.
    const std::size_t losses = program->count_out("Quick-add lost focus");
    // The settings window takes the focus.
    ASSERT_EQ(std::system(("xdotool windowfocus " + main_id).c_str()), 0);
    if (pinned) {
      // Still there after the focus has moved and a later event has passed.
      pump_until([] { return false; }, 500);
      EXPECT_TRUE(find_window("Add to tallyjot").value_or(XWindow{}).viewable);
      EXPECT_EQ(program->count_out("Quick-add lost focus"), losses);
      press("ctrl+shift+m");  // closes it
      ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return !w.has_value(); }));
    } else {
      EXPECT_TRUE(program->wait_for_out("Quick-add lost focus, hiding and closing..."))
          << joined(program->out());
      EXPECT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return !w.has_value(); }));
    }
  }
}

// The user has been in another window since the last key press the program
// saw: the prompt opened from the tray still takes the focus.
TEST_F(Desktop, TheTrayOpensThePromptWithTheFocusAfterTheUserWasElsewhere) {
  // The prompt is opened and closed with the shortcut first, so the program's last key press comes
  // before the user moves to the settings window.
  ASSERT_NO_FATAL_FAILURE(start_on_settings_page());
  ASSERT_TRUE(watcher.wait_for_items(1, 60000));
  ASSERT_NO_FATAL_FAILURE(open_quick_add(*driver));
  press("ctrl+shift+m");
  ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return !w.has_value(); }));
  ASSERT_EQ(std::system(("xdotool windowfocus " + find_window("tallyjot")->id).c_str()), 0);
  // The focus must really be on the settings window before the tray click, or the test would not
  // cover the case in its name.
  ASSERT_TRUE(pump_until([] { return focused_window_title() == "tallyjot"; }));
  // Item 0 is the tray's open entry.
  choose(0);
  ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return w && w->viewable; }));
  EXPECT_TRUE(pump_until([] { return focused_window_title() == "Add to tallyjot"; }, kPatienceMs))
      << focused_window_title();
}

// The prompt is pinned from its own page. The toggle is then sent from the settings page, and the
// open prompt must come back as the 560 x 220 minimal window. The old window must be gone, with
// its close request logged.
TEST_F(Desktop, APromptStyleToggleReopensTheOpenWindowInTheNewStyle) {
  ASSERT_NO_FATAL_FAILURE(start_on_settings_page());
  ASSERT_NO_FATAL_FAILURE(open_quick_add(*driver));
  // Pinned, as the prompt pages pin it by default; the flag outlives the window.
  EXPECT_EQ(driver->call(
                "window.__TALLYJOT__.invoke('set_quick_add_always_on_top', {alwaysOnTop: true})"),
            Json({{"ok", nullptr}}));
  ASSERT_TRUE(driver->switch_to_label("main"));
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('toggle_prompt_mode')"),
            Json({{"ok", nullptr}}));
  ASSERT_TRUE(wait_window("Quick Add", [](auto& w) { return w && w->viewable; }))
      << joined(program->out());
  auto minimal = find_window("Quick Add");
  EXPECT_EQ(minimal->width, 560);
  EXPECT_EQ(minimal->height, 220);
  EXPECT_FALSE(find_window("Add to tallyjot").has_value());
  EXPECT_TRUE(program->wait_for_out("Window 'quick-add' close requested."));
}

// Without a window manager, the program must also print no CRITICAL line on stderr during the
// resizes.
TEST_F(Desktop, TheQuickAddWindowGrowsAndShrinks) {
  ASSERT_NO_FATAL_FAILURE(start_on_settings_page());
  grows_and_shrinks(*driver);
  for (const auto& line : program->err())
    EXPECT_EQ(line.find("CRITICAL"), std::string::npos) << line;
}

// The same sizes are expected when a window manager handles the requests.
TEST_F(Desktop, TheQuickAddWindowGrowsAndShrinksUnderAWindowManager) {
  WindowManager wm;
  ASSERT_TRUE(wm.managing()) << wm.log();
  ASSERT_NO_FATAL_FAILURE(start_on_settings_page());
  grows_and_shrinks(*driver);
}

// A process by its pid and start time, so that a reused pid is not taken for it.
struct Process {
  pid_t pid;
  std::string name;
  // The start time is the 22nd stat field. It is compared later so that a new process with a
  // reused pid is not counted as the old one.
  std::string started;
};

// The stat fields after the name: state, parent, ..., start time (22nd).
std::optional<std::vector<std::string>> stat_of(pid_t pid, std::string* name = nullptr) {
  // A missing or unreadable file gives empty text, and the search below then returns nullopt.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name may contain spaces and parentheses, so it runs from the first '(' to the last ')'.
  auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  if (name) *name = text.substr(open + 1, close - open - 1);
  // close + 2 skips the ") " before the state field.
  std::istringstream rest(text.substr(close + 2));
  // Two placeholders line the indices up with stat's numbering. For "1234 (Web Content) S 1 …" the
  // name is "Web Content", index 2 is "S" (the state), index 3 is "1" (the parent) and index 21 is
  // the start time.
  std::vector<std::string> fields{"", ""};  // pid and name
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

std::vector<Process> children_of(pid_t parent) {
  std::vector<Process> out;
  // Only numeric names under /proc are processes. A process that exits before its stat is read
  // gives nullopt and is skipped.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string base = entry.path().filename().string();
    if (base.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string name;
    auto fields = stat_of(std::stoi(base), &name);
    // The size check comes before index 21 is read.
    if (fields && fields->size() > 21 && (*fields)[3] == std::to_string(parent)) {
      out.push_back({std::stoi(base), name, (*fields)[21]});
    }
  }
  return out;
}

// Still there and not a zombie.
bool running(const Process& p) {
  auto fields = stat_of(p.pid);
  // A child counts as gone if its stat is missing, its start time differs (the pid was reused) or
  // its state is Z.
  return fields && fields->size() > 21 && (*fields)[21] == p.started && (*fields)[2] != "Z";
}

// The program ends twice: once by the tray's quit and once by SIGSEGV. Its children are recorded
// first, and after each ending every recorded child must be gone.
TEST_F(Desktop, NoProcessOfTheProgramOutlivesItsQuitOrItsPanic) {
  for (bool panic : {false, true}) {
    program = start();
    ASSERT_TRUE(watcher.wait_for_items(1, 60000));
    std::vector<Process> children;
    // The settings page runs in a web process; the network process serves it.
    ASSERT_TRUE(pump_until(
        [&] {
          children = children_of(program->pid());
          bool web = false, network = false;
          for (const auto& c : children) {
            // The kernel truncates thread and process names to 15 characters, so these prefixes
            // are the full stored names. rfind(x, 0) == 0 is a prefix test.
            web = web || c.name.rfind("WebKitWebProces", 0) == 0;
            network = network || c.name.rfind("WebKitNetworkPr", 0) == 0;
          }
          return web && network;
        },
        60000));
    if (panic) {
      ::kill(program->pid(), SIGSEGV);
      // A fatal signal is expected to make the program exit with 101 after logging the panic.
      EXPECT_EQ(program->wait_exit(), 101);
      EXPECT_TRUE(program->wait_for_err("Application panicked: fatal signal SIGSEGV"));
    } else {
      choose(2);
      EXPECT_EQ(program->wait_exit(), 0);
    }
    for (const auto& c : children)
      EXPECT_FALSE(running(c)) << c.name << " " << c.pid
                               << (panic ? " after a panic" : " after quit");
    // Without this, the next round's wait would count the item left from the previous program.
    watcher.forget_items();
  }
}

// Idle in the tray, no thread of the program polls the machine's memory: the
// kernel's pressure trigger stands in for WebKit's polling monitor.
TEST_F(Desktop, NoThreadPollsTheMachinesMemory) {
  program = start();
  ASSERT_TRUE(watcher.wait_for_items(1, 20000));
  // Waiting for the web process ensures its threads have started before the thread names are
  // listed.
  ASSERT_TRUE(pump_until(
      [&] {
        for (const auto& c : children_of(program->pid()))
          if (c.name.rfind("WebKitWebProces", 0) == 0) return true;
        return false;
      },
      20000));
  std::vector<std::string> threads;
  // Each entry in task/ is a thread of the program; its comm file holds the thread name.
  for (const auto& task :
       fs::directory_iterator("/proc/" + std::to_string(program->pid()) + "/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    threads.push_back(name);
  }
  // More than one thread shows the listing worked, so a zero count below is not a trivially empty
  // result.
  EXPECT_GT(threads.size(), 1u);
  EXPECT_EQ(std::count(threads.begin(), threads.end(), "PressureMonitor"), 0);
}

TEST_F(Desktop, APromptAlertIsTheProgramsOwnDialogAboveThePrompt) {
  ASSERT_NO_FATAL_FAILURE(start_on_settings_page());
  ASSERT_NO_FATAL_FAILURE(open_quick_add(*driver));
  const std::string prompt = find_window("Add to tallyjot")->id;
  // setTimeout lets the script return before the alert blocks the page.
  driver->script("setTimeout(() => alert('Failed to save to Notion: boom'), 0); return null;");
  // A window titled with the program's name, standing for the prompt.
  std::optional<unsigned long> owner;
  EXPECT_TRUE(pump_until(
      [&] {
        // Looks through the visible windows titled with the program's name for one whose transient
        // owner can be read.
        for (const auto& id : visible_windows("tallyjot")) {
          if (auto found = transient_for(id)) owner = found;
        }
        return owner.has_value();
      },
      60000));
  // Window ids are decimal strings, so the prompt's id is parsed to compare with the owner.
  EXPECT_EQ(owner, std::stoul(prompt));
  // No window may carry a page-titled script dialog's title.
  EXPECT_TRUE(visible_windows("JavaScript - tallyjot://localhost/?window=quick-add").empty());
  // The prompt stays while its alert is up.
  EXPECT_TRUE(find_window("Add to tallyjot").value_or(XWindow{}).viewable);
}

TEST_F(Desktop, AShortcutHeldElsewhereIsReportedWithoutFallback) {
  // A second X connection grabs Ctrl+Shift+M on the root window before the program starts, so the
  // program's own grab must fail. XSync makes sure the grab reaches the server first.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XGrabKey(other, XKeysymToKeycode(other, XK_m), ControlMask | ShiftMask, DefaultRootWindow(other),
           False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  program = start();
  ASSERT_TRUE(
      program->wait_for_err("Failed to register global shortcut 'CommandOrControl+Shift+M': "));
  // A shortcut held by another client must not lead to the fallback, unlike a text that fails to
  // parse (next test).
  for (const auto& line : program->out())
    EXPECT_EQ(line.find("fallback"), std::string::npos) << line;
  // Closing the connection releases the grab.
  XCloseDisplay(other);
}

TEST_F(Desktop, AStoredTextThatDoesNotParseFallsBackToControlShiftN) {
  // "ctrl+k" is stored so that parsing fails. The program must then register Ctrl+Shift+N, and
  // pressing it must open the prompt.
  store(R"({"shortcut": "ctrl+k"})");
  program = start();
  ASSERT_TRUE(program->wait_for_err("Failed to parse shortcut string: ctrl+k"));
  ASSERT_TRUE(program->wait_for_out("Registered fallback global shortcut (Ctrl/Cmd+Shift+N)"));
  press("ctrl+shift+n");
  EXPECT_TRUE(program->wait_for_out("✅ Quick-add window created"));
}

TEST_F(Desktop, TrayMenuInTheSavedLanguageOpensSettingsAndQuits) {
  for (const char* language : {"en", "de"}) {
    {
      // A first run finishes the setup through the page's own command.
      std::unique_ptr<WebDriver> setup_driver;
      auto setup = start_driven(setup_driver);
      ASSERT_TRUE(setup_driver->switch_to_label("main"));
      EXPECT_EQ(
          setup_driver->call(
              std::string(
                  "window.__TALLYJOT__.invoke('save_settings_to_store', {apiKey: 'secret_e2e', "
                  "databaseId: 'db1', shortcut: 'CommandOrControl+Shift+M', promptMode: "
                  "'default', selectedProperties: ['Name'], language: '") +
              language + "'})"),
          Json({{"ok", nullptr}}));
      // The first program is released before the background start below. Its tray item is
      // forgotten so the wait below sees the new one.
      setup.reset();
      watcher.forget_items();
    }
    // Background mode: `main` stays hidden until the tray asks for it.
    program = start();
    ASSERT_TRUE(
        program->wait_for_out("App is ready. Use the global shortcut to open quick add prompt."));
    ASSERT_TRUE(watcher.wait_for_items(1, 60000)) << language;
    if (std::string(language) == "en") {
      ASSERT_TRUE(watcher.wait_for_labels(0, {"Open tallyjot", "Settings", "Quit"}, 60000));
    } else {
      ASSERT_TRUE(
          watcher.wait_for_labels(0, {"tallyjot öffnen", "Einstellungen", "Beenden"}, 60000));
    }
    // In background mode the settings window is not shown until the tray's settings item is
    // chosen.
    EXPECT_FALSE(find_window("tallyjot").value_or(XWindow{}).viewable);
    choose(1);
    EXPECT_TRUE(wait_window("tallyjot", [](auto& w) { return w && w->viewable; })) << language;
    // quit ends the program with 0.
    choose(2);
    EXPECT_EQ(program->wait_exit(), 0) << language;
    watcher.forget_items();  // the next run registers afresh
  }
}

// Saving a language while the program runs must relabel the existing tray menu in place.
TEST_F(Desktop, ALanguageChangeRebuildsTheTrayMenu) {
  program = start_driven(driver);
  ASSERT_TRUE(watcher.wait_for_items(1, 60000));
  ASSERT_TRUE(watcher.wait_for_labels(0, {"Open tallyjot", "Settings", "Quit"}, 60000));
  ASSERT_TRUE(driver->switch_to_label("main"));
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('save_language_setting', {language: 'de'})"),
            Json({{"ok", nullptr}}));
  EXPECT_TRUE(watcher.wait_for_labels(0, {"tallyjot öffnen", "Einstellungen", "Beenden"}));
  EXPECT_TRUE(program->wait_for_out("✅ Tray menu updated successfully for language: de"));
}

TEST_F(Desktop, StartAtLoginTogglesThroughThePage) {
  program = start_driven(driver);
  ASSERT_TRUE(driver->switch_to_label("main"));
  fs::path entry = home / "config/autostart/tallyjot.desktop";
  // Each toggle answers with the new state, true then false. The entry file must hold the
  // program's own path on its Exec line while it is on, and must be removed when it is off.
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('toggle_autostart')"), Json({{"ok", true}}));
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(std::string("Exec=") + program_path() + "\n"), std::string::npos) << text;
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('toggle_autostart')"), Json({{"ok", false}}));
  EXPECT_FALSE(fs::exists(entry));
}

// An entry left by a build folder that has gone: the start points it at
// itself and says so.
TEST_F(Desktop, AStartRepointsAStaleStartAtLoginEntry) {
  fs::path entry = home / "config/autostart/tallyjot.desktop";
  // The entry names a quoted path that does not exist. At start the program must log the change,
  // write a TryExec line with its own path and still report start at login as on.
  fs::create_directories(entry.parent_path());
  const std::string gone = (home / "old build/tallyjot").string();
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=tallyjot\nExec=\"" << gone
                       << "\"\nX-GNOME-Autostart-enabled=true\n";
  program = start_driven(driver);
  EXPECT_TRUE(program->wait_for_out("Start at login named " + gone +
                                    ", which no longer exists; it now starts " + program_path()));
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\nTryExec=" + program_path() + "\n"), std::string::npos) << text;
  ASSERT_TRUE(driver->switch_to_label("main"));
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('is_autostart_enabled')"),
            Json({{"ok", true}}));
}

}  // namespace
}  // namespace tallyjot::testing
