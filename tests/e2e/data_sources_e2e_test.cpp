// Databases with several data sources, in the real program against the
// loopback Notion stand-in answering both API versions: the wizard lists each
// source and stores the one chosen, the prompt adds to it and offers the pages
// of a related source, and a database whose sources change says to choose it
// again, keeping what was typed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

constexpr const char* kKey = "secret_SourcesKey01";
constexpr const char* kProperties = R"({
  "Name": {"id": "title", "name": "Name", "type": "title", "title": {}},
  "Done": {"id": "c1", "name": "Done", "type": "checkbox", "checkbox": {}}})";

void type_text(const std::string& text) {
  ASSERT_EQ(std::system(("xdotool type --delay 40 -- '" + text + "'").c_str()), 0);
}

struct DataSourcesE2e : ProgramTest {
  // gives the prompt's alert the focus, as a desktop does
  WindowManager window_manager;
  SniWatcher watcher;
  NotionStandin notion;
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;

  void SetUp() override {
    ASSERT_TRUE(window_manager.managing()) << window_manager.log();
    ASSERT_TRUE(watcher.ready());
    notion.add_database("db-one", "Inbox", {{"src-one", "Inbox"}}, kProperties);
    notion.add_database("db-multi", "Tracker", {{"src-a", "Bugs"}, {"src-b", "Ideas"}},
                        kProperties);
  }

  std::map<std::string, std::string> extra() const {
    return {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}};
  }

  Json run(const std::string& body) { return driver->script(body); }

  bool page_shows(const std::string& text) {
    return run("return document.body.textContent.includes(" + Json(text).dump() + ")") == true;
  }

  // The rest of the setup saved as the later wizard steps would, then a
  // second start in background mode with the prompt pinned.
  void finish_setup_and_restart(const std::string& database_id, const std::string& source,
                                const std::string& selected = "['Done']") {
    ASSERT_EQ(driver->call("window.__TALLYJOT__.invoke('save_settings_to_store', {apiKey: '" +
                           std::string(kKey) + "', databaseId: '" + database_id +
                           "', dataSourceId: '" + source +
                           "', shortcut: 'CommandOrControl+Shift+M', promptMode: 'default', "
                           "selectedProperties: " +
                           selected + ", hasSeenTutorial: true, language: 'en'})"),
              Json({{"ok", nullptr}}));
    driver.reset();
    program.reset();
    watcher.forget_items();
    program = start_driven(driver, extra());
    ASSERT_TRUE(
        program->wait_for_out("App is ready. Use the global shortcut to open quick add prompt."))
        << joined(program->out());
    ASSERT_TRUE(driver->switch_to_label("main"));
    driver->script("localStorage.setItem('tallyjot-always-on-top', 'true')");
    driver->script("localStorage.setItem('tallyjot-show-notes', 'false')");
    ASSERT_EQ(driver->call(
                  "window.__TALLYJOT__.invoke('set_quick_add_always_on_top', {alwaysOnTop: true})"),
              Json({{"ok", nullptr}}));
  }

  void open_prompt() {
    press("ctrl+shift+m");
    ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return w && w->viewable; }))
        << joined(program->out());
    ASSERT_TRUE(driver->switch_to_label("quick-add"));
    ASSERT_TRUE(pump_until(
        [&] {
          return focused_window_title() == "Add to tallyjot" &&
                 run("const e = document.activeElement; return !!e && "
                     "e.matches('input, textarea')") == true;
        },
        kPatienceMs));
  }

  // Whether the prompt still holds the entry: its form at the last step and
  // its saved progress, which the next opening restores, with the title.
  bool entry_kept(const std::string& title) {
    return run("return document.querySelector('[data-testid=step-label]')?.textContent") ==
               "2/2: Done" &&
           run("return (localStorage.getItem('notion_quickadd_state') || '').includes(" +
               Json(title).dump() + ")") == true;
  }

  // Types a title and goes on to the second step.
  void type_title(const std::string& title, const std::string& step = "2/2: Done") {
    type_text(title);
    press("ctrl+Return");
    ASSERT_TRUE(pump_until(
        [&] {
          return run("return document.querySelector('[data-testid=step-label]').textContent") ==
                 step;
        },
        kPatienceMs));
  }

  // Types a title, goes on to the Done step and sends.
  void send(const std::string& title) {
    ASSERT_NO_FATAL_FAILURE(type_title(title));
    press("ctrl+Return");
  }

  std::vector<RecordedRequest> page_posts() {
    std::vector<RecordedRequest> posts;
    for (auto& r : notion.requests()) {
      if (r.method == "POST" && r.target == "/v1/pages") posts.push_back(r);
    }
    return posts;
  }

  // The pages kept under a parent member of that value, by title.
  std::vector<std::string> pages_under(const std::string& key, const std::string& id) {
    std::vector<std::string> titles;
    for (const auto& text : notion.kept_pages()) {
      Json page = Json::parse(text);
      if (page["parent"].value(key, "") == id)
        titles.push_back(page["properties"]["Name"]["title"][0]["plain_text"].get<std::string>());
    }
    return titles;
  }

  // The failure the prompt shows, taken with Return; the prompt is then back
  // with what was typed.
  std::string take_alert() {
    const std::optional<std::string> alert = driver->wait_alert_text(kPatienceMs);
    EXPECT_TRUE(alert) << joined(program->out());
    // The program's own dialog above the prompt, with the focus: the user
    // takes it with Return.
    EXPECT_TRUE(pump_until([&] { return alert_has_focus(); }, kPatienceMs))
        << focused_window_title();
    press("Return");
    EXPECT_TRUE(
        pump_until([&] { return focused_window_title() == "Add to tallyjot"; }, kPatienceMs));
    return alert.value_or("");
  }

  bool alert_has_focus() {
    std::string focus = command_output("xdotool getwindowfocus 2>/dev/null");
    focus.erase(focus.find_last_not_of("\n") + 1);
    auto prompt = find_window("Add to tallyjot");
    if (focus.empty() || !prompt ||
        command_output("xdotool getwindowname " + focus + " 2>/dev/null") != "tallyjot\n")
      return false;
    return transient_for(focus) == std::stoul(prompt->id);
  }

  Json stored() {
    std::ifstream in(config_dir() / "settings.json");
    return Json::parse(in, nullptr, false);
  }
};

constexpr const char* kChooseAgain =
    "Failed to save to Notion: This database now has several data sources: choose the database "
    "again in the settings.";
constexpr const char* kSourceGone =
    "Failed to save to Notion: The chosen data source of this database is no longer in Notion: "
    "choose the database again in the settings.";

// The wizard lists the database of two sources as one card per source, the
// user picks "Tracker — Ideas", and the prompt's entry lands in that source.
TEST_F(DataSourcesE2e, ASourceChosenInTheWizardTakesTheEntry) {
  program = start_driven(driver, extra());
  wait_for_settings_page(*driver);
  ASSERT_NO_FATAL_FAILURE(open_key_step(*driver));
  type_text(kKey);
  press("Return");
  ASSERT_TRUE(pump_until([&] { return page_shows("3 database(s) found"); }, kPatienceMs))
      << run("return document.body.textContent").dump();
  EXPECT_EQ(run("return [...document.querySelectorAll('.database-title')].map(e => "
                "e.textContent)"),
            Json::parse(R"(["Inbox", "Tracker — Bugs", "Tracker — Ideas"])"));
  run("[...document.querySelectorAll('.database-card')].find(c => "
      "c.textContent.includes('Tracker — Ideas')).click()");
  run("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === "
      "'Next').click()");
  ASSERT_TRUE(pump_until([&] { return page_shows("Done"); }, kPatienceMs))
      << run("return document.body.textContent").dump();
  EXPECT_EQ(stored()["notion_data_source_id"], "src-b");
  EXPECT_EQ(stored()["notion_database_title"], "Tracker — Ideas");
  bool read_source = false;
  for (const auto& r : notion.requests()) {
    if (r.target == "/v1/data_sources/src-b" && r.header("Notion-Version") == "2025-09-03")
      read_source = true;
  }
  EXPECT_TRUE(read_source);

  ASSERT_NO_FATAL_FAILURE(finish_setup_and_restart("db-multi", "src-b"));
  ASSERT_NO_FATAL_FAILURE(open_prompt());
  ASSERT_NO_FATAL_FAILURE(send("An idea"));
  ASSERT_TRUE(
      pump_until([&] { return pages_under("data_source_id", "src-b").size() == 1; }, kPatienceMs))
      << joined(program->out());
  EXPECT_EQ(pages_under("data_source_id", "src-b"), std::vector<std::string>{"An idea"});
  EXPECT_TRUE(pages_under("data_source_id", "src-a").empty());
  ASSERT_EQ(page_posts().size(), 1u);
  EXPECT_EQ(page_posts()[0].header("Notion-Version"), "2025-09-03");
}

// A database of one source gains a second between two adds: the first
// lands, the second says to choose the database again and keeps the entry.
TEST_F(DataSourcesE2e, ADatabaseThatGainsASourceSaysToChooseAgainAndKeepsTheEntry) {
  program = start_driven(driver, extra());
  wait_for_settings_page(*driver);
  ASSERT_NO_FATAL_FAILURE(finish_setup_and_restart("db-one", ""));
  ASSERT_NO_FATAL_FAILURE(open_prompt());
  ASSERT_NO_FATAL_FAILURE(send("First"));
  ASSERT_TRUE(
      pump_until([&] { return pages_under("database_id", "db-one").size() == 1; }, kPatienceMs));
  EXPECT_EQ(page_posts()[0].header("Notion-Version"), "2022-06-28");
  EXPECT_EQ(Json::parse(page_posts()[0].body)["parent"], Json({{"database_id", "db-one"}}));
  ASSERT_TRUE(
      wait_window("Add to tallyjot", [](auto& w) { return !w.has_value() || !w->viewable; }));

  notion.add_source("db-one", {"src-two", "Second"});
  ASSERT_NO_FATAL_FAILURE(open_prompt());
  ASSERT_NO_FATAL_FAILURE(send("Second"));
  EXPECT_EQ(take_alert(), kChooseAgain);
  EXPECT_TRUE(pump_until([&] { return entry_kept("Second"); }, kPatienceMs))
      << run("return [document.querySelector('[data-testid=step-label]')?.textContent, "
             "localStorage.getItem('notion_quickadd_state'), document.body.textContent]")
             .dump();
  EXPECT_EQ(pages_under("database_id", "db-one"), std::vector<std::string>{"First"});
}

// A chosen source that is removed in Notion: the add says to choose the
// database again and keeps the entry.
TEST_F(DataSourcesE2e, ARemovedSourceSaysToChooseAgainAndKeepsTheEntry) {
  program = start_driven(driver, extra());
  wait_for_settings_page(*driver);
  ASSERT_NO_FATAL_FAILURE(finish_setup_and_restart("db-multi", "src-a"));
  ASSERT_NO_FATAL_FAILURE(open_prompt());
  // removed while the prompt is open
  notion.remove_source("db-multi", "src-a");
  ASSERT_NO_FATAL_FAILURE(send("Gone"));
  EXPECT_EQ(take_alert(), kSourceGone);
  EXPECT_TRUE(pump_until([&] { return entry_kept("Gone"); }, kPatienceMs));
  EXPECT_TRUE(pages_under("data_source_id", "src-a").empty());
}

// A chosen source with a relation to a source of a database with several:
// the relation's picker offers the pages of that source, asked for in the
// newer version, and the entry lands with the page picked.
TEST_F(DataSourcesE2e, ARelationToASourceOffersThePagesOfThatSource) {
  // the typed schema of a data source: its relation "Bug" names Tracker's "Bugs"
  const Json schema = notion_fixture("data_source")["properties"];
  ASSERT_EQ(schema["Bug"]["relation"]["data_source_id"], "src-a");
  notion.add_database("db-plans", "Plans", {{"src-now", "Now"}, {"src-later", "Later"}},
                      schema.dump());
  notion.add_page("src-a", "Name", "Crash on start");
  notion.add_page("src-b", "Name", "Dark mode");
  program = start_driven(driver, extra());
  wait_for_settings_page(*driver);
  ASSERT_NO_FATAL_FAILURE(finish_setup_and_restart("db-plans", "src-now", "['Bug']"));
  ASSERT_NO_FATAL_FAILURE(open_prompt());
  ASSERT_NO_FATAL_FAILURE(type_title("Fix it", "2/2: Bug"));
  const std::string chips =
      "return [...document.querySelectorAll('[data-testid=picker-relation] button')]";
  ASSERT_TRUE(pump_until([&] { return run(chips + ".length") == 1; }, kPatienceMs))
      << run("return document.body.textContent").dump();
  EXPECT_EQ(run(chips + ".map(b => b.textContent.includes('Crash on start'))"),
            Json::array({true}));
  run(chips.substr(std::string("return ").size()) + "[0].click()");
  ASSERT_TRUE(pump_until([&] { return run(chips + "[0].getAttribute('aria-pressed')") == "true"; },
                         kPatienceMs));
  press("ctrl+Return");
  ASSERT_TRUE(
      pump_until([&] { return pages_under("data_source_id", "src-now").size() == 1; }, kPatienceMs))
      << joined(program->out());

  const Json page = Json::parse(notion.kept_pages().back());
  EXPECT_EQ(page["properties"]["Bug"]["relation"], Json::parse(R"([{"id": "page-1"}])"));
  std::vector<std::string> queries;
  for (const auto& r : notion.requests()) {
    if (r.method == "POST" && r.target.find("/query") != std::string::npos)
      queries.push_back(r.target + " " + r.header("Notion-Version"));
  }
  EXPECT_EQ(queries, std::vector<std::string>{"/v1/data_sources/src-a/query 2025-09-03"});
}

}  // namespace
}  // namespace tallyjot::testing
