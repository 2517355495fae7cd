#include "settings/snapshot.hpp"

#include "settings/persistence.hpp"

namespace tallyjot {

Json settings_snapshot(AppState& state) {
  // One field at a time, in field order.
  auto api_key = state.notion_api_key.get();
  auto database_id = state.notion_database_id.get();
  auto database_title = state.notion_database_title.get();
  auto shortcut = state.shortcut.get();
  auto setup_completed = state.setup_completed.get();
  auto prompt_mode = state.prompt_mode.get();
  auto selected = state.selected_properties.get();
  auto tutorial = state.has_seen_tutorial.get();
  auto language = state.language.get();

  Json snapshot = Json::object();
  snapshot["notion_api_key"] = api_key;
  snapshot["notion_database_id"] = database_id;
  snapshot["notion_database_title"] = database_title;
  snapshot["shortcut"] = shortcut;
  snapshot["setup_completed"] = setup_completed;
  snapshot["prompt_mode"] = prompt_mode;
  snapshot["selected_properties"] = selected;
  snapshot["has_seen_tutorial"] = tutorial;
  snapshot["language"] = language;
  return snapshot;
}

Json page_settings_snapshot(App& app) {
  Json snapshot = settings_snapshot(app.state());
  if (snapshot["notion_api_key"] == "" && stored_key_unopened(app)) snapshot["notion_api_key_unavailable"] = true;
  return snapshot;
}

}  // namespace tallyjot
