#include "desktop/tray_menu.hpp"

#include "core/log.hpp"
#include "settings/language.hpp"

namespace tallyjot {

std::array<std::string, 3> tray_translations(const std::string& language) {
  if (language == "de") return {"tallyjot öffnen", "Einstellungen", "Beenden"};
  return {"Open tallyjot", "Settings", "Quit"};
}

std::vector<MenuItem> tray_menu_items(const std::string& language) {
  auto labels = tray_translations(language);
  return {{"open_prompt", labels[0]}, {"open_settings", labels[1]}, {"quit", labels[2]}};
}

Guarded<std::shared_ptr<Tray>>& tray_handle() {
  static Guarded<std::shared_ptr<Tray>> handle;
  return handle;
}

Status rebuild_tray_menu(App& app) {
  log_out("Attempting to rebuild and set tray menu for new language.");
  std::string language = tray_language(app);
  auto items = tray_menu_items(language);
  auto handle = tray_handle().lock();
  if (!*handle) {
    const std::string text = "Tray icon not found in static ref for update.";
    log_err(text);
    return Error{text};
  }
  auto replaced = (*handle)->set_menu(items);
  if (!replaced) {
    std::string text = "Failed to set new tray menu: " + replaced.error();
    log_err(text);
    return Error{text};
  }
  log_out("✅ Tray menu updated successfully for language: " + language);
  return {};
}

}  // namespace tallyjot
