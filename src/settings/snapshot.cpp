#include "settings/snapshot.hpp"

#include "settings/fields.hpp"
#include "settings/persistence.hpp"

namespace tallyjot {

Json settings_snapshot(AppState& state) {
  // One field at a time.
  Json snapshot = Json::object();
  for (const SettingsField& field : settings_fields())
    snapshot[field.key] = field_value(state, field);
  return snapshot;
}

Json page_settings_snapshot(App& app) {
  Json snapshot = settings_snapshot(app.state());
  if (snapshot["notion_api_key"] == "" && stored_key_unopened(app))
    snapshot["notion_api_key_unavailable"] = true;
  return snapshot;
}

}  // namespace tallyjot
