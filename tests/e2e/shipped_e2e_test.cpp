// The shipped program started with the variables by which its libraries open
// debugging doors: a remote inspector on a TCP port, a file of TLS session
// secrets, GnuTLS's debug output. It opens no port, writes no key log, and
// the web processes it starts never see them. The test build, which keeps
// them for WebDriver, shows that the same start would open them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/e2e_session.hpp"
#include "support/loopback.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVariables[] = {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER",
                                      "SSLKEYLOGFILE", "GNUTLS_DEBUG_LEVEL"};

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A TLS server of its own (openssl s_server with a self-signed certificate)
// and a proxy that tunnels every CONNECT to it, so that each TLS client of
// the program gets as far as a handshake.
class TlsTrap {
 public:
  explicit TlsTrap(const fs::path& dir) {
    const std::string key = (dir / "trap.key").string(), cert = (dir / "trap.pem").string();
    command_output("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
                   " -days 2 -subj /CN=api.notion.com 2>&1");
    tls_port_ = free_port();
    server_ = ::fork();
    if (server_ == 0) {
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string accept = "127.0.0.1:" + std::to_string(tls_port_);
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert",
               cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    listen_fd_ = loopback_socket(&proxy_port_);
    ::listen(listen_fd_, 16);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~TlsTrap() {
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    for (auto& t : tunnels_) t.join();
    ::close(listen_fd_);
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }
  bool ready() {
    return pump_until([&] { return accepts(tls_port_); }, 60000);
  }
  std::string proxy() const { return "http://127.0.0.1:" + std::to_string(proxy_port_); }
  // Tunnels opened, and of them those that have ended.
  int opened() const { return opened_.load(); }
  int ended() const { return ended_.load(); }

 private:
  void accept_loop() {
    while (!stop_) {
      int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      tunnels_.emplace_back([this, client] {
        tunnel(client);
        ::close(client);
      });
    }
  }
  void tunnel(int client) {
    std::string request;
    char buf[16384];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return;
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    if (request.rfind("CONNECT ", 0) != 0) return;
    int server = connect_to(tls_port_);
    if (server < 0) return;
    ++opened_;
    const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    (void)::send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stop_ && ::poll(fds, 2, 1000) >= 0) {
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        done = n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n;
      }
      if (done) break;
    }
    ::close(server);
    ++ended_;
  }

  pid_t server_ = -1;
  int tls_port_ = 0;
  int listen_fd_ = -1;
  int proxy_port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0}, ended_{0};
  std::mutex mutex_;
  std::vector<std::thread> tunnels_;
  std::thread acceptor_;
};

// The processes below pid (its web and network processes).
std::vector<pid_t> descendants(pid_t root) {
  std::vector<pid_t> found{root};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream status(entry.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("PPid:", 0) == 0 && std::stoi(line.substr(5)) == found[i])
          found.push_back(std::stoi(name));
      }
    }
  }
  found.erase(found.begin());
  return found;
}

std::size_t count_lines(const std::vector<std::string>& lines, const std::string& text) {
  std::size_t n = 0;
  for (const auto& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

std::vector<std::string> environment_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::vector<std::string> entries;
  for (std::string entry; std::getline(in, entry, '\0');) entries.push_back(entry);
  return entries;
}

struct Shipped : ProgramTest {
  void SetUp() override {
    store(R"({"notion_api_key": "secret_ShippedKey0123", "notion_database_id": "db-1",)"
          R"( "shortcut": "CommandOrControl+Shift+M", "prompt_mode": "default",)"
          R"( "selected_properties": ["Name"], "setup_completed": true, "language": "en"})");
  }
};

TEST_F(Shipped, DebuggingVariablesOpenNoInspectorPortAndWriteNoKeyLog) {
  TlsTrap trap(home);
  ASSERT_TRUE(trap.ready());
  struct Case {
    const char* what;
    std::string program;
    bool keeps;  // the test build keeps the variables
  };
  const Case cases[] = {
      {"the shipped program", fs::canonical(TALLYJOT_SHIPPED_PROGRAM).string(), false},
      {"the test build", program_path(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int inspector = free_port(), http_inspector = free_port();
    const fs::path key_log = home / (std::string(c.keeps ? "kept" : "shipped") + "-keys.log");
    const int tunnels_before = trap.opened();
    auto program = std::make_unique<Program>(
        c.program,
        env({{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector)},
             {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(http_inspector)},
             {"SSLKEYLOGFILE", key_log.string()},
             {"GNUTLS_DEBUG_LEVEL", "2"},
             {"https_proxy", trap.proxy()},
             {"HTTPS_PROXY", trap.proxy()},
             {"no_proxy", ""},
             {"NO_PROXY", ""}}));
    ASSERT_TRUE(program->wait_for_out("Registering shortcut from settings"))
        << joined(program->err());
    // The prompt's schema request goes through the proxy to the trap's TLS
    // server, whose certificate the program refuses after the handshake.
    press("ctrl+shift+m");
    ASSERT_TRUE(program->wait_for_out("Fetching database schema")) << joined(program->out());
    ASSERT_TRUE(
        pump_until([&] { return trap.opened() > tunnels_before && trap.ended() == trap.opened(); },
                   kPatienceMs));

    const auto children = descendants(program->pid());
    EXPECT_FALSE(children.empty());
    std::size_t seen = 0;  // of the variables, in the processes it started
    for (pid_t child : children) {
      for (const auto& entry : environment_of(child)) {
        for (const char* name : kVariables)
          seen += entry.rfind(std::string(name) + "=", 0) == 0 ? 1 : 0;
      }
    }
    if (c.keeps) {
      EXPECT_GE(seen, std::size(kVariables));
      // (Its inspector port is how WebDriver reaches every other test.)
      EXPECT_TRUE(pump_until([&] { return fs::exists(key_log) && fs::file_size(key_log) > 0; },
                             kPatienceMs));
      EXPECT_GE(count_lines(program->err(), "Enabled GnuTLS"), 1u) << joined(program->err());
    } else {
      EXPECT_FALSE(accepts(inspector));
      EXPECT_FALSE(accepts(http_inspector));
      EXPECT_FALSE(fs::exists(key_log));
      EXPECT_EQ(seen, 0u);
      // GnuTLS reads its level as it is loaded, before the program's entry:
      // the program's own process tells its start, no process it starts
      // does.
      EXPECT_EQ(count_lines(program->err(), "Enabled GnuTLS"), 1u) << joined(program->err());
    }
    ::kill(program->pid(), SIGTERM);
    program->wait_exit();
  }
}

}  // namespace
}  // namespace tallyjot::testing
