#include "settings/language.hpp"

#include <cctype>

#include "core/locale.hpp"
#include "core/log.hpp"
#include "desktop/quick_add.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/tray_menu.hpp"
#include "settings/persistence.hpp"

namespace tallyjot {
namespace {

std::string first_preferred(App& app) {
  Locale* locale = app.platform().locale;
  if (locale == nullptr) return {};
  auto languages = locale->preferred_languages();
  return languages.empty() ? std::string() : languages.front();
}

}  // namespace

std::string get_system_locale(App& app) {
  std::string tag = first_preferred(app);
  if (tag.empty()) {
    log_out("Could not detect system locale, defaulting to 'en'");
    return "en";
  }
  log_out("System locale detected: " + tag);
  std::string code = tag.substr(0, tag.find('_'));
  code = code.substr(0, code.find('-'));
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  log_out("Extracted language code: " + code);
  return code;
}

std::string get_current_language(App& app) {
  std::string language = app.state().language.get();
  return language.empty() ? get_system_locale(app) : language;
}

std::string tray_language(App& app) {
  std::string language = app.state().language.get();
  if (!language.empty()) {
    log_out("Using user-selected language: " + language);
    return language;
  }
  log_out("No user language set, detecting system language");
  return get_system_locale(app);
}

Status save_language_setting(App& app, const std::string& language) {
  log_out("Saving language setting: " + language);
  if (language != "en" && language != "de") {
    return Error{"Invalid language specified. Only 'en' and 'de' are supported."};
  }
  AppState& state = app.state();
  std::string old_language = state.language.get();
  state.language.set(language);

  // Held through the save and the tray rebuild.
  HeldSettings held(state, HeldSettings::Upto::has_seen_tutorial);
  SettingsSave values = held.values();
  values.language = language;
  auto saved = save_settings_to_store(app, values);
  if (!saved) return saved;
  if (language != old_language) {
    if (auto rebuilt = rebuild_tray_menu(app); !rebuilt) {
      log_err("Error updating tray menu after language change: " + rebuilt.error());
    }
  }
  return {};
}

Status save_prompt_mode_setting(App& app, const std::string& prompt_mode) {
  log_out("Saving prompt_mode setting: " + prompt_mode);
  if (prompt_mode != "default" && prompt_mode != "minimal") return Error{"Invalid prompt mode specified."};
  app.state().prompt_mode.set(prompt_mode);
  HeldSettings held(app.state(), HeldSettings::Upto::shortcut);
  SettingsSave values = held.values();
  values.prompt_mode = prompt_mode;
  return save_settings_to_store(app, values);
}

Status toggle_prompt_mode(App& app) {
  log_out("Toggle prompt mode command started");
  AppState& state = app.state();
  std::string current = state.prompt_mode.get();
  std::string next = current == "minimal" ? "default" : "minimal";
  log_out("Toggling mode from " + current + " to " + next);
  state.prompt_mode.set(next);

  SettingsSave values;
  values.api_key = state.notion_api_key.get();
  values.database_id = state.notion_database_id.get();
  values.prompt_mode = next;
  auto saved = save_settings_to_store(app, values);

  if (app.shell().get_window(kQuickAddLabel)) start_reopen_quick_add_window(app);
  log_out("Toggle prompt mode command completed");
  return saved;
}

}  // namespace tallyjot
