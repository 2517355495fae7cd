#include "settings/store.hpp"

#include "core/files/atomic_write.hpp"
#include "core/files/private_tree.hpp"
#include "core/text/json.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

// A parser message without the input it quotes: where and what kind of
// error, never file content.
std::string parse_failure(std::string what) {
  // Syntax errors end in "; last read: '<input>'" (and what was expected);
  // other errors quote the input after a blank and a quote.
  auto quoted = what.find("; last read:");
  if (quoted == std::string::npos && what.rfind("parse error", 0) != 0) quoted = what.find(" '");
  if (quoted != std::string::npos) what.erase(quoted);
  return what;
}

}  // namespace

Result<Json> read_settings_json(std::string_view text) {
  auto parsed = read_json(text);
  if (!parsed) return Error{parse_failure(parsed.error())};
  return parsed;
}

std::string settings_text(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

KeyValueStore::KeyValueStore(fs::path path, Runtime& runtime,
                             std::chrono::milliseconds autosave_delay)
    : path_(std::move(path)), runtime_(runtime), autosave_delay_(autosave_delay) {}

void KeyValueStore::load_initial() {
  auto text = read_file(path_);
  if (!text) return;
  auto parsed = read_settings_json(*text);
  std::lock_guard lock(mutex_);
  if (parsed && parsed->is_object()) map_ = std::move(*parsed);
}

std::optional<Json> KeyValueStore::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  return *it;
}

void KeyValueStore::set(const std::string& key, Json value) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    map_[key] = std::move(value);
    generation = ++generation_;
  }
  std::weak_ptr<KeyValueStore> weak = weak_from_this();
  runtime_.spawn_after(autosave_delay_, [weak, generation] {
    if (auto self = weak.lock()) self->autosave(generation);
  });
}

void KeyValueStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  map_.erase(key);
  ++generation_;  // a pending autosave would write entries the caller is discarding
}

Status KeyValueStore::save() {
  std::lock_guard lock(mutex_);
  return save_locked();
}

Status KeyValueStore::reload() {
  auto text = read_file(path_);
  if (!text) return Error{"cannot read " + path_.string() + ": " + text.error()};
  auto parsed = read_settings_json(*text);
  if (!parsed) return Error{parsed.error()};
  if (!parsed->is_object()) return Error{"the file does not hold a JSON object"};
  std::lock_guard lock(mutex_);
  for (auto& [key, value] : parsed->items()) map_[key] = std::move(value);
  return {};
}

void KeyValueStore::autosave(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  (void)save_locked();  // only the explicit save reports
}

Status KeyValueStore::save_locked() {
  return write_file_replacing(path_, settings_text(map_));
}

SettingsStore::SettingsStore(ConfigDirResolver resolve, Runtime& runtime,
                             std::chrono::milliseconds autosave_delay)
    : resolve_(std::move(resolve)), runtime_(runtime), autosave_delay_(autosave_delay) {}

Result<fs::path> SettingsStore::config_dir() const {
  return resolve_();
}

Result<std::shared_ptr<KeyValueStore>> SettingsStore::open(const std::string& file_name) {
  auto dir = resolve_();
  if (!dir) return Error{dir.error()};
  fs::path path = *dir / file_name;
  std::lock_guard lock(mutex_);
  bool first_in_folder = true;
  for (const auto& [known, store] : stores_) {
    if (known.parent_path() == *dir) first_in_folder = false;
  }
  auto& slot = stores_[path];
  if (!slot) {
    if (first_in_folder) {
      remove_stale_temporaries(*dir);
      make_private_tree(*dir);
    }
    slot = std::make_shared<KeyValueStore>(path, runtime_, autosave_delay_);
    slot->load_initial();
  }
  return slot;
}

std::optional<std::string> SettingsStore::unopened_key() {
  std::lock_guard lock(mutex_);
  return unopened_key_;
}

void SettingsStore::set_unopened_key(std::optional<std::string> stored) {
  std::lock_guard lock(mutex_);
  unopened_key_ = std::move(stored);
}

}  // namespace tallyjot
