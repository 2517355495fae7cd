// The real program in a Wayland session whose compositor has a keyboard
// (weston as a window of the test's X server, with XWayland; with_weston.sh
// x11), the shortcut through the desktop portal (with_portal.sh).

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/portal_standin_client.hpp"
#include "support/sni_watcher.hpp"

// Xlib last: it defines Status, Bool and friends as macros.
#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None

namespace tallyjot::testing {
namespace {

// Keys typed on the compositor's own keyboard (the outer X server).
void type_on_seat(const std::string& text) {
  const std::string outer = std::getenv("OUTER_DISPLAY");
  ASSERT_EQ(std::system(("DISPLAY=" + outer + " xdotool type --delay 40 '" + text + "'").c_str()),
            0);
}

// Another program's window on the XWayland server, which the compositor
// gives the keyboard as it maps; a keyboard grab takes the focus from it.
class OtherWindow {
 public:
  OtherWindow() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 200, 0, 0,
                                  WhitePixel(display_, DefaultScreen(display_)));
    XStoreName(display_, window_, "another program");
    XSelectInput(display_, window_, FocusChangeMask);
  }
  ~OtherWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;

  // Mapped anew, until it has the keyboard.
  bool take_focus() {
    if (display_ == nullptr) return false;
    XUnmapWindow(display_, window_);
    XMapRaised(display_, window_);
    XFlush(display_);
    return pump_until(
        [&] {
          ::Window focus = 0;
          int revert = 0;
          XGetInputFocus(display_, &focus, &revert);
          return focus == window_;
        },
        kPatienceMs);
  }
  // Until a keyboard grab has taken the focus from it.
  bool wait_for_grab() {
    return pump_until(
        [&] {
          while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == FocusOut && event.xfocus.mode == NotifyGrab) return true;
          }
          return false;
        },
        kPatienceMs);
  }

 private:
  Display* display_;
  ::Window window_ = 0;
};

// The program started with a finished set-up in weston's seat, the portal's
// shortcut registered, and the compositor's window holding the outer
// keyboard, as a session's has.
struct WaylandSeat : ProgramTest {
  SniWatcher watcher;
  PortalStandin portal;
  NotionStandin notion;
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;

  void SetUp() override {
    const char* outer = std::getenv("OUTER_DISPLAY");
    ASSERT_TRUE(outer != nullptr && *outer != '\0') << "run me through with_weston.sh x11";
    ASSERT_TRUE(portal.present()) << "run me through with_portal.sh";
    ASSERT_EQ(std::system(("DISPLAY=" + std::string(outer) +
                           " xdotool search --classname '^weston' windowfocus --sync")
                              .c_str()),
              0);
    notion.answer_path("GET", "/v1/databases/db1", {200, kDueSchema});
    store(finished_settings());
    program = start_driven(driver, {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}});
    ASSERT_TRUE(program->wait_for_out("Global shortcut registered successfully"))
        << joined(program->err());
  }
};

TEST_F(WaylandSeat, APortalActivationGivesThePromptTheKeyboard) {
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

// Letters typed at once after the press, long before the prompt's page has
// its field, all reach that field in their order: the program holds the
// keyboard from the press on. A title the prompt kept stays in front of them.
TEST_F(WaylandSeat, LettersTypedRightAfterThePressReachTheFieldAfterAKeptTitle) {
  OtherWindow other;

  const std::string typed = "const e = document.activeElement; return e.value ?? e.textContent";
  struct Case {
    std::string letters;
    std::string field;  // the field's text after them
  };
  for (const Case& c : {Case{"wayland", "wayland"}, Case{"abc", "waylandabc"}}) {
    SCOPED_TRACE(c.letters);
    ASSERT_TRUE(other.take_focus());
    ASSERT_TRUE(portal.activate("activation-token"));
    ASSERT_TRUE(other.wait_for_grab()) << joined(program->out());
    ASSERT_NO_FATAL_FAILURE(type_on_seat(c.letters));
    ASSERT_TRUE(portal.deactivate());
    ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return w && w->viewable; }));
    ASSERT_TRUE(driver->switch_to_label("quick-add"));
    EXPECT_TRUE(pump_until([&] { return driver->script(typed) == c.field; }, kPatienceMs))
        << driver->script(typed).dump() << joined(program->out());
    // Closed by the shortcut, with the title kept for the next opening.
    ASSERT_TRUE(portal.activate("activation-token"));
    ASSERT_TRUE(portal.deactivate());
    ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return !w || !w->viewable; }));
  }
}

}  // namespace
}  // namespace tallyjot::testing
