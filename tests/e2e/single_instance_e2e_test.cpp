// One program per session: a second start hands over to the running program
// and ends, so that one settings store is kept.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/e2e_session.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct SecondStart : ProgramTest {
  SniWatcher watcher;
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> first;

  void SetUp() override {
    ASSERT_TRUE(watcher.ready());
    store(finished_settings());
    first = start_driven(driver);
    ASSERT_TRUE(
        first->wait_for_out("App is ready. Use the global shortcut to open quick add prompt."))
        << joined(first->out());
    ASSERT_TRUE(watcher.wait_for_items(1, 60000)) << joined(first->err());
  }

  // A second start of the same program in the same session; its output.
  std::vector<std::string> start_again() {
    auto second = start();
    auto code = second->wait_exit(kPatienceMs);
    EXPECT_EQ(code, std::optional<int>(0)) << joined(second->err());
    return second->out();
  }
};

TEST_F(SecondStart, HandsOverToTheRunningProgramWhichShowsItsSettingsWindow) {
  EXPECT_TRUE(visible_windows("tallyjot").empty());  // background mode

  auto out = start_again();
  EXPECT_NE(
      joined(out).find(
          "tallyjot is already running in this session: it shows its settings window, and this "
          "start ends"),
      std::string::npos)
      << joined(out);
  // It ended before its own shell, tray or shortcut came up.
  EXPECT_EQ(joined(out).find("Registering shortcut from settings"), std::string::npos)
      << joined(out);
  EXPECT_EQ(watcher.items().size(), 1u);

  ASSERT_TRUE(first->wait_for_out(
      "Another start of tallyjot in this session: showing the settings window"));
  EXPECT_TRUE(wait_window("tallyjot", [](auto& w) { return w && w->viewable; }));
  EXPECT_TRUE(pump_until([] { return focused_window_title() == "tallyjot"; }, kPatienceMs))
      << focused_window_title();
  EXPECT_EQ(visible_windows("tallyjot").size(), 1u);

  // The running program goes on serving its shortcut.
  press("ctrl+shift+m");
  EXPECT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return w && w->viewable; }));
}

TEST_F(SecondStart, TheSettingsFileHoldsEveryChangeTheRunningProgramSaved) {
  ASSERT_TRUE(driver->switch_to_label("main"));
  ASSERT_EQ(driver->call("window.__TALLYJOT__.invoke('save_language_setting', {language: 'de'})"),
            Json({{"ok", nullptr}}));
  const auto file = config_dir() / "settings.json";
  const std::string before = slurp(file);

  (void)start_again();
  EXPECT_EQ(slurp(file), before);  // the second start wrote nothing

  ASSERT_EQ(driver->call(
                "window.__TALLYJOT__.invoke('save_prompt_mode_setting', {promptMode: 'minimal'})"),
            Json({{"ok", nullptr}}));
  auto saved = Json::parse(slurp(file));
  EXPECT_EQ(saved["language"], "de");
  EXPECT_EQ(saved["prompt_mode"], "minimal");
  EXPECT_EQ(saved["selected_properties"], Json::array({"Due"}));
}

}  // namespace
}  // namespace tallyjot::testing
