// One entry's road in the real program, against the loopback Notion stand-in:
// keys typed into the quick-add window, the page Notion is asked to create,
// and an entry that survives a failed add.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

constexpr const char* kSchema = R"({"object": "database", "id": "db1", "properties": {
  "Name": {"id": "title", "name": "Name", "type": "title", "title": {}},
  "Due": {"id": "d1", "name": "Due", "type": "date", "date": {}},
  "Priority": {"id": "p1", "name": "Priority", "type": "select", "select": {"options": [
    {"id": "o1", "name": "High", "color": "red"}, {"id": "o2", "name": "Low", "color": "green"}]}}}})";

// A zone whose calendar shows another day than UTC's right now, at least an
// hour away from its own midnight, and the hours it is ahead of UTC.
struct Zone {
  std::string name;
  int offset_hours;
};

Zone zone_off_the_utc_day() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc.tm_hour < 11 ? Zone{"Etc/GMT+12", -12} : Zone{"Etc/GMT-14", 14};
}

// "YYYY-MM-DD" of the day after today in that zone.
std::string tomorrow_in(const Zone& zone) {
  std::time_t moment = std::time(nullptr) + (zone.offset_hours + 24) * 3600;
  std::tm day{};
  gmtime_r(&moment, &day);
  char text[11];
  std::strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
}

void type_text(const std::string& text) {
  ASSERT_EQ(std::system(("xdotool type --delay 40 -- '" + text + "'").c_str()), 0);
}

struct QuickAddRoad : ProgramTest, ::testing::WithParamInterface<std::string> {
  SniWatcher watcher;
  NotionStandin notion;
  Zone zone = zone_off_the_utc_day();
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;

  void SetUp() override {
    ASSERT_TRUE(watcher.ready());
    notion.answer_path("GET", "/v1/databases/db1", {200, kSchema});
    notion.answer_path("POST", "/v1/pages", {200, R"({"object": "page", "id": "page1"})"});
  }

  std::map<std::string, std::string> extra() const {
    return {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}, {"TZ", zone.name}};
  }

  std::string title() const { return GetParam() == "minimal" ? "Quick Add" : "Add to tallyjot"; }

  // A first run finishes the setup through the page's own command; the
  // second, kept, starts in background mode.
  void set_up_and_restart(const std::string& style,
                          const std::string& selected = "'Due', 'Priority'") {
    {
      std::unique_ptr<WebDriver> first_driver;
      auto first = start_driven(first_driver, extra());
      ASSERT_TRUE(first_driver->switch_to_label("main"));
      ASSERT_EQ(
          first_driver->call("window.__TALLYJOT__.invoke('save_settings_to_store', {apiKey: "
                             "'secret_e2e', databaseId: 'db1', databaseTitle: 'Inbox', shortcut: "
                             "'CommandOrControl+Shift+M', promptMode: '" +
                             style + "', selectedProperties: [" + selected +
                             "], hasSeenTutorial: true, "
                             "language: 'en'})"),
          Json({{"ok", nullptr}}));
    }
    watcher.forget_items();
    program = start_driven(driver, extra());
    ASSERT_TRUE(
        program->wait_for_out("App is ready. Use the global shortcut to open quick add prompt."))
        << joined(program->out());
    // Pinned before the first opening, as its page pins it once it has
    // loaded: under this machine's load a focus change can come first.
    ASSERT_TRUE(driver->switch_to_label("main"));
    ASSERT_EQ(driver->call(
                  "window.__TALLYJOT__.invoke('set_quick_add_always_on_top', {alwaysOnTop: true})"),
              Json({{"ok", nullptr}}));
  }

  // The shortcut opens the prompt; it is shown, focused and on its title.
  void open_prompt() {
    press("ctrl+shift+m");
    ASSERT_TRUE(wait_window(title(), [](auto& w) { return w && w->viewable; }))
        << joined(program->out());
    ASSERT_TRUE(driver->switch_to_label("quick-add"));
    ASSERT_TRUE(pump_until(
        [&] {
          return focused_window_title() == title() &&
                 driver->script(
                     "const e = document.activeElement; return !!e && (e.matches('input, "
                     "textarea') || e.getAttribute('contenteditable') === 'true')") == true;
        },
        kPatienceMs));
  }

  void click(const std::string& label) {
    Json found = driver->command(
        "POST", "/element",
        {{"using", "xpath"}, {"value", "//button[normalize-space()='" + label + "']"}});
    ASSERT_TRUE(found.contains("value") && found["value"].is_object()) << found.dump();
    std::string id = found["value"].begin().value().get<std::string>();
    driver->command("POST", "/element/" + id + "/click");
  }

  std::string step_label() {
    Json text = driver->script(
        GetParam() == "minimal"
            ? "return document.querySelector('[data-testid=minimal-prompt] div').textContent"
            : "return document.querySelector('[data-testid=step-label]').textContent");
    return text.is_string() ? text.get<std::string>() : "";
  }

  bool wait_step(const std::string& label) {
    return pump_until([&] { return step_label() == label; }, kPatienceMs);
  }

  // Title, a date chip, a select and two lines of notes, then Ctrl+Enter.
  void fill_entry() {
    type_text("Buy oat milk");
    press("Return");
    ASSERT_TRUE(wait_step(GetParam() == "minimal" ? "Due" : "2/4: Due")) << step_label();
    click("Tomorrow");
    press("ctrl+Return");
    ASSERT_TRUE(wait_step(GetParam() == "minimal" ? "Priority" : "3/4: Priority")) << step_label();
    click("High");
    press("ctrl+Return");
    ASSERT_TRUE(wait_step(GetParam() == "minimal" ? "Notes (optional)" : "4/4: Notes"))
        << step_label();
    ASSERT_TRUE(pump_until(
        [&] { return driver->script("return document.activeElement.tagName") == "INPUT"; },
        kPatienceMs));
    type_text("call **before** noon");
    press("Return");
    type_text("- bring bags");
    press("ctrl+Return");
  }

  // What was typed, as the page creation request must carry it.
  Json expected_page() const {
    auto text = [](const std::string& content) {
      return Json{{"type", "text"}, {"text", {{"content", content}}}};
    };
    Json bold = text("before");
    bold["annotations"] = {{"bold", true}};
    return {
        {"children",
         Json::array(
             {{{"object", "block"},
               {"type", "paragraph"},
               {"paragraph", {{"rich_text", Json::array({text("call "), bold, text(" noon")})}}}},
              {{"object", "block"},
               {"type", "bulleted_list_item"},
               {"bulleted_list_item", {{"rich_text", Json::array({text("bring bags")})}}}}})},
        {"parent", {{"database_id", "db1"}}},
        {"properties",
         {{"Due", {{"date", {{"start", tomorrow_in(zone)}}}}},
          {"Name", {{"title", Json::array({{{"text", {{"content", "Buy oat milk"}}}}})}}},
          {"Priority", {{"select", {{"name", "High"}}}}}}}};
  }

  std::vector<Json> page_bodies() {
    std::vector<Json> bodies;
    for (const auto& r : notion.requests()) {
      if (r.method == "POST" && r.target == "/v1/pages")
        bodies.push_back(Json::parse(r.body, nullptr, false));
    }
    return bodies;
  }

  bool wait_pages(std::size_t count, int timeout_ms) {
    return pump_until([&] { return page_bodies().size() >= count; }, timeout_ms);
  }

  // The user reads the failure the page shows (its alert, waited for with
  // alert commands only), takes it and closes the prompt with Escape.
  void close_after_failure(const std::string& lead, int timeout_ms) {
    const std::optional<std::string> alert = driver->wait_alert_text(timeout_ms);
    ASSERT_TRUE(alert) << joined(program->out());
    EXPECT_EQ(alert->rfind(lead, 0), 0u) << *alert;
    // The alert is the program's own dialog above the prompt, with the
    // focus: the user takes it with Return, and the form is back with the
    // keyboard.
    ASSERT_TRUE(pump_until([&] { return alert_has_focus(); }, kPatienceMs))
        << focused_window_title();
    press("Return");
    ASSERT_TRUE(pump_until(
        [&] {
          return driver->script(
                     "return !!document.querySelector('[data-testid=quick-add-prompt]')") == true &&
                 focused_window_title() == title();
        },
        kPatienceMs));
    press("Escape");
    ASSERT_TRUE(wait_closed()) << joined(program->out());
  }

  // The focused window is titled with the program's name and is transient
  // for the prompt.
  bool alert_has_focus() {
    std::string focus = command_output("xdotool getwindowfocus 2>/dev/null");
    focus.erase(focus.find_last_not_of("\n") + 1);
    auto prompt = find_window(title());
    if (focus.empty() || !prompt ||
        command_output("xdotool getwindowname " + focus + " 2>/dev/null") != "tallyjot\n")
      return false;
    return transient_for(focus) == std::stoul(prompt->id);
  }

  bool wait_closed() {
    return wait_window(title(), [](auto& w) { return !w.has_value(); });
  }
};

TEST_P(QuickAddRoad, WhatIsTypedBecomesOnePageWithTheLocalDate) {
  set_up_and_restart(GetParam());
  open_prompt();
  fill_entry();
  ASSERT_TRUE(wait_pages(1, kPatienceMs)) << joined(program->out());
  EXPECT_TRUE(wait_closed());
  // the date is the zone's tomorrow, a day away from UTC's
  EXPECT_EQ(page_bodies().front(), expected_page());
  pump_until([] { return false; }, 1000);
  EXPECT_EQ(page_bodies().size(), 1u);
}

// A select of 10,000 options: part of an option's name typed on the step
// finds it among all, Return picks it, and the page carries it.
TEST_P(QuickAddRoad, AnOptionOfTenThousandIsFoundByTypingPartOfItsName) {
  std::string options;
  for (int i = 0; i < 10000; ++i) {
    options += (i ? "," : "") + std::string(R"({"id":"o)") + std::to_string(i) +
               R"(","name":"Option )" + std::to_string(10000 + i) + R"(","color":"blue"})";
  }
  notion.answer_path(
      "GET", "/v1/databases/db1",
      {200, R"({"object":"database","id":"db1","properties":{)"
            R"("Name":{"id":"title","name":"Name","type":"title","title":{}},)"
            R"("Kind":{"id":"k1","name":"Kind","type":"select","select":{"options":[)" +
                options + "]}}}}"});
  set_up_and_restart(GetParam(), "'Kind'");
  open_prompt();
  type_text("Big list");
  press("Return");
  const bool minimal = GetParam() == "minimal";
  ASSERT_TRUE(wait_step(minimal ? "Kind" : "2/3: Kind")) << step_label();
  // the step's focus: on its first chip, or on the chips' group
  ASSERT_TRUE(pump_until(
      [&] {
        return driver->script("return !!document.activeElement.closest('[role=group]')") == true;
      },
      kPatienceMs));
  const Json drawn =
      driver->script("return document.querySelectorAll('button[aria-pressed]').length");
  ASSERT_TRUE(drawn.is_number());
  EXPECT_LT(drawn.get<int>(), 200);
  type_text("7342");
  ASSERT_TRUE(pump_until(
      [&] { return driver->script("return document.activeElement.textContent") == "Option 17342"; },
      kPatienceMs))
      << driver->script("return document.activeElement.outerHTML").dump();
  press("Return");
  ASSERT_TRUE(pump_until(
      [&] {
        return driver->script("return document.activeElement.getAttribute('aria-pressed')") ==
               "true";
      },
      kPatienceMs));
  press("ctrl+Return");
  ASSERT_TRUE(wait_step(minimal ? "Notes (optional)" : "3/3: Notes")) << step_label();
  press("ctrl+Return");
  ASSERT_TRUE(wait_pages(1, kPatienceMs)) << joined(program->out());
  const Json page = page_bodies().front();
  EXPECT_EQ(page["properties"]["Kind"], Json({{"select", {{"name", "Option 17342"}}}}));
  EXPECT_EQ(page["properties"]["Name"],
            Json({{"title", Json::array({{{"text", {{"content", "Big list"}}}}})}}));
}

std::string style_name(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

INSTANTIATE_TEST_SUITE_P(BothStyles, QuickAddRoad, ::testing::Values("default", "minimal"),
                         style_name);

// Under a window manager, as the user has one: with none, X gives the new
// dialog no focus at all and the focus moves the test waits for never come.
struct QuickAddFailureRoad : QuickAddRoad {
  WindowManager wm;

  void SetUp() override {
    ASSERT_TRUE(wm.managing()) << wm.log();
    QuickAddRoad::SetUp();
  }
};

TEST_P(QuickAddFailureRoad, AFailedAddIsRestoredAndASlowAnswerMakesOnePage) {
  notion.answer_path_next("POST", "/v1/pages",
                          {502, R"({"object": "error", "message": "upstream"})"});
  StandinReply slow{200, R"({"object": "page", "id": "page1"})"};
  slow.delay = std::chrono::seconds(16);
  notion.answer_path("POST", "/v1/pages", slow);
  set_up_and_restart(GetParam());
  open_prompt();
  fill_entry();
  ASSERT_TRUE(wait_pages(1, kPatienceMs));

  // The failure is shown, the user closes the prompt.
  close_after_failure("Failed to save to Notion: Notion API error while adding page (502",
                      kPatienceMs);

  // The next opening shows the entry where it was left.
  open_prompt();
  ASSERT_TRUE(wait_step("4/4: Notes")) << step_label();
  EXPECT_EQ(driver->script(
                "return [...document.querySelectorAll('[data-testid=notes-editor] .notes-line, "
                "[data-testid=notes-editor] input')].map(e => e.value ?? e.textContent)"),
            Json({"call before noon", "- bring bags"}));
  press("ctrl+Return");
  ASSERT_TRUE(wait_pages(2, kPatienceMs));
  // Notion answers after 16 s, past the core's own 15-second deadline: the
  // page waits for the core's answer (not its bridge's 15 s) and shows it.
  // Nothing is sent again: the stand-in holds exactly one page.
  close_after_failure("Failed to save to Notion: Network request error while adding to Notion: ",
                      40000);
  auto bodies = page_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], expected_page());
  EXPECT_EQ(bodies[1], expected_page());
}

// Notion makes the page but answers after the core's deadline: the user is
// told it failed and sends the entry again. The core first asks Notion for
// a page with that title made since the first send, by Notion's own clock,
// here 90 s behind the program's; it finds the one made, sends nothing
// more, and the prompt says the entry was added.
TEST_P(QuickAddFailureRoad, ALateSuccessIsFoundAndNotMadeTwice) {
  notion.keep_pages();
  notion.set_clock([] { return static_cast<std::int64_t>(std::time(nullptr)) - 90; });
  StandinReply late{200, ""};
  late.delay = std::chrono::seconds(16);
  notion.answer_path_next("POST", "/v1/pages", late);
  const auto first_send = std::chrono::system_clock::now();
  set_up_and_restart(GetParam());
  open_prompt();
  fill_entry();
  ASSERT_TRUE(wait_pages(1, kPatienceMs));
  const auto sent_by = std::chrono::system_clock::now();
  close_after_failure("Failed to save to Notion: Network request error while adding to Notion: ",
                      40000);

  open_prompt();
  ASSERT_TRUE(wait_step("4/4: Notes")) << step_label();
  // What the prompt shows is kept where the next window can read it: the
  // prompt closes itself soon after.
  ASSERT_EQ(
      driver->script("new MutationObserver(() => { const e = "
                     "document.querySelector('[data-testid=quick-add-submitted]'); if (e) "
                     "localStorage.setItem('e2e-shown', e.textContent); }).observe(document.body, "
                     "{subtree: true, childList: true, characterData: true}); return true"),
      true);
  press("ctrl+Return");
  ASSERT_TRUE(wait_closed()) << joined(program->out());
  ASSERT_TRUE(driver->switch_to_label("main"));
  EXPECT_EQ(driver->script("return localStorage.getItem('e2e-shown')"), "Added!");

  // Exactly one page, and one search for it by its title and time.
  EXPECT_EQ(page_bodies().size(), 1u);
  EXPECT_EQ(notion.kept_pages().size(), 1u);
  std::vector<Json> searches;
  for (const auto& r : notion.requests()) {
    if (r.target == "/v1/databases/db1/query")
      searches.push_back(Json::parse(r.body, nullptr, false));
  }
  ASSERT_EQ(searches.size(), 1u);
  const Json& filters = searches[0]["filter"]["and"];
  EXPECT_EQ(filters[0],
            Json::parse(R"({"property": "Name", "title": {"equals": "Buy oat milk"}})"));
  auto minute_of = [](std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:00.000Z", &utc);
    return std::string(text);
  };
  // Made on or after the minute of the first send on Notion's clock, which
  // the schema's answer showed before it.
  EXPECT_EQ(filters[1]["timestamp"], "created_time");
  const std::string since = filters[1]["created_time"]["on_or_after"].get<std::string>();
  EXPECT_GE(since, minute_of(first_send - std::chrono::seconds(96)));
  EXPECT_LE(since, minute_of(sent_by - std::chrono::seconds(84)));
}

// Notion makes the page, then the answer is lost: the connection reset,
// closed with no reply, or the answer cut short in its head. Each time the
// user reads the failure and sends the entry again; the core finds the page,
// the prompt says the entry was added, and there is one page for each entry.
TEST_P(QuickAddFailureRoad, ALostAnswerAfterThePageWasMadeMakesOnePage) {
  notion.keep_pages();
  using Break = StandinReply::Break;
  const Break breaks[] = {Break::reset, Break::close, Break::cut_head};
  for (Break broken : breaks) {
    StandinReply lost{200, ""};
    lost.broken = broken;
    notion.answer_path_next("POST", "/v1/pages", lost);
  }
  set_up_and_restart(GetParam());
  for (std::size_t i = 0; i < std::size(breaks); ++i) {
    SCOPED_TRACE(static_cast<int>(breaks[i]));
    open_prompt();
    fill_entry();
    ASSERT_TRUE(wait_pages(i + 1, kPatienceMs));
    close_after_failure("Failed to save to Notion: Network request error while adding to Notion: ",
                        40000);
    open_prompt();
    ASSERT_TRUE(wait_step("4/4: Notes")) << step_label();
    ASSERT_EQ(
        driver->script("localStorage.removeItem('e2e-shown'); new MutationObserver(() => { "
                       "const e = document.querySelector('[data-testid=quick-add-submitted]'); "
                       "if (e) localStorage.setItem('e2e-shown', e.textContent); "
                       "}).observe(document.body, {subtree: true, childList: true, "
                       "characterData: true}); return true"),
        true);
    press("ctrl+Return");
    ASSERT_TRUE(wait_closed()) << joined(program->out());
    ASSERT_TRUE(driver->switch_to_label("main"));
    EXPECT_EQ(driver->script("return localStorage.getItem('e2e-shown')"), "Added!");
    EXPECT_EQ(notion.kept_pages().size(), i + 1);
  }
  // One creation request for each entry and one search after each loss.
  EXPECT_EQ(page_bodies().size(), std::size(breaks));
  std::size_t searches = 0;
  for (const auto& r : notion.requests()) searches += r.target == "/v1/databases/db1/query";
  EXPECT_EQ(searches, std::size(breaks));
}

INSTANTIATE_TEST_SUITE_P(DefaultStyle, QuickAddFailureRoad, ::testing::Values("default"),
                         style_name);

}  // namespace
}  // namespace tallyjot::testing
