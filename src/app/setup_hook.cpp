#include "app/setup_hook.hpp"

#include "core/hotkeys.hpp"
#include "core/log.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/shortcut.hpp"
#include "desktop/tray_menu.hpp"
#include "settings/persistence.hpp"

namespace tallyjot {

Status setup_hook(App& app) {
  if (WindowPtr main = app.shell().get_window(kMainLabel)) (void)main->set_decorations(false);

  load_settings_from_store(app);

  AppState& state = app.state();
  if (read_required_settings(app).complete()) {
    log_out("✅ Complete settings found - marking setup as completed");
    state.setup_completed.set(true);
  } else {
    log_out("❌ Incomplete settings found");
    state.setup_completed.set(false);
  }
  const bool completed = state.setup_completed.get();
  log_out(std::string("🔍 Final setup status: ") + (completed ? "true" : "false"));

  // After the load, so that the labels follow the saved language.
  if (!init_tray_once(app)) log_out("Tray creation skipped (already initialized)");

  if (completed) {
    log_out("✅ Setup completed. Running in background mode...");
    if (WindowPtr main = app.shell().get_window(kMainLabel)) (void)main->hide();
    log_out("App is ready. Use the global shortcut to open quick add prompt.");
  } else {
    log_out("Setup not completed yet. Opening settings window...");
    // An existing `main` is left to its page, which shows it once loaded.
    if (!app.shell().get_window(kMainLabel)) create_settings_window(app);
  }

  Hotkeys* hotkeys = app.platform().hotkeys;
  if (hotkeys == nullptr) return Error{"the global-shortcut plug-in is not available"};
  auto installed = hotkeys->install([&app](const Hotkey& hotkey, HotkeyState pressed) {
    shortcut_handler(app, hotkey, pressed);
  });
  if (!installed) return installed;
  register_stored_shortcut(app);
  return {};
}

}  // namespace tallyjot
