// The windows as the user sees them on a real X screen under a window
// manager: where they open, and their corners with and without a compositor,
// read from the screen's own pixels.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <regex>

#include "support/e2e_session.hpp"
#include "support/sni_watcher.hpp"

// Xlib last: it defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace tallyjot::testing {
namespace {

struct Rgb {
  unsigned r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The test's own connection to the screen: its pixels as shown, and whether
// a compositor holds it.
class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool open() const { return display_ != nullptr; }
  int width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
  int height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

  Rgb pixel(int x, int y) const {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<unsigned>((p >> 16) & 0xff), static_cast<unsigned>((p >> 8) & 0xff),
            static_cast<unsigned>(p & 0xff)};
  }

  bool composited() const {
    Atom selection = XInternAtom(display_, "_NET_WM_CM_S0", False);
    return XGetSelectionOwner(display_, selection) != None;
  }

 private:
  Display* display_;
};

// A compositor from Debian's packages (xcompmgr) on the test's display, up
// once it holds the screen's compositing selection.
class Compositor {
 public:
  explicit Compositor(const Screen& screen) : screen_(screen) {
    char name[] = "xcompmgr";
    char* argv[] = {name, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, name, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    running_ = pid_ > 0 && pump_until([&] { return screen_.composited(); }, kPatienceMs);
  }
  ~Compositor() { stop(); }
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  bool running() const { return running_; }
  // Ends it; true once the screen has no compositor.
  bool stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    running_ = false;
    return pump_until([&] { return !screen_.composited(); }, kPatienceMs);
  }

 private:
  const Screen& screen_;
  pid_t pid_ = -1;
  bool running_ = false;
};

struct Place {
  int x = -1;
  int y = -1;
};

Place place_of(const std::string& id) {
  const std::string info = command_output("xwininfo -id " + id + " 2>/dev/null");
  std::smatch x, y;
  if (!std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?\\d+)")) ||
      !std::regex_search(info, y, std::regex("Absolute upper-left Y: +(-?\\d+)"))) {
    return {};
  }
  return {std::stoi(x[1]), std::stoi(y[1])};
}

constexpr Rgb kLightFrame{0xf2, 0xf2, 0xf2};  // the settings frame's light colour
constexpr Rgb kBlack{0, 0, 0};

struct WindowLook : ProgramTest {
  WindowManager wm;
  Screen screen;
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;

  void SetUp() override {
    ASSERT_TRUE(wm.managing()) << wm.log();
    ASSERT_TRUE(screen.open());
    ASSERT_FALSE(screen.composited());
  }

  // The four corner pixels of a window at this place and size.
  std::vector<Rgb> corners(Place at, int width, int height) const {
    return {screen.pixel(at.x, at.y), screen.pixel(at.x + width - 1, at.y),
            screen.pixel(at.x, at.y + height - 1),
            screen.pixel(at.x + width - 1, at.y + height - 1)};
  }
  // Waits until every corner shows the frame's colour (at the bottom under
  // the faint shadow of the panel), and gives what they show.
  std::vector<Rgb> square_corners(Place at, int width, int height, Rgb frame) const {
    auto near = [&](const Rgb& c) {
      auto close = [](unsigned a, unsigned b) { return a <= b && b - a <= 8; };
      return close(c.r, frame.r) && close(c.g, frame.g) && close(c.b, frame.b);
    };
    pump_until(
        [&] {
          for (const Rgb& c : corners(at, width, height)) {
            if (!near(c)) return false;
          }
          return true;
        },
        kPatienceMs);
    std::vector<Rgb> out = corners(at, width, height);
    for (Rgb& c : out) {
      if (near(c)) c = frame;
    }
    return out;
  }
  bool page_draws_square() {
    return driver->script("return document.documentElement.classList.contains('opaque-window')") ==
           true;
  }
};

// The desktop puts the windows under the menu entry's icon by their class:
// both parts are the entry's StartupWMClass.
TEST_F(WindowLook, TheWindowsClassIsTheMenuEntrysStartupWMClass) {
  program = start_driven(driver);
  wait_for_settings_page(*driver);
  auto window = find_window("tallyjot");
  ASSERT_TRUE(window);
  EXPECT_EQ(command_output("xprop -id " + window->id + " WM_CLASS"),
            "WM_CLASS(STRING) = \"dev.tallyjot.app\", \"dev.tallyjot.app\"\n");
}

TEST_F(WindowLook, TheFirstRunsSettingsWindowOpensCentredWithCornersThatFollowTheCompositor) {
  program = start_driven(driver);
  wait_for_settings_page(*driver);
  auto window = find_window("tallyjot");
  ASSERT_TRUE(window && window->viewable);
  ASSERT_EQ(window->width, 620);
  ASSERT_EQ(window->height, 640);
  const Place at = place_of(window->id);
  EXPECT_EQ(at.x, (screen.width() - 620) / 2);
  EXPECT_EQ(at.y, (screen.height() - 640) / 2);

  // Past the landing page, into the wizard: the settings frame fills the
  // window, its title bar in the frame's own colour.
  ASSERT_NO_FATAL_FAILURE(leave_landing_page(*driver));
  ASSERT_TRUE(
      pump_until([&] { return screen.pixel(at.x + 20, at.y + 4) == kLightFrame; }, kPatienceMs))
      << screen.pixel(at.x + 20, at.y + 4);

  // No compositor: square corners in the frame's colour, not black.
  const std::vector<Rgb> square(4, kLightFrame);
  EXPECT_EQ(square_corners(at, 620, 640, kLightFrame), square);
  EXPECT_EQ(screen.pixel(at.x, at.y), kLightFrame);
  EXPECT_TRUE(page_draws_square());

  // A compositor starts: the page is told and rounds its corners again; it
  // stops: square again, in the frame's colour.
  {
    Compositor compositor(screen);
    ASSERT_TRUE(compositor.running());
    EXPECT_TRUE(pump_until([&] { return !page_draws_square(); }, kPatienceMs));
    ASSERT_TRUE(compositor.stop());
  }
  EXPECT_TRUE(pump_until([&] { return page_draws_square(); }, kPatienceMs));
  EXPECT_EQ(square_corners(at, 620, 640, kLightFrame), square);
  for (const Rgb& c : corners(at, 620, 640)) EXPECT_NE(c, kBlack);
}

}  // namespace
}  // namespace tallyjot::testing
