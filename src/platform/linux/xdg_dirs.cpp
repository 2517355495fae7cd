#include "platform/linux/xdg_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

Result<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return Error{"no home directory (HOME is not set)"};
}

// A relative value is invalid and ignored, as the XDG base directories say.
Result<fs::path> base_dir(const char* variable, const char* under_home,
                          const std::string& identifier) {
  if (identifier.empty()) return Error{"no application identifier"};
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return fs::path(value) / identifier;
  auto home = home_dir();
  if (!home) return home;
  return *home / under_home / identifier;
}

}  // namespace

Result<fs::path> xdg_config_dir(const std::string& identifier) {
  return base_dir("XDG_CONFIG_HOME", ".config", identifier);
}

Result<fs::path> xdg_data_dir(const std::string& identifier) {
  return base_dir("XDG_DATA_HOME", ".local/share", identifier);
}

}  // namespace tallyjot
