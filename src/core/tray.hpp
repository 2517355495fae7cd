#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tallyjot {

struct MenuItem {
  std::string id;
  std::string label;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// A notification-area icon with its menu.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual Status set_menu(const std::vector<MenuItem>& items) = 0;
  // False when no notification area was there to show it when it was built;
  // it shows once one starts.
  virtual bool host_running() const { return true; }
};

struct TrayRecipe {
  std::vector<MenuItem> menu;
  std::optional<RgbaImage> icon;
  // Called on the event-loop thread with the chosen item's id.
  std::function<void(const std::string& id)> on_menu;
};

// Builds trays and decodes their images.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  virtual Result<std::shared_ptr<Tray>> build_tray(TrayRecipe recipe) = 0;
  virtual Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace tallyjot
