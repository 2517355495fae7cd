// The pages boot in the real program with the stored theme and accent.

#include <gtest/gtest.h>

#include "support/e2e_session.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

// The script returns the data-theme attribute, the trimmed --primary-button-bg value, and whether
// #root has children, which marks that the page has rendered.
constexpr const char* kTheme =
    "const root = document.documentElement;"
    "return [root.getAttribute('data-theme'),"
    " getComputedStyle(root).getPropertyValue('--primary-button-bg').trim(),"
    " document.getElementById('root').children.length > 0];";

// driver and program hold the run each test checks, so they stay alive for the whole test.
struct PagesTheme : ProgramTest {
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;

  // A first run stores the dark theme and an accent; the second run is kept.
  void store_dark_theme_and_restart() {
    {
      // The first run lives in its own block, so its driver and program are gone before the second
      // start.
      std::unique_ptr<WebDriver> first_driver;
      auto first = start_driven(first_driver);
      ASSERT_TRUE(first_driver->switch_to_label("main"));
      ASSERT_TRUE(pump_until(
          [&] { return first_driver->script("return document.readyState") == "complete"; }, 60000));
      // data-theme is null while nothing is stored, so the dark value seen later comes from
      // storage.
      EXPECT_EQ(first_driver->script(kTheme)[0], nullptr)
          << "light theme before anything is stored";
      first_driver->script(
          "localStorage.setItem('tallyjot-dark-mode', 'true');"
          "localStorage.setItem('tallyjot-accent', '#e74c3c')");
      // Closing the window through WebDriver must end the program with status 0 before the second
      // start.
      first_driver->command("DELETE", "/window");
      ASSERT_EQ(first->wait_exit(60000), 0);
    }
    program = start_driven(driver);
  }
  // The theme once the page has rendered.
  Json rendered_theme() {
    Json theme;
    // The wait ends once #root has children; only the theme and accent are returned, e.g. ["dark",
    // "#e74c3c"].
    pump_until(
        [&] {
          theme = driver->script(kTheme);
          return theme.is_array() && theme[2] == true;
        },
        60000);
    return Json({theme[0], theme[1]});
  }
};

TEST_F(PagesTheme, SettingsWindowBootsDarkWithTheStoredAccent) {
  store_dark_theme_and_restart();
  ASSERT_TRUE(driver->switch_to_label("main"));
  EXPECT_EQ(rendered_theme(), Json({"dark", "#e74c3c"}));
  // Any stderr line containing "panicked" fails the test.
  for (const auto& line : program->err())
    EXPECT_EQ(line.find("panicked"), std::string::npos) << line;
}

TEST_F(PagesTheme, QuickAddWindowBootsDarkWithTheStoredAccent) {
  store_dark_theme_and_restart();
  ASSERT_TRUE(driver->switch_to_label("main"));
  // Pinned, so that focus moving back to the settings page leaves it open.
  EXPECT_EQ(driver->call(
                "window.__TALLYJOT__.invoke('set_quick_add_always_on_top', {alwaysOnTop: true})"),
            Json({{"ok", nullptr}}));
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('open_quick_add_prompt', {})"),
            Json({{"ok", nullptr}}));
  // The quick-add page is told apart by the window=quick-add in its address.
  ASSERT_TRUE(driver->switch_to_label("quick-add"));
  EXPECT_NE(driver->script("return location.href").get<std::string>().find("window=quick-add"),
            std::string::npos);
  EXPECT_EQ(rendered_theme(), Json({"dark", "#e74c3c"}));
}

// What a page fetched and refers to, and the Inter faces it loads in the four
// weights: every address must be the page's own origin.
constexpr const char* kFontsAndAddresses =
    "Promise.all([400, 500, 600, 700].map((w) => document.fonts.load(w + ' 16px Inter')))"
    ".then((faces) => {"
    "  const addresses = performance.getEntriesByType('resource').map((e) => e.name);"
    "  for (const e of document.querySelectorAll('[src], [href]'))"
    "    addresses.push(e.src || e.href);"
    "  for (const sheet of document.styleSheets) {"
    "    if (sheet.href) addresses.push(sheet.href);"
    "    for (const rule of sheet.cssRules)"
    "      for (const m of rule.cssText.matchAll(/url\\(\"?([^\")]*)/g))"
    "        addresses.push(new URL(m[1], sheet.href || location.href).href);"
    "  }"
    "  return {origin: location.origin,"
    "    foreign: addresses.filter((a) => !a.startsWith(location.origin + '/')),"
    "    fonts: addresses.filter((a) => a.endsWith('.woff2')).length,"
    "    loaded: faces.map((list) => list.filter((f) => f.status === 'loaded').length)};"
    "})";

TEST_F(PagesTheme, BothWindowsLoadTheirFontFromTheProgramAndAskNoOutsideHost) {
  // A plain start with nothing stored; this test looks only at fonts and addresses.
  program = start_driven(driver);
  ASSERT_TRUE(driver->switch_to_label("main"));
  ASSERT_TRUE(pump_until([&] { return driver->script("return document.readyState") == "complete"; },
                         15000));
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('set_quick_add_always_on_top', "
                         "{alwaysOnTop: true})"),
            Json({{"ok", nullptr}}));
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('open_quick_add_prompt', {})"),
            Json({{"ok", nullptr}}));
  for (const char* label : {"main", "quick-add"}) {
    ASSERT_TRUE(driver->switch_to_label(label));
    ASSERT_TRUE(pump_until(
        [&] { return driver->script("return document.readyState") == "complete"; }, 15000));
    Json found = driver->call(kFontsAndAddresses);
    ASSERT_TRUE(found.contains("ok")) << label << ": " << found.dump();
    EXPECT_EQ(found["ok"]["origin"], "tallyjot://localhost") << label;
    EXPECT_EQ(found["ok"]["foreign"], Json::array()) << label;
    EXPECT_GE(found["ok"]["fonts"].get<int>(), 4) << label << ": " << found.dump();
    EXPECT_EQ(found["ok"]["loaded"], Json({1, 1, 1, 1})) << label;
  }
}

}  // namespace
}  // namespace tallyjot::testing
