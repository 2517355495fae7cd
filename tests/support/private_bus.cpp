#include "support/private_bus.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "support/poll.hpp"
#include "support/program.hpp"

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

// Starts argv with environ plus env; with input, its standard input is that
// text, else /dev/null. Output goes to log.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string* input, const fs::path& log) {
  std::vector<std::string> entries = environment_with(env);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  int in[2] = {-1, -1};
  if (input != nullptr && ::pipe(in) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (input != nullptr) {
    ::close(in[0]);
    if (rc == 0) (void)!::write(in[1], input->data(), input->size());
    ::close(in[1]);
  }
  return rc == 0 ? pid : -1;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (poll_until([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; },
                 std::chrono::seconds(3)))
    return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The processes whose parent is pid (what a bus started on demand).
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid) found.push_back(std::stoi(name));
  }
  return found;
}

bool name_has_owner(const std::string& address, const char* name) {
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (c == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(c);
  return owned;
}

}  // namespace

PrivateBus::PrivateBus(const fs::path& dir, const fs::path& keyring_home, Keyring keyring) {
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  fs::create_directories(keyring_home);
  const fs::path socket = dir / "bus";
  // Only a bus with a keyring that asks for its password may start the
  // prompt (and, on demand, the keyring) from the system's service files.
  const bool activation = keyring == Keyring::locked || keyring == Keyring::on_demand;
  std::ofstream(dir / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << socket.string() << "</listen><auth>EXTERNAL</auth>"
      << (activation ? "<servicedir>/usr/share/dbus-1/services</servicedir>" : "")
      << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  // What the bus starts shares the keyring's folders.
  const std::map<std::string, std::string> keyring_env = {
      {"HOME", keyring_home.string()},
      {"XDG_DATA_HOME", (keyring_home / "data").string()},
      {"XDG_RUNTIME_DIR", (dir / "run").string()}};
  bus_ = spawn(
      {"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork", "--nopidfile"},
      keyring_env, nullptr, dir / "bus.log");
  if (bus_ < 0 || !poll_until([&] { return fs::exists(socket); })) return;
  const std::string address = "unix:path=" + socket.string();
  if (keyring == Keyring::unlocked || keyring == Keyring::locked) {
    auto env = keyring_env;
    env["DBUS_SESSION_BUS_ADDRESS"] = address;
    const std::string password = kKeyringPassword;
    std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground",
                                     "--components=secrets"};
    if (keyring == Keyring::unlocked) argv.push_back("--unlock");
    keyring_ =
        spawn(argv, env, keyring == Keyring::unlocked ? &password : nullptr, dir / "keyring.log");
    if (keyring_ < 0 ||
        !poll_until([&] { return name_has_owner(address, "org.freedesktop.secrets"); }))
      return;
  }
  address_ = address;
}

PrivateBus::~PrivateBus() {
  stop(keyring_);
  if (bus_ > 0) {
    for (pid_t child : children_of(bus_)) stop(child);
  }
  stop(bus_);
}

}  // namespace tallyjot::testing
