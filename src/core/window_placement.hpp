#pragma once

#include <optional>
#include <vector>

namespace tallyjot {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct MonitorArea {
  ScreenRect geometry;
  ScreenRect workarea;  // without panels and docks
};

// Where a shown window goes after the monitors or the screen size changed:
// nothing while it lies whole on one monitor; else into the work area of the
// nearest monitor (the one it overlaps most, else the closest), keeping its
// size where that fits and shrinking it to the work area where not.
std::optional<ScreenRect> kept_on_screen(const ScreenRect& window,
                                         const std::vector<MonitorArea>& monitors);

}  // namespace tallyjot
