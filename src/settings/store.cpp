#include "settings/store.hpp"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int code) { return std::generic_category().message(code); }

std::FILE* open_file(const fs::path& path, bool write) {
#ifdef _WIN32
  return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

std::string temporary_name(const fs::path& path) {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::uint64_t suffix = 0;
  {
    std::lock_guard lock(mutex);
    suffix = engine();
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(suffix));
  return "." + path.filename().string() + "." + hex + ".tmp";
}

}  // namespace

Status write_file(const fs::path& path, std::string_view text) {
  std::FILE* f = open_file(path, true);
  if (f == nullptr) return Error{errno_text(errno)};
  bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int write_errno = errno;
  bool closed = std::fclose(f) == 0;
  if (!written) return Error{errno_text(write_errno)};
  if (!closed) return Error{errno_text(errno)};
  return {};
}

Result<Json> read_settings_json(std::string_view text) {
  try {
    // The parser itself does not recurse; this keeps what it builds shallow.
    return Json::parse(text.begin(), text.end(),
                       [](int depth, Json::parse_event_t, Json&) { return depth <= kMaxSettingsDepth; });
  } catch (const Json::exception& e) {
    return Error{e.what()};
  }
}

std::string settings_text(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

Result<std::string> read_file(const fs::path& path) {
  std::FILE* f = open_file(path, false);
  if (f == nullptr) return Error{errno_text(errno)};
  std::string text;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  bool failed = std::ferror(f) != 0;
  int read_errno = errno;
  std::fclose(f);
  if (failed) return Error{errno_text(read_errno)};
  return text;
}

Status write_file_replacing(const fs::path& path, std::string_view text) {
  fs::path temporary = path.parent_path() / temporary_name(path);
  if (auto written = write_file(temporary, text); !written) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return written;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return Error{ec.message()};
  }
  return {};
}

KeyValueStore::KeyValueStore(fs::path path, Runtime& runtime, std::chrono::milliseconds autosave_delay)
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

Status KeyValueStore::save_locked() { return write_file_replacing(path_, settings_text(map_)); }

SettingsStore::SettingsStore(ConfigDirResolver resolve, Runtime& runtime, std::chrono::milliseconds autosave_delay)
    : resolve_(std::move(resolve)), runtime_(runtime), autosave_delay_(autosave_delay) {}

Result<fs::path> SettingsStore::config_dir() const { return resolve_(); }

Result<std::shared_ptr<KeyValueStore>> SettingsStore::open(const std::string& file_name) {
  auto dir = resolve_();
  if (!dir) return Error{dir.error()};
  fs::path path = *dir / file_name;
  std::lock_guard lock(mutex_);
  auto& slot = stores_[path];
  if (!slot) {
    slot = std::make_shared<KeyValueStore>(path, runtime_, autosave_delay_);
    slot->load_initial();
  }
  return slot;
}

}  // namespace tallyjot
