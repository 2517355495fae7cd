#include "support/fuzz_app.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/log.hpp"
#include "platform/linux/secret_key_protector.hpp"

namespace tallyjot::fuzzing {

Result<std::string> FixedKeyProtector::protect(std::string_view plain) {
  return seal_with(master, plain);
}
Result<std::string> FixedKeyProtector::unprotect(std::string_view sealed) {
  return open_with(master, sealed);
}

namespace {

struct ScratchRoot {
  std::filesystem::path path;
  ScratchRoot() {
    std::filesystem::path base = "/dev/shm";
    std::error_code ec;
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "tallyjot-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fault("cannot make a scratch folder");
    path = pattern;
  }
  ~ScratchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// A loopback port bound but not listening: every connection is refused.
int refusing_socket(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    fault("cannot bind a loopback port");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

std::filesystem::path scratch_dir(std::string_view name) {
  static ScratchRoot root;
  std::filesystem::path dir = root.path / name;
  std::filesystem::create_directories(dir);
  return dir;
}

bool key_like(const std::string& text) {
  return text.size() >= 12 && (text.rfind("secret_", 0) == 0 || text.rfind("ntn_", 0) == 0);
}

void expect_not_in_lines(const std::vector<std::string>& lines, const std::string& secret,
                         std::string_view what) {
  for (const auto& line : lines) {
    if (line.find(secret) != std::string::npos) {
      fault(std::string(what) + " in a log line: " + line);
    }
  }
}

void fault(std::string_view message) {
  std::fprintf(stderr, "fuzz fault: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

FuzzProgram::FuzzProgram(std::filesystem::path config_dir, std::string base_url,
                         Runtime* shared_runtime)
    : config(std::move(config_dir)),
      own_runtime(shared_runtime ? nullptr : std::make_unique<Runtime>()),
      runtime(shared_runtime ? *shared_runtime : *own_runtime) {
  store = std::make_unique<SettingsStore>(
      [dir = config]() -> Result<std::filesystem::path> { return dir; }, runtime);
  if (base_url.empty()) {
    int port = 0;
    refusing_fd = refusing_socket(&port);
    base_url = "http://127.0.0.1:" + std::to_string(port);
  }
  notion.base_url = std::move(base_url);
  notion.timeout = std::chrono::seconds(5);
  notion.clock = [] { return std::uint64_t{1'700'000'000}; };
  hotkeys.held_elsewhere = "F12";
  locale.tags = {"de-DE", "en-US"};
  Platform& p = app.platform();
  p.settings_store = store.get();
  p.key_protector = &protector;
  p.locale = &locale;
  p.tray_host = &tray_host;
  p.hotkeys = &hotkeys;
  p.autostart = &autostart;
  p.notion = &notion;
}

FuzzProgram::~FuzzProgram() {
  if (refusing_fd >= 0) ::close(refusing_fd);
}

Split split_at(std::string_view data, std::string_view sep) {
  auto at = data.find(sep);
  if (at == std::string_view::npos) return {data, {}, false};
  return {data.substr(0, at), data.substr(at + sep.size()), true};
}

}  // namespace tallyjot::fuzzing
