#include "core/window_placement.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tallyjot {
namespace {

bool contains(const ScreenRect& outer, const ScreenRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

std::int64_t overlap(const ScreenRect& a, const ScreenRect& b) {
  const std::int64_t w =
      std::min(a.x + a.width, b.x + b.width) - static_cast<std::int64_t>(std::max(a.x, b.x));
  const std::int64_t h =
      std::min(a.y + a.height, b.y + b.height) - static_cast<std::int64_t>(std::max(a.y, b.y));
  return w > 0 && h > 0 ? w * h : 0;
}

// The squared gap between two rectangles; 0 when they touch or overlap.
std::int64_t gap(const ScreenRect& a, const ScreenRect& b) {
  auto axis = [](int a0, int a1, int b0, int b1) -> std::int64_t {
    if (a1 < b0) return b0 - a1;
    if (b1 < a0) return a0 - b1;
    return 0;
  };
  const std::int64_t dx = axis(a.x, a.x + a.width, b.x, b.x + b.width);
  const std::int64_t dy = axis(a.y, a.y + a.height, b.y, b.y + b.height);
  return dx * dx + dy * dy;
}

}  // namespace

std::optional<ScreenRect> kept_on_screen(const ScreenRect& window,
                                         const std::vector<MonitorArea>& monitors) {
  if (monitors.empty()) return std::nullopt;
  for (const MonitorArea& m : monitors) {
    if (contains(m.geometry, window)) return std::nullopt;
  }
  const MonitorArea* nearest = nullptr;
  std::int64_t best_overlap = 0;
  std::int64_t best_gap = std::numeric_limits<std::int64_t>::max();
  for (const MonitorArea& m : monitors) {
    const std::int64_t o = overlap(window, m.geometry);
    const std::int64_t g = gap(window, m.geometry);
    if (o > best_overlap || (best_overlap == 0 && o == 0 && g < best_gap)) {
      nearest = &m;
      best_overlap = o;
      best_gap = g;
    }
  }
  if (nearest == nullptr) return std::nullopt;
  const ScreenRect& area = nearest->workarea;
  ScreenRect placed = window;
  placed.width = std::min(window.width, area.width);
  placed.height = std::min(window.height, area.height);
  placed.x = std::clamp(window.x, area.x, area.x + area.width - placed.width);
  placed.y = std::clamp(window.y, area.y, area.y + area.height - placed.height);
  if (placed == window) return std::nullopt;
  return placed;
}

}  // namespace tallyjot
