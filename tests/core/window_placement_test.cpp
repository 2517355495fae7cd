#include "core/window_placement.hpp"

#include <gtest/gtest.h>

namespace tallyjot {
namespace {

// Two monitors side by side, each with a panel of 30 px along its top.
const MonitorArea kLeft{{0, 0, 1920, 1080}, {0, 30, 1920, 1050}};
const MonitorArea kRight{{1920, 0, 1280, 1024}, {1920, 30, 1280, 994}};
const MonitorArea kSmall{{0, 0, 1024, 768}, {0, 30, 1024, 738}};

TEST(WindowPlacement, AWindowPartlyOffEveryMonitorMovesIntoTheNearestWorkArea) {
  struct Case {
    const char* what;
    ScreenRect window;
    std::vector<MonitorArea> monitors;
    std::optional<ScreenRect> placed;
  };
  const std::vector<Case> cases = {
      {"whole on one monitor: stays", {650, 220, 620, 640}, {kLeft, kRight}, std::nullopt},
      {"whole on the right one: stays", {2000, 100, 620, 640}, {kLeft, kRight}, std::nullopt},
      // The panel of a monitor does not count as off it.
      {"over a panel only: stays", {100, 0, 620, 640}, {kLeft}, std::nullopt},
      {"the display shrank", {650, 220, 620, 640}, {kSmall}, ScreenRect{404, 128, 620, 640}},
      {"across the seam: onto the one it overlaps most",
       {1700, 100, 620, 640},
       {kLeft, kRight},
       ScreenRect{1920, 100, 620, 640}},
      {"its monitor unplugged", {2570, 220, 620, 640}, {kLeft}, ScreenRect{1300, 220, 620, 640}},
      {"far below every monitor: the closest",
       {2500, 3000, 620, 640},
       {kLeft, kRight},
       ScreenRect{2500, 384, 620, 640}},
      {"left of and above the screen",
       {-300, -50, 620, 640},
       {kLeft, kRight},
       ScreenRect{0, 30, 620, 640}},
      {"larger than the work area: shrinks to it",
       {100, 100, 1200, 900},
       {kSmall},
       ScreenRect{0, 30, 1024, 738}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kept_on_screen(c.window, c.monitors), c.placed) << c.what;
  }
}

TEST(WindowPlacement, WithoutMonitorsNothingMoves) {
  EXPECT_EQ(kept_on_screen({5000, 5000, 620, 640}, {}), std::nullopt);
}

}  // namespace
}  // namespace tallyjot
