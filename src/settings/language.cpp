#include "settings/language.hpp"

#include <cctype>

#include "core/locale.hpp"
#include "core/log.hpp"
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

Status save_language_setting(App& app, const std::string& language,
                             const SettingsReactions& reactions) {
  log_out("Saving language setting: " + language);
  if (language != "en" && language != "de") {
    return Error{"Invalid language specified. Only 'en' and 'de' are supported."};
  }
  AppState& state = app.state();
  std::string old_language = state.language.get();
  state.language.set(language);

  // Held through the save and what follows a change.
  HeldSettings held(state, HeldSettings::Upto::has_seen_tutorial);
  SettingsSave values = held.values();
  values.language = language;
  auto saved = save_settings_to_store(app, values);
  if (!saved) return saved;
  if (language != old_language) react(reactions.language_changed, app);
  return {};
}

Outcome get_system_locale_command(Invocation& call) {
  return Json(get_system_locale(call.app()));
}

Outcome get_current_language_command(Invocation& call) {
  return Json(get_current_language(call.app()));
}

}  // namespace tallyjot
