// A prompt left open across local midnight, under a faked clock (libfaketime
// in the program and WebKit's processes, its offset read from a file the
// test rewrites): its today mark and its untouched default date move to the
// new day.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <fstream>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// Seconds from now to a moment of the UTC calendar.
long long seconds_until(int year, int month, int day, int hour, int minute, int second) {
  std::tm at{};
  at.tm_year = year - 1900;
  at.tm_mon = month - 1;
  at.tm_mday = day;
  at.tm_hour = hour;
  at.tm_min = minute;
  at.tm_sec = second;
  return static_cast<long long>(timegm(&at)) - static_cast<long long>(std::time(nullptr));
}

struct MidnightPrompt : ProgramTest {
  SniWatcher watcher;
  NotionStandin notion;
  fs::path clock_file = home / "faketime";

  // Every process of the program reads the offset from the file, at most a
  // second old.
  std::map<std::string, std::string> faked() const {
    return {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()},
            {"TZ", "UTC"},
            {"LD_PRELOAD", kFaketime},
            {"FAKETIME_TIMESTAMP_FILE", clock_file.string()},
            {"FAKETIME_CACHE_DURATION", "1"}};
  }
  void set_clock(long long offset_seconds) const {
    std::ofstream(clock_file) << (offset_seconds >= 0 ? "+" : "") << offset_seconds << "\n";
  }
};

TEST_F(MidnightPrompt, TheTodayMarkAndTheUntouchedDateMoveToTheNewDay) {
  if (!fs::exists(kFaketime)) GTEST_SKIP() << "libfaketime is not installed";
  ASSERT_TRUE(watcher.ready());
  notion.answer_path("GET", "/v1/databases/db1", {200, kDueSchema});
  notion.answer_path("POST", "/v1/pages", {200, R"({"object": "page", "id": "page1"})"});
  // Noon of New Year's Eve.
  set_clock(seconds_until(2026, 12, 31, 12, 0, 0));
  ASSERT_NO_FATAL_FAILURE(store_finished_setup(faked()));
  watcher.forget_items();
  std::unique_ptr<WebDriver> driver;
  auto program = start_driven(driver, faked());
  ASSERT_TRUE(
      program->wait_for_out("App is ready. Use the global shortcut to open quick add prompt."));
  ASSERT_EQ(driver->script("return new Date().toISOString().slice(0, 10)"), "2026-12-31")
      << "the page's clock is not the faked one";
  // Pinned, as its page pins it once loaded: the focus-out that comes right
  // after a prompt is shown while no window of the program has the focus
  // does not close it.
  ASSERT_EQ(driver->call("window.__TALLYJOT__.invoke('set_quick_add_always_on_top', "
                         "{alwaysOnTop: true})"),
            Json({{"ok", nullptr}}));
  ASSERT_NO_FATAL_FAILURE(open_quick_add(*driver)) << joined(program->out());
  ASSERT_EQ(std::system("xdotool type --delay 30 -- 'Pay the rent'"), 0);
  press("Return");

  // The date step: the day's date chosen, the day marked in the calendar.
  auto day_shown = [&] {
    return driver->script(
        "const chip = [...document.querySelectorAll('[data-testid=date-panel] button')]"
        "  .find(b => b.textContent === 'Today');"
        "const mark = document.querySelector('[data-testid=date-panel] [aria-current=date]');"
        "return [chip ? chip.getAttribute('aria-pressed') : null, mark ? mark.textContent : null,"
        "        new Date().toISOString().slice(0, 10)]");
  };
  ASSERT_TRUE(pump_until(
      [&] {
        return day_shown() == Json({"true", "31", "2026-12-31"});
      },
      kPatienceMs))
      << day_shown().dump();

  // Five seconds before midnight, then past it.
  set_clock(seconds_until(2026, 12, 31, 23, 59, 55));
  EXPECT_TRUE(pump_until(
      [&] {
        return day_shown() == Json({"true", "1", "2027-01-01"});
      },
      kPatienceMs))
      << day_shown().dump();

  // Sent now (past the notes step), the entry carries the new day.
  press("ctrl+Return");
  ASSERT_TRUE(pump_until(
      [&] {
        return driver->script("return document.body.innerText.includes('3/3: Notes')") == true;
      },
      kPatienceMs));
  press("ctrl+Return");
  std::string sent;
  ASSERT_TRUE(pump_until(
      [&] {
        for (const auto& r : notion.requests())
          if (r.target == "/v1/pages") sent = r.body;
        return !sent.empty();
      },
      kPatienceMs))
      << joined(program->out());
  EXPECT_NE(sent.find(R"("start":"2027-01-01")"), std::string::npos) << sent;
}

}  // namespace
}  // namespace tallyjot::testing
