#pragma once

#include <set>
#include <string>

#include "core/tray.hpp"

namespace tallyjot {

// Notification-area icons as StatusNotifierItems with a D-Bus menu
// (libayatana-appindicator3). Icons are handed over as PNG files in a private
// folder; building a tray clears what earlier runs left there. An icon of
// the icon theme, when named and installed, goes by its name instead. Needs
// GTK to be initialised.
class AppIndicatorTrayHost : public TrayHost {
 public:
  // icon_folder: where icon files go; empty means
  // $XDG_RUNTIME_DIR/tallyjot (the user's cache folder when unset).
  // themed_icon: the theme's icon shown when the theme has it (an installed
  // program); else the recipe's image.
  explicit AppIndicatorTrayHost(std::string icon_folder = {}, std::string themed_icon = {});

  Result<std::shared_ptr<Tray>> build_tray(TrayRecipe recipe) override;
  Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) override;

 private:
  std::string icon_folder_;
  std::string themed_icon_;
  std::set<std::string> icons_in_use_;  // the icons this run's trays show
  int built_ = 0;
  void* session_bus_ = nullptr;  // kept open for the whole run
};

}  // namespace tallyjot
