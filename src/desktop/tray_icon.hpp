#pragma once

#include <cstdint>
#include <span>

namespace tallyjot {

// The tray icon's PNG, built into the program.
std::span<const std::uint8_t> tray_icon_png();

}  // namespace tallyjot
