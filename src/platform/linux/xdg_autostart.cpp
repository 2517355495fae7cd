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

// A string value: the escapes the format knows, undone or made.
std::string unescape_value(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char c = value[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::string escape_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

bool executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The file PATH finds under a name, or empty.
std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || name.empty() || name.find('/') != std::string::npos) return {};
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + name;
    if (executable_file(candidate)) return candidate;
  }
  return {};
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat x {};
  struct stat y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

struct EntryKeys {
  bool switched_off = false;
  std::string try_exec;
  std::string exec;
};

// The keys of the [Desktop Entry] group that decide whether it runs.
EntryKeys read_keys(std::istream& in) {
  EntryKeys keys;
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
      keys.switched_off = true;
    } else if (key == "TryExec") {
      keys.try_exec = value;
    } else if (key == "Exec") {
      keys.exec = value;
    }
  }
  return keys;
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

std::string entry_program(const std::string& try_exec, const std::string& exec) {
  if (!try_exec.empty()) return unescape_value(try_exec);
  // Exec: the value's own escapes first, then the command line's quoting.
  std::string line = unescape_value(exec);
  std::string word;
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos) return {};
  if (line[i] == '"') {
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      word += line[i];
    }
  } else {
    for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) word += line[i];
  }
  std::string program;
  for (std::size_t k = 0; k < word.size(); ++k) {
    program += word[k];
    if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%') ++k;
  }
  return program;
}

bool program_exists(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return program[0] == '/' && executable_file(program);
  return !find_in_path(program).empty();
}

XdgAutostart::XdgAutostart(std::string executable, std::string icon)
    : executable_(std::move(executable)), icon_(std::move(icon)) {}

std::string XdgAutostart::command() const {
  std::string name = executable_.substr(executable_.rfind('/') + 1);
  std::string found = find_in_path(name);
  if (!found.empty() && same_file(found, executable_)) return name;
  return executable_;
}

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
  // The autostart keys: GNOME's switch, KDE's phase after the panel (the
  // tray), and no start-up notification for a program without a window.
  const std::string program = command();
  std::string text =
      "[Desktop Entry]\nType=Application\nName=tallyjot\n"
      "Comment=Add pages to a Notion database from the tray\nExec=" +
      desktop_exec_value(program) + "\nTryExec=" + escape_value(program) + "\nIcon=" + icon_ +
      "\nTerminal=false\nStartupNotify=false\nX-GNOME-Autostart-enabled=true\n"
      "X-KDE-autostart-phase=2\n";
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
  EntryKeys keys = read_keys(in);
  if (keys.switched_off) return false;
  // The desktop skips an entry whose program is gone.
  std::string program = entry_program(keys.try_exec, keys.exec);
  return program.empty() || program_exists(program);
}

Result<std::optional<Repointed>> XdgAutostart::repoint_stale() {
  auto path = entry_path();
  if (!path) return Error{path.error()};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::optional<Repointed>();
  EntryKeys keys = read_keys(in);
  std::string program = entry_program(keys.try_exec, keys.exec);
  if (keys.switched_off || program.empty() || program_exists(program))
    return std::optional<Repointed>();
  in.close();
  if (auto written = enable(); !written) return Error{written.error()};
  return std::optional<Repointed>(Repointed{program, command()});
}

}  // namespace tallyjot
