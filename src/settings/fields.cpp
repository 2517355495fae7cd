#include "settings/fields.hpp"

#include <type_traits>

namespace tallyjot {

const std::vector<SettingsField>& settings_fields() {
  using K = SettingsField::Kind;
  // key, kind, member, given; the store load's, the fallback load's and the
  // save's line; fallback from AppState; after a reset.
  static const std::vector<SettingsField> fields = {
      {"notion_api_key", K::key, &AppState::notion_api_key, &SettingsSave::api_key,
       "Loaded API key from store (length: {})", "Loading API key from fallback (length: {})",
       "Setting API key in store (length: {})", false, Json("")},
      {"notion_database_id", K::text, &AppState::notion_database_id, &SettingsSave::database_id,
       "Loaded database ID from store: {}", "Loading database ID from fallback: {}",
       "Setting database ID in store: {}", false, Json("")},
      {"notion_database_title", K::text, &AppState::notion_database_title,
       &SettingsSave::database_title, "Loaded database title from store: {}",
       "Loading database title from fallback: {}", "Setting database title in store: {}", false,
       Json("")},
      {"notion_data_source_id", K::text, &AppState::notion_data_source_id,
       &SettingsSave::data_source_id, "Loaded data source ID from store: {}",
       "Loading data source ID from fallback: {}", "Setting data source ID in store: {}", true,
       Json("")},
      {"shortcut", K::text, &AppState::shortcut, &SettingsSave::shortcut,
       "Loaded shortcut from store: {}", "Loading shortcut from fallback: {}",
       "Setting shortcut in store: {}", false, Json(kDefaultShortcut)},
      {"prompt_mode", K::text, &AppState::prompt_mode, &SettingsSave::prompt_mode,
       "Loaded prompt_mode from store: {}", "Loading prompt_mode from fallback: {}",
       "Setting prompt_mode in store: {}", true, Json(kDefaultPromptMode)},
      {"setup_completed", K::flag, &AppState::setup_completed, std::monostate{},
       "Loaded setup_completed status: {}", "Loading setup_completed status from fallback: {}",
       "Setting setup_completed in store: {}", false, Json(false)},
      {"selected_properties", K::list, &AppState::selected_properties,
       &SettingsSave::selected_properties, "Loaded selected properties from store: {}",
       "Loading selected properties from fallback: {}", "Setting selected properties in store: {}",
       true, Json::array()},
      {"has_seen_tutorial", K::flag, &AppState::has_seen_tutorial, &SettingsSave::has_seen_tutorial,
       "Loaded tutorial state from store: {}", "Loading tutorial state from fallback: {}",
       "Setting tutorial state in store: {}", true, Json(false)},
      {"language", K::text, &AppState::language, &SettingsSave::language,
       "Loaded language from store: {}", "Loading language from fallback: {}",
       "Setting language in store: {}", true, std::nullopt},
  };
  return fields;
}

Json field_value(AppState& state, const SettingsField& field) {
  return std::visit([&state](auto member) { return Json((state.*member).get()); }, field.member);
}

void set_field(AppState& state, const SettingsField& field, const Json& value) {
  std::visit(
      [&state, &value](auto member) {
        using T = decltype((state.*member).get());
        (state.*member).set(value.get<T>());
      },
      field.member);
}

std::optional<Json> accepted_value(const SettingsField& field, const Json& value) {
  switch (field.kind) {
    case SettingsField::Kind::key:
    case SettingsField::Kind::text:
      if (value.is_string()) return value;
      return std::nullopt;
    case SettingsField::Kind::flag:
      if (value.is_boolean()) return value;
      return std::nullopt;
    case SettingsField::Kind::list: {
      if (!value.is_array()) return std::nullopt;
      Json texts = Json::array();
      for (const Json& item : value) {
        if (item.is_string()) texts.push_back(item);
      }
      return texts;
    }
  }
  return std::nullopt;
}

std::string field_text(const SettingsField& field, const Json& value) {
  switch (field.kind) {
    case SettingsField::Kind::key:
      return std::to_string(value.get_ref<const std::string&>().size());
    case SettingsField::Kind::text:
      return value.get<std::string>();
    case SettingsField::Kind::flag:
      return value.get<bool>() ? "true" : "false";
    case SettingsField::Kind::list:
      return format_list(value.get<std::vector<std::string>>());
  }
  return {};
}

std::optional<Json> given_value(const SettingsSave& values, const SettingsField& field) {
  return std::visit(
      [&values](auto member) -> std::optional<Json> {
        if constexpr (std::is_same_v<decltype(member), std::monostate>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<decltype(member), std::string SettingsSave::*>) {
          if ((values.*member).empty()) return std::nullopt;
          return Json(values.*member);
        } else {
          if (!(values.*member)) return std::nullopt;
          return Json(*(values.*member));
        }
      },
      field.given);
}

}  // namespace tallyjot
