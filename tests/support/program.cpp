#include "support/program.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/sni_watcher.hpp"

extern char** environ;

namespace tallyjot::testing {

std::vector<std::string> environment_with(const std::map<std::string, std::string>& env,
                                          const std::vector<std::string>& unset) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  for (const auto& name : unset) merged.erase(name);
  std::vector<std::string> entries;
  for (const auto& [k, v] : merged) entries.push_back(k + "=" + v);
  return entries;
}

Program::Program(const std::string& executable, const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& unset)
    : Program(std::vector<std::string>{executable}, env, unset) {}

Program::Program(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& unset) {
  std::vector<std::string> entries = environment_with(env, unset);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<char*> argp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  const std::string& path = argv.at(0);
  started_ = Clock::now();
  int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
  out_reader_ = std::thread([this, fd = out[0]] { read_lines(fd, out_, &out_times_); });
  err_reader_ = std::thread([this, fd = err[0]] { read_lines(fd, err_, nullptr); });
}

Program::~Program() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!wait_exit(3000)) {
      ::kill(pid_, SIGKILL);
      wait_exit(3000);
    }
  }
  // The output ends with the program unless something it started lives on;
  // that fails the test instead of hanging it.
  if (!pump_until([this] { return readers_done_ == 2; }, 30000)) {
    ADD_FAILURE()
        << "the program's output stayed open after it ended: a process it started outlives it";
    stop_reading_ = true;
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void Program::read_lines(int fd, std::vector<std::string>& into,
                         std::vector<Clock::time_point>* times) {
  std::string pending;
  char buffer[4096];
  while (!stop_reading_) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) == 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    const Clock::time_point now = Clock::now();
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      into.push_back(pending.substr(0, nl));
      if (times != nullptr) times->push_back(now);
      pending.erase(0, nl + 1);
    }
  }
  if (!pending.empty()) {
    std::lock_guard lock(mutex_);
    into.push_back(pending);
    if (times != nullptr) times->push_back(Clock::now());
  }
  ::close(fd);
  ++readers_done_;
}

bool Program::wait_for(std::vector<std::string>& lines, const std::string& text, int timeout_ms) {
  return pump_until(
      [&] {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines) {
          if (l.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout_ms);
}

bool Program::wait_for_out(const std::string& text, int timeout_ms) {
  return wait_for(out_, text, timeout_ms);
}
bool Program::wait_for_err(const std::string& text, int timeout_ms) {
  return wait_for(err_, text, timeout_ms);
}

std::string Program::stacks() const {
  if (status_ || pid_ <= 0) return "(the program has ended)";
  const std::string command =
      "gdb -p " + std::to_string(pid_) + " -batch -ex 'thread apply all bt 16' 2>&1";
  std::string text;
  if (std::FILE* gdb = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, gdb)) > 0) text.append(buffer, n);
    ::pclose(gdb);
  }
  return text.empty() ? "(gdb gave nothing)" : text;
}

std::vector<std::string> Program::out() {
  std::lock_guard lock(mutex_);
  return out_;
}

std::vector<std::string> Program::err() {
  std::lock_guard lock(mutex_);
  return err_;
}

std::size_t Program::count_out(const std::string& text) {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& l : out_) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

std::size_t Program::out_count() {
  std::lock_guard lock(mutex_);
  return out_.size();
}

std::optional<Program::Clock::time_point> Program::wait_out_line(const std::string& text,
                                                                 std::size_t from, int timeout_ms,
                                                                 std::string* line) {
  std::optional<Clock::time_point> seen;
  pump_until(
      [&] {
        std::lock_guard lock(mutex_);
        for (std::size_t i = from; i < out_.size(); ++i) {
          if (out_[i].find(text) != std::string::npos) {
            seen = out_times_[i];
            if (line != nullptr) *line = out_[i];
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  return seen;
}

std::optional<int> Program::wait_exit(int timeout_ms) {
  if (status_) return status_;
  pump_until(
      [&] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_.has_value();
      },
      timeout_ms);
  return status_;
}

bool Program::wait_output_end(int timeout_ms) {
  return pump_until([this] { return readers_done_ == 2; }, timeout_ms);
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

}  // namespace tallyjot::testing
