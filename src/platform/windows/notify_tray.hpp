#pragma once

#include <memory>

#include "core/tray.hpp"

namespace tallyjot {

// Notification-area icons (Shell_NotifyIcon) with a pop-up menu that opens on
// a left or a right click. Each tray has a message-only window on a thread of
// its own, which also calls the recipe's menu handler. Images are decoded
// with the system's imaging component (WIC).
class NotifyTrayHost : public TrayHost {
 public:
  Result<std::shared_ptr<Tray>> build_tray(TrayRecipe recipe) override;
  Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) override;
};

// The message a tray's window gets from the notification area.
inline constexpr unsigned kTrayCallbackMessage = 0x8000 + 1;  // WM_APP + 1

// An image scaled down to size x size by averaging (alpha-weighted).
RgbaImage scale_image(const RgbaImage& image, int size);

}  // namespace tallyjot
