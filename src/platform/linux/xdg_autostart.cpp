#include "platform/linux/xdg_autostart.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/files/atomic_write.hpp"

namespace tallyjot {
namespace {

constexpr const char* kEntryName = "tallyjot.desktop";

std::string os_error(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

Result<std::string> config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  return Error{"neither XDG_CONFIG_HOME nor HOME names a folder"};
}

// mkdir -p for the folders the entry needs; new folders are private.
Status make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return Error{os_error("cannot create", part, errno)};
    if (slash == std::string::npos) return {};
  }
}

std::string trim(const std::string& s) {
  const char* blanks = " \t";
  std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

std::string running_executable() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string desktop_exec_value(const std::string& path) {
  // Reserved characters force quoting; inside quotes ", `, $ and \ are
  // escaped, and the value itself escapes \ once more. % starts field codes.
  const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = path.find_first_of(reserved) != std::string::npos;
  std::string arg;
  for (char c : path) {
    if (c == '%') {
      arg += "%%";
    } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      arg += '\\';
      arg += c;
    } else {
      arg += c;
    }
  }
  if (quote) arg = "\"" + arg + "\"";
  std::string value;
  for (char c : arg) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else {
      value += c;
    }
  }
  return value;
}

XdgAutostart::XdgAutostart(std::string executable) : executable_(std::move(executable)) {}

Result<std::string> XdgAutostart::entry_path() {
  auto home = config_home();
  if (!home) return Error{home.error()};
  return *home + "/autostart/" + kEntryName;
}

Status XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return Error{path.error()};
  std::string folder = path->substr(0, path->rfind('/'));
  if (auto made = make_folders(folder); !made) return made;
  std::string text =
      "[Desktop Entry]\nType=Application\nName=tallyjot\nExec=" + desktop_exec_value(executable_) +
      "\nX-GNOME-Autostart-enabled=true\n";
  if (auto written = write_file_replacing(*path, text); !written) {
    return Error{"cannot write " + *path + ": " + written.error()};
  }
  return {};
}

Status XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return Error{path.error()};
  if (::unlink(path->c_str()) != 0) return Error{os_error("cannot remove", *path, errno)};
  return {};
}

Result<bool> XdgAutostart::is_enabled() {
  auto path = entry_path();
  if (!path) return Error{path.error()};
  std::string folder = path->substr(0, path->rfind('/'));
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    return Error{os_error("cannot read", folder, errno)};
  }
  if (!S_ISDIR(info.st_mode)) return Error{"cannot read " + folder + ": not a folder"};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return false;  // missing or unreadable: not enabled
  bool in_entry = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    std::size_t eq = line.find('=');
    if (!in_entry || eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    if ((key == "Hidden" && value == "true") ||
        (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      return false;
    }
  }
  return true;
}

}  // namespace tallyjot
