#include "settings/store.hpp"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int code) { return std::generic_category().message(code); }

enum class Mode { read, write, create_new };

// A file written here is the owner's alone (0600), also one that an earlier
// run left open to others and that is now written in place.
std::FILE* open_file(const fs::path& path, Mode mode) {
#ifdef _WIN32
  return _wfopen(path.c_str(), mode == Mode::read ? L"rb" : mode == Mode::write ? L"wb" : L"wbx");
#else
  if (mode == Mode::read) return std::fopen(path.c_str(), "rb");
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::write ? O_TRUNC : O_EXCL);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  if (::fchmod(fd, 0600) != 0) {
    // Not our file to change (another owner): write nothing into it.
    int chmod_errno = errno;
    ::close(fd);
    errno = chmod_errno;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    int open_errno = errno;
    ::close(fd);
    errno = open_errno;
  }
  return f;
#endif
}

#ifndef _WIN32
// A folder 0700, a file 0600; what a link points to is left alone.
void make_own_only(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 07777) != wanted) (void)::fchmod(fd, wanted);
  }
  ::close(fd);
}
#endif

bool sync_file(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return ::fsync(fileno(f)) == 0;
#endif
}

// Makes a rename in dir durable; file systems that cannot sync a folder
// are left as they are.
void sync_folder(const fs::path& dir) {
#ifndef _WIN32
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#else
  (void)dir;
#endif
}

// Writes text into f, synced when asked, and closes it.
Status write_and_close(std::FILE* f, std::string_view text, bool sync) {
  bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && (!sync || sync_file(f));
  int write_errno = errno;
  bool closed = std::fclose(f) == 0;
  if (!written) return Error{errno_text(write_errno)};
  if (!closed) return Error{errno_text(errno)};
  return {};
}

Status write_whole(const fs::path& path, std::string_view text, bool sync) {
  std::FILE* f = open_file(path, Mode::write);
  if (f == nullptr) return Error{errno_text(errno)};
  return write_and_close(f, text, sync);
}

constexpr std::size_t kSuffixDigits = 16;

std::string temporary_name(const fs::path& path) {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::uint64_t suffix = 0;
  {
    std::lock_guard lock(mutex);
    suffix = engine();
  }
  char hex[kSuffixDigits + 1];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(suffix));
  return "." + path.filename().string() + "." + hex + ".tmp";
}

// Whether name has the form temporary_name gives.
bool is_temporary_name(const std::string& name) {
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() < 1 + 1 + 1 + kSuffixDigits + kEnd.size() || name[0] != '.') return false;
  if (name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) != 0) return false;
  std::size_t dot = name.size() - kEnd.size() - kSuffixDigits - 1;
  if (name[dot] != '.') return false;
  for (std::size_t i = dot + 1; i < dot + 1 + kSuffixDigits; ++i) {
    char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A parser message without the input it quotes: where and what kind of
// error, never file content.
std::string parse_failure(std::string what) {
  if (what.rfind("[json.exception.", 0) == 0) {
    auto close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
  }
  // Syntax errors end in "; last read: '<input>'" (and what was expected);
  // other errors quote the input after a blank and a quote.
  auto quoted = what.find("; last read:");
  if (quoted == std::string::npos && what.rfind("parse error", 0) != 0) quoted = what.find(" '");
  if (quoted != std::string::npos) what.erase(quoted);
  return what;
}

}  // namespace

Status write_file(const fs::path& path, std::string_view text) { return write_whole(path, text, false); }

Result<Json> read_settings_json(std::string_view text) {
  try {
    // The parser itself does not recurse; this keeps what it builds shallow.
    return Json::parse(text.begin(), text.end(),
                       [](int depth, Json::parse_event_t, Json&) { return depth <= kMaxSettingsDepth; });
  } catch (const Json::exception& e) {
    return Error{parse_failure(e.what())};
  }
}

std::string settings_text(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

Result<std::string> read_file(const fs::path& path) {
  std::FILE* f = open_file(path, Mode::read);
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
  const fs::path dir = path.parent_path();
  const fs::path temporary = dir / temporary_name(path);
  std::FILE* f = open_file(temporary, Mode::create_new);
  if (f == nullptr) {
    int open_errno = errno;
    // A folder that lets us write the file but create nothing beside it.
    if (open_errno == EACCES || open_errno == EPERM) return write_whole(path, text, true);
    return Error{errno_text(open_errno)};
  }
  if (auto written = write_and_close(f, text, true); !written) {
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
  sync_folder(dir);
  return {};
}

void make_private_tree(const fs::path& folder) {
#ifndef _WIN32
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return;
  make_own_only(folder);
  // The iterator does not follow links to folders.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    const fs::file_type type = it->symlink_status(ignored).type();
    if (type == fs::file_type::regular || type == fs::file_type::directory) {
      make_own_only(it->path());
    }
  }
#else
  (void)folder;
#endif
}

std::error_code create_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec) make_private_tree(folder);
  return ec;
}

namespace {

// Removes the regular files in dir whose names have the temporary form and,
// with owner, are temporaries of exactly that file name.
void remove_temporaries(const fs::path& dir, const std::optional<std::string>& owner) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    const std::string name = it->path().filename().string();
    if (!is_temporary_name(name)) continue;
    // "." owner "." digits ".tmp"
    if (owner && (name.size() != owner->size() + kSuffixDigits + 6 || name.compare(1, owner->size(), *owner) != 0)) {
      continue;
    }
    if (it->symlink_status(ignored).type() == fs::file_type::regular) fs::remove(it->path(), ignored);
  }
}

}  // namespace

void remove_stale_temporaries(const fs::path& dir) { remove_temporaries(dir, std::nullopt); }

void remove_stale_temporaries_of(const fs::path& file) {
  remove_temporaries(file.parent_path(), file.filename().string());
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
