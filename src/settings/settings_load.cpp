// Loading the settings into AppState: from the store, else from the
// fallback file; and a stored key opened later.
#include <functional>
#include <optional>
#include <string>

#include "core/log.hpp"
#include "settings/fallback_file.hpp"
#include "settings/fields.hpp"
#include "settings/line_pattern.hpp"
#include "settings/persistence.hpp"
#include "settings/settings_paths.hpp"
#include "settings/store.hpp"
#include "settings/stored_key.hpp"

namespace tallyjot {
namespace {

constexpr const char* kUnopenedKeyLine =
    "❌ The stored API key cannot be opened; it stays unavailable this run and is kept on disk as "
    "it is until a new "
    "key is entered: ";

// The stored key opened; nothing when it cannot be opened now. It is then
// kept as it stands: taking it for the key would seal it again.
std::optional<std::string> open_key(App& app, const std::string& stored) {
  OpenedKey opened = open_stored_key(app, stored);
  SettingsStore* store = app.platform().settings_store;
  if (opened.problem) {
    log_err(kUnopenedKeyLine + *opened.problem);
    if (store != nullptr) store->set_unopened_key(stored);
    return std::nullopt;
  }
  if (store != nullptr) store->set_unopened_key(std::nullopt);
  return std::move(opened.key);
}

// Copies every accepted member that lookup finds; gives how many.
int copy_members(App& app, SettingsSource source,
                 const std::function<std::optional<Json>(const char*)>& lookup) {
  int count = 0;
  for (const SettingsField& field : settings_fields()) {
    auto found = lookup(field.key);
    if (!found) continue;
    auto value = accepted_value(field, *found);
    if (!value) continue;
    if (field.kind == SettingsField::Kind::key) {
      auto opened = open_key(app, value->get<std::string>());
      if (!opened) continue;
      value = Json(std::move(*opened));
    }
    set_field(app.state(), field, *value);
    log_out(fill(source == SettingsSource::store ? field.store_line : field.fallback_line,
                 field_text(field, *value)));
    ++count;
  }
  return count;
}

void load_fallback(App& app, const std::string& store_error) {
  log_out("Failed to load settings, using defaults: " + store_error);
  auto document = read_fallback_file(app);
  if (!document) return;
  copy_members(app, SettingsSource::fallback, [&document](const char* key) -> std::optional<Json> {
    if (!document->is_object()) return std::nullopt;
    auto it = document->find(key);
    if (it == document->end()) return std::nullopt;
    return *it;
  });
  apply_setup_rule(app, SettingsSource::fallback);
}

}  // namespace

void load_settings_from_store(App& app) {
  log_out("Loading settings from store...");
  log_diagnostics(app);

  auto store = open_settings_store(app);
  if (!store) {
    log_out("Store not found, using defaults: " + store.error());
    return;
  }
  log_out("Successfully got store reference");
  clear_left_probe(app);
  KeyValueStore& kv = **store;
  auto reloaded = kv.reload();
  if (!reloaded) {
    load_fallback(app, reloaded.error());
    return;
  }
  log_out("Successfully loaded settings from disk");
  int count =
      copy_members(app, SettingsSource::store, [&kv](const char* key) { return kv.get(key); });
  log_out("Settings loaded from disk successfully: " + std::to_string(count) + " values loaded");
  apply_setup_rule(app, SettingsSource::store);
}

void reopen_stored_key(App& app) {
  SettingsStore* store = app.platform().settings_store;
  if (store == nullptr) return;
  auto unopened = store->unopened_key();
  if (!unopened) return;
  OpenedKey opened = open_stored_key(app, *unopened);
  if (opened.problem) return;
  {
    auto key = app.state().notion_api_key.lock();
    if (!key->empty() || store->unopened_key() != unopened) return;  // a key was entered meanwhile
    *key = opened.key;
    store->set_unopened_key(std::nullopt);
  }
  log_out("✅ The stored API key could be opened now (length: " + std::to_string(opened.key.size()) +
          ")");
  app.state().setup_completed.set(read_required_settings(app).complete());
}

}  // namespace tallyjot
