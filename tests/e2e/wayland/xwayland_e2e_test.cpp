// The real program in a Wayland session with XWayland (weston's headless
// backend, with_weston.sh) and the desktop portal's GlobalShortcuts (the real
// frontend over our backend stand-in, with_portal.sh).

#include <gtest/gtest.h>

#include "support/e2e_session.hpp"
#include "support/portal_standin_client.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

constexpr const char* kNoXServer = "No X server in this Wayland session";

struct XWaylandSession : ProgramTest {
  SniWatcher watcher;
  PortalStandin portal;
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;

  void SetUp() override {
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run me through with_weston.sh";
    ASSERT_TRUE(portal.present()) << "run me through with_portal.sh";
    ASSERT_TRUE(watcher.ready());
  }
};

TEST_F(XWaylandSession, WindowsComeUpThroughXWaylandAndThePortalShortcutOpensThePrompt) {
  program = start_driven(driver);
  ASSERT_TRUE(
      program->wait_for_out("Global shortcut registered successfully: CommandOrControl+Shift+M"))
      << joined(program->err());
  EXPECT_EQ(
      portal.bound(),
      (std::vector<std::pair<std::string, std::string>>{{kPortalShortcutId, "CTRL+SHIFT+m"}}));
  // The settings window of a first start, an X window of its recipe's size.
  ASSERT_TRUE(wait_window("tallyjot", [](auto& w) { return w && w->viewable; }));
  auto settings = find_window("tallyjot");
  EXPECT_EQ(settings->width, 620);
  EXPECT_EQ(settings->height, 640);

  ASSERT_TRUE(portal.activate("activation-token-1"));
  // A held key repeats the activation: nothing more happens until it is let go.
  ASSERT_TRUE(portal.activate("activation-token-2"));
  ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return w && w->viewable; }))
      << joined(program->out());
  auto prompt = find_window("Add to tallyjot");
  EXPECT_EQ(prompt->width, 620);
  EXPECT_EQ(prompt->height, 260);
  ASSERT_NO_FATAL_FAILURE(wait_for_quick_add_page(*driver));

  ASSERT_TRUE(portal.deactivate());
  ASSERT_TRUE(portal.activate("activation-token-3"));
  ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return !w || !w->viewable; }));
  EXPECT_EQ(program->count_out("Shortcut detected! Toggling quick add prompt..."), 2u);
  EXPECT_EQ(joined(program->err()).find(kNoXServer), std::string::npos);
}

TEST_F(XWaylandSession, UpdateShortcutBindsAnewReportsADeclineAndFallsBackOnARefusal) {
  store(finished_settings());
  program = start_driven(driver);
  ASSERT_TRUE(program->wait_for_out("Global shortcut registered successfully"));
  ASSERT_TRUE(driver->switch_to_label("main"));
  EXPECT_EQ(
      driver->call("window.__TALLYJOT__.invoke('update_shortcut', {shortcut: 'Alt+Shift+K'})"),
      Json({{"ok", nullptr}}));
  EXPECT_EQ(portal.bound(),
            (std::vector<std::pair<std::string, std::string>>{{kPortalShortcutId, "ALT+SHIFT+k"}}));

  // The user's decline is reported, and nothing else takes the keys.
  portal.answer_next_bind(1);
  EXPECT_EQ(
      driver->call("window.__TALLYJOT__.invoke('update_shortcut', {shortcut: 'Ctrl+J'})"),
      Json({{"err",
             "Failed to register shortcut: the desktop portal's dialog declined Control+KeyJ"}}));
  EXPECT_TRUE(program->wait_for_err(
      "Failed to register shortcut: the desktop portal's dialog declined Control+KeyJ"));
  EXPECT_TRUE(portal.bound().empty());
  EXPECT_FALSE(portal.activate("unbound"));

  // Another refusal leaves the shortcut to the X11 grab, and says so.
  portal.answer_next_bind(2);
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('update_shortcut', {shortcut: 'Ctrl+J'})"),
            Json({{"ok", nullptr}}));
  EXPECT_TRUE(program->wait_for_err(
      "The desktop portal refused Control+KeyJ (response 2); the shortcut is an X11 key grab"));
  EXPECT_TRUE(portal.bound().empty());
}

TEST_F(XWaylandSession, WithoutAnXServerOneLineSaysWhatIsMissingAndTheShortcutStillWorks) {
  store(finished_settings());
  program = start({}, {"DISPLAY"});
  ASSERT_TRUE(program->wait_for_out("Global shortcut registered successfully"))
      << joined(program->err());
  auto errors = program->err();
  std::size_t lines = 0;
  for (const auto& line : errors) lines += line.rfind(kNoXServer, 0) == 0 ? 1 : 0;
  EXPECT_EQ(lines, 1u) << joined(errors);
  ASSERT_TRUE(portal.activate("activation-token"));
  EXPECT_TRUE(program->wait_for_out("✅ Quick-add window created")) << joined(program->out());
  EXPECT_FALSE(find_window("Add to tallyjot").has_value());  // a Wayland window, not an X one
}

}  // namespace
}  // namespace tallyjot::testing
