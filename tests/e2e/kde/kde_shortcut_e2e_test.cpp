// The real program in a KDE Plasma Wayland session (with_kwin.sh): KWin with
// XWayland and its kglobalaccel, Debian's KDE portal backend under the real
// portal frontend, keys pressed through KWin's fake-input protocol.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

constexpr const char* kPrompt = "Add to tallyjot";
constexpr const char* kFieldText =
    "const e = document.activeElement; return e && (e.matches('input, textarea') || "
    "e.getAttribute('contenteditable') === 'true') ? (e.value ?? e.textContent) : null";

// Keys pressed together on KWin's seat ("ctrl+shift+m"), or letters typed.
void keys(const std::string& combo) {
  const std::string tool = std::getenv("TALLYJOT_TEST_FAKE_INPUT");
  ASSERT_EQ(std::system((tool + " combo " + combo).c_str()), 0);
}
void type(const std::string& text) {
  const std::string tool = std::getenv("TALLYJOT_TEST_FAKE_INPUT");
  ASSERT_EQ(std::system((tool + " type " + text).c_str()), 0);
}

// KDE's stored shortcuts.
std::string stored_shortcuts() {
  std::ifstream in(std::getenv("TALLYJOT_TEST_KDE_SHORTCUTS"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct KdeSession : ProgramTest {
  SniWatcher watcher;
  NotionStandin notion;
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;

  void SetUp() override {
    ASSERT_NE(std::getenv("TALLYJOT_TEST_FAKE_INPUT"), nullptr) << "run me through with_kwin.sh";
    ASSERT_TRUE(watcher.ready());
    notion.answer_path("GET", "/v1/databases/db1", {200, kDueSchema});
  }

  void start_with(const std::string& shortcut) {
    store(finished_settings(shortcut));
    program = start_driven(driver, {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}});
    ASSERT_TRUE(program->wait_for_out("Global shortcut registered successfully"))
        << joined(program->err());
  }

  // The shortcut's press opens the prompt, which takes the keyboard: letters
  // typed then reach its field, after any title it kept.
  void press_opens_the_prompt(const std::string& combo, const std::string& letters) {
    ASSERT_NO_FATAL_FAILURE(keys(combo));
    ASSERT_TRUE(wait_window(kPrompt, [](auto& w) { return w && w->viewable; }))
        << joined(program->out()) << joined(program->err());
    ASSERT_NO_FATAL_FAILURE(wait_for_quick_add_page(*driver));
    ASSERT_TRUE(driver->switch_to_label("quick-add"));
    ASSERT_TRUE(pump_until([&] { return driver->script(kFieldText).is_string(); }, kPatienceMs))
        << focused_window_title();
    // After a title the prompt kept from before, where the caret is.
    const std::string kept = driver->script(kFieldText).get<std::string>();
    ASSERT_NO_FATAL_FAILURE(type(letters));
    EXPECT_TRUE(
        pump_until([&] { return driver->script(kFieldText) == kept + letters; }, kPatienceMs))
        << driver->script(kFieldText).dump();
  }

  void press_closes_the_prompt(const std::string& combo) {
    ASSERT_NO_FATAL_FAILURE(keys(combo));
    EXPECT_TRUE(wait_window(kPrompt, [](auto& w) { return !w || !w->viewable; }));
  }
};

TEST_F(KdeSession, KdeBindsTheShortcutAndEachPressTogglesThePrompt) {
  ASSERT_NO_FATAL_FAILURE(start_with("CommandOrControl+Shift+M"));
  EXPECT_EQ(program->count_out("The desktop portal bound the global shortcut as Ctrl+Shift+M"), 1u)
      << joined(program->out());
  // Filed under the program's own name, with the keys asked for.
  const std::string filed = "[tallyjot]\n_k_friendly_name=tallyjot\ntoggle-quick-add=Ctrl+Shift+M,";
  EXPECT_TRUE(
      pump_until([&] { return stored_shortcuts().find(filed) != std::string::npos; }, kPatienceMs))
      << stored_shortcuts();

  ASSERT_NO_FATAL_FAILURE(press_opens_the_prompt("ctrl+shift+m", "abc"));
  ASSERT_NO_FATAL_FAILURE(press_closes_the_prompt("ctrl+shift+m"));
  EXPECT_EQ(program->count_out("Shortcut detected! Toggling quick add prompt..."), 2u);
}

// KDE keeps the keys it first bound for the component: a new shortcut of the
// program's settings does not replace them, in this run or the next. The
// program says which keys work until the user changes them in KDE's settings.
TEST_F(KdeSession, TheKeysKdeKeepsAreTheOnesTheProgramNames) {
  const std::string kept =
      "The desktop keeps Ctrl+Shift+M for the global shortcut from an earlier binding, not "
      "Alt+Shift+KeyK: Ctrl+Shift+M opens the prompt. To change it, edit \"tallyjot\" in System "
      "Settings > Shortcuts";
  ASSERT_NO_FATAL_FAILURE(start_with("CommandOrControl+Shift+M"));
  ASSERT_TRUE(driver->switch_to_label("main"));
  EXPECT_EQ(
      driver->call("window.__TALLYJOT__.invoke('update_shortcut', {shortcut: 'Alt+Shift+K'})"),
      Json({{"ok", {{"keptKeys", "Ctrl+Shift+M"}}}}));
  EXPECT_TRUE(program->wait_for_err(kept)) << joined(program->err());
  ASSERT_NO_FATAL_FAILURE(press_opens_the_prompt("ctrl+shift+m", "def"));
  ASSERT_NO_FATAL_FAILURE(press_closes_the_prompt("ctrl+shift+m"));

  // The next start, with the new shortcut stored.
  program.reset();
  driver.reset();
  ASSERT_NO_FATAL_FAILURE(start_with("Alt+Shift+K"));
  EXPECT_TRUE(program->wait_for_err(kept)) << joined(program->err());
  ASSERT_NO_FATAL_FAILURE(press_opens_the_prompt("ctrl+shift+m", "ghi"));
  ASSERT_NO_FATAL_FAILURE(press_closes_the_prompt("ctrl+shift+m"));

  // The user gives it Alt+Shift+K in KDE's settings, which set it through
  // kglobalaccel.
  ASSERT_EQ(std::system("gdbus call --session --dest org.kde.kglobalaccel --object-path "
                        "/kglobalaccel --method org.kde.KGlobalAccel.setForeignShortcut "
                        "\"['tallyjot', 'toggle-quick-add', 'tallyjot', 'Open or close the "
                        "quick-add prompt']\" \"[167772235]\" >/dev/null"),
            0);
  EXPECT_TRUE(
      program->wait_for_out("The desktop portal now holds the global shortcut as Alt+Shift+K"))
      << joined(program->out());
  ASSERT_NO_FATAL_FAILURE(press_opens_the_prompt("alt+shift+k", "jkl"));
  ASSERT_NO_FATAL_FAILURE(press_closes_the_prompt("alt+shift+k"));
}

}  // namespace
}  // namespace tallyjot::testing
