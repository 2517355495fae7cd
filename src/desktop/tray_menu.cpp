#include "desktop/tray_menu.hpp"

#include "core/log.hpp"
#include "desktop/quick_add.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/tray_icon.hpp"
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

Status rebuild_tray_menu(App& app) {
  log_out("Attempting to rebuild and set tray menu for new language.");
  std::string language = tray_language(app);
  auto items = tray_menu_items(language);
  auto handle = app.platform().tray.lock();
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

void create_tray(App& app) {
  log_out("Creating tray with translation support...");
  std::string language = tray_language(app);
  auto labels = tray_translations(language);
  log_out("Tray language: " + language);
  log_out("Tray translations - Quick Add: " + labels[0] + ", Settings: " + labels[1] +
          ", Quit: " + labels[2]);
  TrayHost* host = app.platform().tray_host;
  if (host == nullptr) {
    log_err("Failed to create tray: no notification area on this system");
    return;
  }
  TrayRecipe recipe;
  recipe.menu = tray_menu_items(language);
  log_out("Loading tray icon...");
  auto icon = host->decode_png(tray_icon_png());
  if (icon) {
    log_out("✅ Tray icon loaded (" + std::to_string(icon->width) + "x" +
            std::to_string(icon->height) + ")");
    recipe.icon = std::move(*icon);
  } else {
    log_err("Failed to load tray icon: " + icon.error());
  }
  recipe.on_menu = [&app](const std::string& id) { tray_menu_handler(app, id); };
  auto tray = host->build_tray(std::move(recipe));
  if (!tray) {
    log_err("Failed to create tray: " + tray.error());
    return;
  }
  app.platform().tray.set(*tray);
  if (!(*tray)->host_running()) {
    log_err(
        "No system tray host is running (no StatusNotifierWatcher on the session bus): the tray, "
        "with " +
        language + " translations, will appear when one starts");
    return;
  }
  log_out("System tray created successfully with " + language + " translations");
}

std::atomic<bool>& tray_init_guard() {
  static std::atomic<bool> done{false};
  return done;
}

bool init_tray_once(App& app) {
  if (tray_init_guard().exchange(true)) return false;
  create_tray(app);
  return true;
}

void tray_menu_handler(App& app, const std::string& id) {
  if (id == "open_prompt") {
    app.runtime().spawn([&app] { tray_open_prompt_task(app); });
  } else if (id == "open_settings") {
    WindowPtr main = app.shell().get_window(kMainLabel);
    if (!main) {
      create_settings_window(app);
      return;
    }
    // Raised above other windows without staying on top.
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
    (void)main->set_always_on_top(true);
    (void)main->set_always_on_top(false);
    (void)main->set_focus();
  } else if (id == "quit") {
    app.shell().exit(0);
  }
}

void tray_open_prompt_task(App& app) {
  auto opened = open_quick_add_flow(app, std::nullopt);
  if (!opened) log_err("Failed to open quick add prompt: " + opened.error());
}

}  // namespace tallyjot
