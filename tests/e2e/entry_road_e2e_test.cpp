// What the user typed survives the ways out of the prompt, in the real
// program with X input against the loopback Notion stand-in: the opening
// after an add, pasted lines, and Escape with a list open.

#include <gtest/gtest.h>

#include <fstream>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

constexpr const char* kSchema = R"({"object": "database", "id": "db1", "properties": {
  "Name": {"id": "title", "name": "Name", "type": "title", "title": {}},
  "Due": {"id": "d1", "name": "Due", "type": "date", "date": {}},
  "Priority": {"id": "p1", "name": "Priority", "type": "select", "select": {"options": [
    {"id": "o1", "name": "High", "color": "red"}, {"id": "o2", "name": "Low", "color": "green"}]}},
  "Tags": {"id": "t1", "name": "Tags", "type": "multi_select", "multi_select": {"options": [
    {"id": "m1", "name": "home", "color": "blue"}, {"id": "m2", "name": "work"}]}}}})";

void type_text(const std::string& text) {
  ASSERT_EQ(std::system(("xdotool type --delay 40 -- '" + text + "'").c_str()), 0);
}

struct EntryRoad : ProgramTest {
  SniWatcher watcher;
  NotionStandin notion;
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;
  std::string style = "default";

  void SetUp() override {
    ASSERT_TRUE(watcher.ready());
    notion.answer_path("GET", "/v1/databases/db1", {200, kSchema});
    notion.answer_path("POST", "/v1/pages", {200, R"({"object": "page", "id": "page1"})"});
  }

  std::map<std::string, std::string> extra() const {
    return {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}};
  }

  std::string title() const { return style == "minimal" ? "Quick Add" : "Add to tallyjot"; }

  // A first run finishes the setup; the second, kept, starts in background
  // mode with the prompt pinned and the Notes step shown or not.
  void set_up_and_restart(const std::string& selected, bool notes) {
    {
      std::unique_ptr<WebDriver> first_driver;
      auto first = start_driven(first_driver, extra());
      ASSERT_TRUE(first_driver->switch_to_label("main"));
      ASSERT_EQ(first_driver->call(
                    "window.__TALLYJOT__.invoke('save_settings_to_store', {apiKey: 'secret_e2e', "
                    "databaseId: 'db1', databaseTitle: 'Inbox', shortcut: "
                    "'CommandOrControl+Shift+M', promptMode: '" +
                    style + "', selectedProperties: [" + selected +
                    "], hasSeenTutorial: true, language: 'en'})"),
                Json({{"ok", nullptr}}));
    }
    watcher.forget_items();
    program = start_driven(driver, extra());
    ASSERT_TRUE(
        program->wait_for_out("App is ready. Use the global shortcut to open quick add prompt."))
        << joined(program->out());
    ASSERT_NO_FATAL_FAILURE(pin(true));
    driver->script(std::string("localStorage.setItem('tallyjot-show-notes', '") +
                   (notes ? "true" : "false") + "')");
  }

  // The pin for this and later openings, set from the settings page.
  void pin(bool on) {
    ASSERT_TRUE(driver->switch_to_label("main"));
    const std::string value = on ? "true" : "false";
    driver->script("localStorage.setItem('tallyjot-always-on-top', '" + value + "')");
    ASSERT_EQ(driver->call("window.__TALLYJOT__.invoke('set_quick_add_always_on_top', "
                           "{alwaysOnTop: " +
                           value + "})"),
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
                     "const e = document.activeElement; return !!e && "
                     "e.matches('input, textarea')") == true;
        },
        kPatienceMs));
  }

  bool wait_closed() {
    return wait_window(title(), [](auto& w) { return !w.has_value(); });
  }

  Json run(const std::string& body) { return driver->script(body); }

  std::string title_field() {
    Json v =
        run("const e = document.querySelector('[data-testid=step-input]'); return e ? "
            "e.value : null");
    return v.is_string() ? v.get<std::string>() : "<none>";
  }

  std::string step_label() {
    Json text = run(style == "minimal"
                        ? "return document.querySelector('[data-testid=minimal-prompt] "
                          "div').textContent"
                        : "return document.querySelector('[data-testid=step-label]').textContent");
    return text.is_string() ? text.get<std::string>() : "";
  }

  bool wait_step(const std::string& label) {
    return pump_until([&] { return step_label() == label; }, kPatienceMs);
  }

  // Clicks the element an XPath names, through the driver.
  void click(const std::string& xpath) {
    Json found = driver->command("POST", "/element", {{"using", "xpath"}, {"value", xpath}});
    ASSERT_TRUE(found.contains("value") && found["value"].is_object()) << found.dump();
    std::string id = found["value"].begin().value().get<std::string>();
    driver->command("POST", "/element/" + id + "/click");
  }

  std::vector<Json> page_bodies() {
    std::vector<Json> bodies;
    for (const auto& r : notion.requests()) {
      if (r.method == "POST" && r.target == "/v1/pages")
        bodies.push_back(Json::parse(r.body, nullptr, false));
    }
    return bodies;
  }

  bool wait_pages(std::size_t count) {
    return pump_until([&] { return page_bodies().size() >= count; }, kPatienceMs);
  }

  static std::string title_of(const Json& body) {
    return body["properties"]["Name"]["title"][0]["text"]["content"].get<std::string>();
  }
};

// After an add, the next opening starts fresh; what is typed there is kept
// whichever way the prompt is left: Escape, a click at its edge, or (not
// pinned) the focus moving to another window. The opening after that
// restores it, and Ctrl+Enter sends it.
TEST_F(EntryRoad, WhatIsTypedInTheOpeningAfterAnAddIsKept) {
  set_up_and_restart("'Priority'", false);
  const std::vector<std::string> ways = {"escape", "click", "focus"};
  for (std::size_t i = 0; i < ways.size(); ++i) {
    const std::string way = ways[i];
    SCOPED_TRACE(way);
    ASSERT_NO_FATAL_FAILURE(open_prompt());
    if (i > 0) {
      EXPECT_EQ(title_field(), "Kept " + ways[i - 1]);
      press("ctrl+a");
    }
    type_text("Sent " + way);
    press("ctrl+Return");
    ASSERT_TRUE(wait_step("2/2: Priority")) << step_label();
    press("ctrl+Return");
    ASSERT_TRUE(wait_pages(i + 1)) << joined(program->out());
    EXPECT_EQ(title_of(page_bodies()[i]), "Sent " + way);
    ASSERT_TRUE(wait_closed());

    // the opening after the add: a fresh form
    ASSERT_NO_FATAL_FAILURE(open_prompt());
    EXPECT_EQ(title_field(), "");
    type_text("Kept " + way);
    ASSERT_TRUE(pump_until([&] { return title_field() == "Kept " + way; }, kPatienceMs));
    const std::string id = find_window(title())->id;
    if (way == "escape") {
      press("Escape");
    } else if (way == "click") {
      ASSERT_EQ(std::system(("xdotool mousemove --window " + id + " 0 0 click 1").c_str()), 0);
    } else {
      ASSERT_NO_FATAL_FAILURE(pin(false));
      ASSERT_EQ(driver->call("window.__TALLYJOT__.currentWindow.show()"), Json({{"ok", nullptr}}));
      ASSERT_TRUE(wait_window("tallyjot", [](auto& w) { return w && w->viewable; }));
      // The driver's switch to the settings page may already have moved the
      // focus there while the prompt was still pinned: the prompt takes the
      // focus back first, so that the move below is a loss it hears unpinned.
      const std::string settings_id = find_window("tallyjot")->id;
      ASSERT_EQ(std::system(("xdotool windowfocus " + id + " windowfocus " + settings_id).c_str()),
                0);
    }
    ASSERT_TRUE(wait_closed()) << joined(program->out());
    if (way == "focus") {
      ASSERT_NO_FATAL_FAILURE(pin(true));
    }
  }
  ASSERT_NO_FATAL_FAILURE(open_prompt());
  EXPECT_EQ(title_field(), "Kept focus");
  press("ctrl+Return");
  ASSERT_TRUE(wait_step("2/2: Priority")) << step_label();
  press("ctrl+Return");
  ASSERT_TRUE(wait_pages(4)) << joined(program->out());
  EXPECT_EQ(title_of(page_bodies()[3]), "Kept focus");
}

// Lines pasted from the clipboard (set by xclip, pasted with Ctrl+V through
// X) stay lines in the notes editor: 5 become 5 blocks, the first joined to
// the line typed before; 150 are refused with the 100-block text and kept.
// Under a window manager, which gives the failure's dialog the focus.
struct PastedNotes : EntryRoad, ::testing::WithParamInterface<int> {
  WindowManager wm;

  void SetUp() override {
    ASSERT_TRUE(wm.managing()) << wm.log();
    EntryRoad::SetUp();
  }
};

TEST_P(PastedNotes, EveryPastedLineIsItsOwnBlock) {
  const int lines = GetParam();
  set_up_and_restart("'Priority'", true);
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + (i < lines ? "\n" : "");
  const auto file = home / "clip.txt";
  std::ofstream(file) << text;
  ASSERT_EQ(std::system(("xclip -selection clipboard -i " + file.string()).c_str()), 0);

  ASSERT_NO_FATAL_FAILURE(open_prompt());
  type_text("Pasted");
  press("ctrl+Return");
  press("ctrl+Return");
  ASSERT_TRUE(wait_step("3/3: Notes")) << step_label();
  ASSERT_TRUE(pump_until([&] { return run("return document.activeElement.tagName") == "INPUT"; },
                         kPatienceMs));
  type_text("intro ");
  press("ctrl+v");
  const std::string editor_lines =
      "return document.querySelectorAll('[data-testid=notes-editor] .notes-line, "
      "[data-testid=notes-editor] input').length";
  ASSERT_TRUE(pump_until([&] { return run(editor_lines) == lines; }, kPatienceMs))
      << run(editor_lines).dump();
  press("ctrl+Return");

  if (lines <= 100) {
    ASSERT_TRUE(wait_pages(1)) << joined(program->out());
    Json children = page_bodies().front()["children"];
    ASSERT_EQ(children.size(), static_cast<std::size_t>(lines)) << children.dump();
    for (int i = 0; i < lines; ++i) {
      std::string expected =
          (i == 0 ? "intro " : "") + std::string("line ") + std::to_string(i + 1);
      EXPECT_EQ(children[i]["paragraph"]["rich_text"][0]["text"]["content"], expected);
    }
    EXPECT_TRUE(wait_closed());
    return;
  }
  const std::optional<std::string> alert = driver->wait_alert_text(kPatienceMs);
  ASSERT_TRUE(alert);
  EXPECT_EQ(*alert,
            "Failed to save to Notion: The notes have 150 lines, and Notion takes at most 100 "
            "with a new page. Join or shorten some lines and try again.");
  // the user takes the dialog with Return; the entry stays, on screen and
  // for the next opening
  ASSERT_TRUE(pump_until([] { return focused_window_title() == "tallyjot"; }, kPatienceMs))
      << focused_window_title();
  press("Return");
  ASSERT_TRUE(pump_until([&] { return focused_window_title() == title(); }, kPatienceMs));
  ASSERT_TRUE(pump_until([&] { return run(editor_lines) == lines; }, kPatienceMs))
      << run(editor_lines).dump();
  EXPECT_TRUE(page_bodies().empty());
  Json saved = run("return JSON.parse(localStorage.getItem('notion_quickadd_state')).bodyNotes");
  ASSERT_TRUE(saved.is_string());
  EXPECT_EQ(saved.get<std::string>(), "intro " + text);
}

INSTANTIATE_TEST_SUITE_P(FiveAndOneHundredFifty, PastedNotes, ::testing::Values(5, 150));

// Escape with a list open closes only the list; the next Escape closes the
// prompt. The minimal prompt's multi-select list, the default prompt's year
// list in its calendar.
struct EscapeWithAList : EntryRoad, ::testing::WithParamInterface<std::string> {};

TEST_P(EscapeWithAList, ClosesTheListFirst) {
  style = GetParam();
  const bool minimal = style == "minimal";
  set_up_and_restart(minimal ? "'Tags'" : "'Due'", false);
  ASSERT_NO_FATAL_FAILURE(open_prompt());
  type_text("Listed");
  press("Return");
  std::string open_list;
  if (minimal) {
    ASSERT_TRUE(wait_step("Tags")) << step_label();
    ASSERT_NO_FATAL_FAILURE(click("//*[@role='combobox']"));
    ASSERT_NO_FATAL_FAILURE(click("//*[@role='option' and normalize-space()='home']"));
    open_list = "return !!document.querySelector('[role=listbox]')";
  } else {
    ASSERT_TRUE(wait_step("2/2: Due")) << step_label();
    ASSERT_NO_FATAL_FAILURE(
        click("//button[@aria-label='calendar view is open, switch to year view']"));
    open_list = "return !!document.querySelector('.MuiYearCalendar-root')";
  }
  ASSERT_TRUE(pump_until([&] { return run(open_list) == true; }, kPatienceMs));
  ASSERT_TRUE(pump_until([&] { return focused_window_title() == title(); }, kPatienceMs));

  press("Escape");
  ASSERT_TRUE(pump_until([&] { return run(open_list) == false; }, kPatienceMs));
  // a later event has passed, and the prompt is still there with its values
  pump_until([] { return false; }, 500);
  EXPECT_TRUE(find_window(title()).value_or(XWindow{}).viewable);
  if (minimal) {
    EXPECT_EQ(run("return document.querySelector('[role=combobox]').textContent"), "home✓");
  }

  press("Escape");
  ASSERT_TRUE(wait_closed()) << joined(program->out());
  if (!minimal) {
    ASSERT_NO_FATAL_FAILURE(open_prompt());
    EXPECT_TRUE(wait_step("2/2: Due")) << step_label();
  }
}

std::string style_name(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

INSTANTIATE_TEST_SUITE_P(BothStyles, EscapeWithAList, ::testing::Values("default", "minimal"),
                         style_name);

}  // namespace
}  // namespace tallyjot::testing
