// The real program in a Wayland session whose compositor has a keyboard
// (weston as a window of the test's X server, with XWayland; with_weston.sh
// x11), the shortcut through the desktop portal (with_portal.sh).

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/portal_standin_client.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

// Keys typed on the compositor's own keyboard (the outer X server).
void type_on_seat(const std::string& text) {
  const std::string outer = std::getenv("OUTER_DISPLAY");
  ASSERT_EQ(std::system(("DISPLAY=" + outer + " xdotool type --delay 40 '" + text + "'").c_str()),
            0);
}

struct WaylandSeat : ProgramTest {};

TEST_F(WaylandSeat, APortalActivationGivesThePromptTheKeyboard) {
  const char* outer = std::getenv("OUTER_DISPLAY");
  ASSERT_TRUE(outer != nullptr && *outer != '\0') << "run me through with_weston.sh x11";
  SniWatcher watcher;
  PortalStandin portal;
  ASSERT_TRUE(portal.present()) << "run me through with_portal.sh";
  // The compositor's window has the outer keyboard, as a session's has.
  ASSERT_EQ(std::system(("DISPLAY=" + std::string(outer) +
                         " xdotool search --classname '^weston' windowfocus --sync")
                            .c_str()),
            0);

  NotionStandin notion;
  notion.answer_path("GET", "/v1/databases/db1", {200, kDueSchema});
  store(finished_settings());
  std::unique_ptr<WebDriver> driver;
  auto program = start_driven(driver, {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}});
  ASSERT_TRUE(program->wait_for_out("Global shortcut registered successfully"))
      << joined(program->err());
  ASSERT_TRUE(portal.activate("activation-token"));
  ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return w && w->viewable; }))
      << joined(program->out());
  EXPECT_TRUE(pump_until([] { return focused_window_title() == "Add to tallyjot"; }, kPatienceMs))
      << focused_window_title();
  ASSERT_NO_FATAL_FAILURE(wait_for_quick_add_page(*driver));
  ASSERT_TRUE(pump_until(
      [&] {
        return driver->script(
                   "const e = document.activeElement; return !!e && (e.matches('input, textarea') "
                   "|| "
                   "e.getAttribute('contenteditable') === 'true')") == true;
      },
      kPatienceMs));

  ASSERT_NO_FATAL_FAILURE(type_on_seat("wayland"));
  const std::string typed = "const e = document.activeElement; return e.value ?? e.textContent";
  EXPECT_TRUE(pump_until([&] { return driver->script(typed) == "wayland"; }, kPatienceMs))
      << driver->script(typed).dump();
}

}  // namespace
}  // namespace tallyjot::testing
