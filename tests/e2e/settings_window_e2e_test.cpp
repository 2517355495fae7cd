// The settings page in the real program follows the focus of both windows:
// it reloads when either gains the focus, and a reload that finds nothing
// changed leaves what the user is typing alone.

#include <gtest/gtest.h>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

// The settings page reads the start-at-login state after every reload, and
// the core logs each read: a deterministic sign that a reload has run.
constexpr const char* kReloaded = "Autostart status: ";
// Upper bound of a wait on a loaded machine; a passing wait ends at once.
constexpr int kPatienceMs = 60000;

struct SettingsWindow : ProgramTest {
  NotionStandin notion;
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;

  // A first start: past the landing page into the wizard's first step, the
  // key field focused.
  void open_wizard() {
    program = start_driven(driver, {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}});
    wait_for_settings_page(*driver);
    ASSERT_NO_FATAL_FAILURE(open_key_step(*driver));
  }
  std::string page_text(const std::string& selector) {
    Json text = driver->script("const e = document.querySelector(" + Json(selector).dump() +
                               "); return e ? e.textContent : null;");
    return text.is_string() ? text.get<std::string>() : std::string();
  }
  bool reloads_reach(std::size_t count) {
    return pump_until([&] { return program->count_out(kReloaded) >= count; }, kPatienceMs);
  }
};

TEST_F(SettingsWindow, HiddenItReloadsWhenTheQuickAddWindowTakesTheFocus) {
  open_wizard();
  ASSERT_EQ(page_text(".modern-titlebar-text"), "Setup");
  // The page's own close button hides its window.
  driver->script("document.querySelector('.modern-titlebar-button.close').click()");
  ASSERT_TRUE(pump_until([] { return visible_windows("tallyjot").empty(); }, kPatienceMs));
  // A change the page has not read: the language, saved past the page.
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('save_language_setting', {language: 'de'})"),
            Json({{"ok", nullptr}}));
  const std::size_t reloads = program->count_out(kReloaded);

  press("ctrl+shift+m");
  ASSERT_TRUE(program->wait_for_out("✅ Quick-add window created", kPatienceMs))
      << joined(program->err());
  // Its page shows and focuses the quick-add window once it has rendered.
  EXPECT_TRUE(reloads_reach(reloads + 1)) << joined(program->out());
  ASSERT_TRUE(driver->switch_to_label("main"));
  EXPECT_TRUE(
      pump_until([&] { return page_text(".modern-titlebar-text") == "Einrichtung"; }, kPatienceMs))
      << page_text(".modern-titlebar-text");
  // Reloading does not bring the settings window back.
  EXPECT_TRUE(visible_windows("tallyjot").empty());
}

TEST_F(SettingsWindow, ATypedKeyAndTheDatabasesFoundSurviveTheFocusGoingAwayAndComingBack) {
  notion.answer({200, R"({"results": [{"object": "database", "id": "db-inbox",
                                       "title": [{"plain_text": "Inbox"}]}]})"});
  open_wizard();
  const std::string key = "secret_typed_not_saved_0123";
  ASSERT_EQ(std::system(("xdotool type --delay 30 " + key).c_str()), 0);
  ASSERT_TRUE(pump_until(
      [&] {
        return driver->script(
                   "return document.querySelector('[data-testid=api-key-input]').value") == key;
      },
      kPatienceMs));
  // Enter in the key field runs Find Databases, as the user asks for the
  // list before sharing the database in Notion.
  press("Return");
  ASSERT_TRUE(
      pump_until([&] { return page_text(".step-title") == "Select Database"; }, kPatienceMs));
  // The search, and the search of data sources.
  ASSERT_EQ(notion.request_count(), 2u);
  EXPECT_EQ(notion.requests()[0].header("Authorization"), "Bearer " + key);
  EXPECT_EQ(notion.requests()[1].header("Notion-Version"), "2025-09-03");
  const std::string main_id = find_window("tallyjot")->id;
  const std::size_t reloads = program->count_out(kReloaded);

  // Away to the quick-add window (pinned by its page, so it stays open) and
  // back: the page reloads on both focus gains.
  ASSERT_NO_FATAL_FAILURE(open_quick_add(*driver));
  ASSERT_TRUE(reloads_reach(reloads + 1)) << joined(program->out());
  ASSERT_EQ(std::system(("xdotool windowfocus " + main_id).c_str()), 0);
  ASSERT_TRUE(reloads_reach(reloads + 2)) << joined(program->out());

  ASSERT_TRUE(driver->switch_to_label("main"));
  EXPECT_EQ(page_text(".step-title"), "Select Database");
  EXPECT_EQ(page_text(".database-card.selected .database-title"), "Inbox");
  // Back to the key: still there.
  driver->script(
      "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === "
      "'Back').click()");
  ASSERT_TRUE(
      pump_until([&] { return page_text(".step-title") == "Connect to Notion"; }, kPatienceMs));
  EXPECT_EQ(driver->script("return document.querySelector('[data-testid=api-key-input]').value"),
            key);
  for (const auto& line : program->out()) EXPECT_EQ(line.find(key), std::string::npos) << line;
}

}  // namespace
}  // namespace tallyjot::testing
