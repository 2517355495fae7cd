#include "app/settings_reactions.hpp"

#include "core/log.hpp"
#include "desktop/quick_add.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/tray_menu.hpp"
#include "notion/schema_cache.hpp"

namespace tallyjot {

const SettingsReactions& settings_reactions() {
  static const SettingsReactions reactions{
      .notion_settings_changing = [](App& app) { clear_schema_cache(app.state()); },
      .language_changed =
          [](App& app) {
            if (auto rebuilt = rebuild_tray_menu(app); !rebuilt) {
              log_err("Error updating tray menu after language change: " + rebuilt.error());
            }
          },
      .prompt_mode_toggled =
          [](App& app) {
            if (app.shell().get_window(kQuickAddLabel)) start_reopen_quick_add_window(app);
          },
      .reset_done =
          [](App& app) {
            if (auto main = app.shell().get_window(kMainLabel)) {
              (void)main->show();
              (void)main->set_focus();
            } else {
              create_settings_window(app);
            }
          },
  };
  return reactions;
}

}  // namespace tallyjot
