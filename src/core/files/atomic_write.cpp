#include "core/files/atomic_write.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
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

std::string errno_text(int code) {
  return std::generic_category().message(code);
}

enum class Mode { read, write, create_new };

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
  bool written =
      std::fwrite(text.data(), 1, text.size(), f) == text.size() && (!sync || sync_file(f));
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

}  // namespace

Status write_file(const fs::path& path, std::string_view text) {
  return write_whole(path, text, false);
}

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

Result<bool> create_file_whole(const fs::path& path, std::string_view text) {
  const fs::path temporary = path.parent_path() / temporary_name(path);
  std::FILE* f = open_file(temporary, Mode::create_new);
  if (f == nullptr) return Error{errno_text(errno)};
  std::error_code ignored;
  if (auto written = write_and_close(f, text, true); !written) {
    fs::remove(temporary, ignored);
    return Error{written.error()};
  }
  std::error_code ec;
  fs::create_hard_link(temporary, path, ec);
  fs::remove(temporary, ignored);
  if (ec == std::errc::file_exists) return false;
  if (ec) return Error{ec.message()};
  sync_folder(path.parent_path());
  return true;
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
    if (owner && (name.size() != owner->size() + kSuffixDigits + 6 ||
                  name.compare(1, owner->size(), *owner) != 0)) {
      continue;
    }
    if (it->symlink_status(ignored).type() == fs::file_type::regular)
      fs::remove(it->path(), ignored);
  }
}

}  // namespace

void remove_stale_temporaries(const fs::path& dir) {
  remove_temporaries(dir, std::nullopt);
}

void remove_stale_temporaries_of(const fs::path& file) {
  remove_temporaries(file.parent_path(), file.filename().string());
}

}  // namespace tallyjot
