// Monitors that change under a shown window, on a real X.org server with the
// dummy video driver (its outputs are switched and resized with xrandr):
// the window comes back whole onto a monitor, its size kept, with no window
// manager and under openbox, for the settings window and the pinned prompt.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "../platform/linux/env_guard.hpp"
#include "support/e2e_session.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

// The virtual screen has to hold both outputs side by side, 1920 + 1280 = 3200 wide and at most
// 1080 tall, which fits within 4096 by 2160.
constexpr const char* kXorgConf = R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2160
  EndSubSection
EndSection
)";

// An X.org server of its own with the dummy driver, its display number
// chosen by the server.
class DummyXorg {
 public:
  // Xorg is told with -displayfd to write its chosen display number to the pipe's write end; the
  // constructor reads that number into display_, and on any failure (pipe, spawn, no number)
  // display_ stays empty, which the test asserts against.
  DummyXorg() {
    const fs::path conf = dir_.path() / "xorg.conf";
    std::ofstream(conf) << kXorgConf;
    fs::create_directories(dir_.path() / "conf.d");
    int fds[2];
    // Without a pipe no server is started: pid_ stays -1, so the destructor does nothing and
    // display() is empty.
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xorg",
                                     "-config",
                                     conf.string(),
                                     "-configdir",
                                     (dir_.path() / "conf.d").string(),
                                     "-logfile",
                                     (dir_.path() / "xorg.log").string(),
                                     "-noreset",
                                     "-nolisten",
                                     "tcp",
                                     "-displayfd",
                                     fd};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child drops its copy of the read end, and the parent closes its write end right after
    // spawning, so if the server dies before writing, read returns 0 instead of blocking.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawnp(&pid_, "Xorg", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // Bytes are read one at a time up to the newline; a server that writes "1\n" gives the display
    // ":1".
    std::string number;
    char ch = 0;
    while (pid_ > 0 && ::read(fds[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  // Only a server that was spawned is stopped; waitpid reaps it, so the test waits for its exit.
  ~DummyXorg() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would stop and wait for the same pid a second time.
  DummyXorg(const DummyXorg&) = delete;
  DummyXorg& operator=(const DummyXorg&) = delete;

  const std::string& display() const { return display_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string display_;
};

struct Placed {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The window's place on the root window, as the X server has it.
std::optional<Placed> placed(const std::string& id) {
  // Every field is read from the text xwininfo prints; if any of the four is missing, as when the
  // window is gone and the output is empty, the result is nullopt. X and Y may be negative, width
  // and height may not.
  const std::string info = command_output("xwininfo -id " + id + " 2>/dev/null");
  std::smatch m;
  Placed p;
  auto read = [&](const char* pattern, int& into) {
    if (!std::regex_search(info, m, std::regex(pattern))) return false;
    into = std::stoi(m[1]);
    return true;
  };
  if (!read("Absolute upper-left X: +(-?\\d+)", p.x) ||
      !read("Absolute upper-left Y: +(-?\\d+)", p.y) || !read("Width: (\\d+)", p.width) ||
      !read("Height: (\\d+)", p.height))
    return std::nullopt;
  return p;
}

// True only when xrandr exits with status 0; its output is thrown away.
bool xrandr(const std::string& args) {
  return std::system(("xrandr " + args + " >/dev/null 2>&1").c_str()) == 0;
}

enum class Shown { settings, pinned_prompt };

struct Layout {
  Shown shown;
  bool window_manager;
};

// Each case gets a readable name, such as "PinnedPromptWithoutWindowManager".
std::string layout_name(const ::testing::TestParamInfo<Layout>& info) {
  return std::string(info.param.shown == Shown::settings ? "SettingsWindow" : "PinnedPrompt") +
         (info.param.window_manager ? "UnderOpenbox" : "WithoutWindowManager");
}

struct MonitorsChange : ProgramTest, ::testing::WithParamInterface<Layout> {};

TEST_P(MonitorsChange, AShownWindowComesBackWholeOntoAMonitor) {
  DummyXorg xorg;
  ASSERT_FALSE(xorg.display().empty());
  // DISPLAY is set for the test's own xrandr, xdotool and xwininfo calls; the program gets it
  // separately through start_driven.
  EnvGuard env;
  env.set("DISPLAY", xorg.display());
  // Two monitors side by side.
  ASSERT_TRUE(xrandr("--addmode DUMMY1 1280x1024"));
  ASSERT_TRUE(
      xrandr("--output DUMMY0 --mode 1920x1080 --pos 0x0 --output DUMMY1 --mode "
             "1280x1024 --pos 1920x0"));
  // The driver's outputs as set reach the server's monitor list, and its
  // clients, once they have been probed.
  ASSERT_TRUE(xrandr("--query"));
  std::optional<WindowManager> wm;
  // A window manager runs only in the UnderOpenbox cases, and must be managing before the program
  // starts.
  if (GetParam().window_manager) {
    wm.emplace();
    ASSERT_TRUE(wm->managing()) << wm->log();
  }
  std::unique_ptr<WebDriver> driver;
  auto program = start_driven(driver, {{"DISPLAY", xorg.display()}});
  ASSERT_TRUE(driver->switch_to_label("main"));
  std::string title = "tallyjot";
  if (GetParam().shown == Shown::pinned_prompt) {
    title = "Add to tallyjot";
    // Pinning and opening are chained in one promise; {"ok": null} means both commands succeeded,
    // in that order.
    ASSERT_EQ(driver->call("window.__TALLYJOT__.invoke('set_quick_add_always_on_top', "
                           "{alwaysOnTop: true}).then(() => "
                           "window.__TALLYJOT__.invoke('open_quick_add_prompt', {}))"),
              Json({{"ok", nullptr}}));
  }
  ASSERT_TRUE(wait_window(title, [](auto& w) { return w && w->viewable; }))
      << joined(program->out());
  const std::string id = find_window(title)->id;
  // The page sizes its window once it has loaded; the size is kept from then on.
  std::optional<Placed> before;
  // This succeeds only when two reads 300 ms apart give the same width and height; before is left
  // holding that settled size, which every change below must keep.
  ASSERT_TRUE(pump_until(
      [&] {
        auto now = placed(id);
        bool same = now && before && now->width == before->width && now->height == before->height;
        before = now;
        if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return same;
      },
      kPatienceMs));

  struct Change {
    const char* what;
    int x, y;            // where the window is put first
    const char* xrandr;  // the change
    int right, bottom;   // the screen that is left: the window must lie within
  };
  // 2570,220 lies on the right monitor (x from 1920 to 3200), which is then switched off, leaving
  // 1920x1080; 650,220 lies on the left monitor, which then shrinks to 1024x768.
  const Change changes[] = {
      {"the right monitor unplugged", 2570, 220, "--output DUMMY1 --off", 1920, 1080},
      {"the display shrunk", 650, 220, "--output DUMMY0 --mode 1024x768", 1024, 768},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(std::system(("xdotool windowmove " + id + " " + std::to_string(c.x) + " " +
                           std::to_string(c.y))
                              .c_str()),
              0);
    // The move counts as done when the window is within 49 pixels of the asked place on each axis.
    ASSERT_TRUE(pump_until(
        [&] {
          auto p = placed(id);
          return p && std::abs(p->x - c.x) < 50 && std::abs(p->y - c.y) < 50;
        },
        kPatienceMs));
    ASSERT_TRUE(xrandr(c.xrandr));
    // The result is kept rather than asserted, so that a failure prints where the window ended up
    // and the program's output.
    const bool whole = pump_until(
        [&] {
          auto p = placed(id);
          return p && p->x >= 0 && p->y >= 0 && p->x + p->width <= c.right &&
                 p->y + p->height <= c.bottom;
        },
        kPatienceMs);
    // An unreadable window reads as 0,0 0x0, which the size checks below then fail.
    auto p = placed(id).value_or(Placed{});
    EXPECT_TRUE(whole) << p.x << "," << p.y << " " << p.width << "x" << p.height << "\n"
                       << joined(program->out());
    // before is set here, as the settling wait above could only succeed with both reads present.
    EXPECT_EQ(p.width, before->width);
    EXPECT_EQ(p.height, before->height);
  }
  ::kill(program->pid(), SIGTERM);
  // After SIGTERM the program must exit with status 0.
  EXPECT_EQ(program->wait_exit(kPatienceMs), 0);
}

// Four cases: each window, with and without a window manager.
INSTANTIATE_TEST_SUITE_P(Windows, MonitorsChange,
                         ::testing::Values(Layout{Shown::settings, false},
                                           Layout{Shown::settings, true},
                                           Layout{Shown::pinned_prompt, false},
                                           Layout{Shown::pinned_prompt, true}),
                         layout_name);

}  // namespace
}  // namespace tallyjot::testing
