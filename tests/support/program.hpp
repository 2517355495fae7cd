#pragma once

// The real program as a child process: its own environment, its output
// collected line by line. Waits iterate GLib's default main context so that
// D-Bus stand-ins in the test process keep answering.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tallyjot::testing {

class Program {
 public:
  // env is merged over this process's environment; unset names are removed.
  Program(const std::string& executable, const std::map<std::string, std::string>& env,
          const std::vector<std::string>& unset = {});
  // argv[0] is the executable.
  Program(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
          const std::vector<std::string>& unset = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Waits for a line of standard output (or error) that contains text.
  bool wait_for_out(const std::string& text, int timeout_ms = 60000);
  bool wait_for_err(const std::string& text, int timeout_ms = 60000);
  std::vector<std::string> out();
  std::vector<std::string> err();
  std::size_t count_out(const std::string& text);

  using Clock = std::chrono::steady_clock;
  // When the process was started, and when a line of standard output came:
  // the first from index `from` on that contains text (the line itself into
  // `line`), waiting up to timeout_ms.
  Clock::time_point started() const { return started_; }
  std::size_t out_count();
  std::optional<Clock::time_point> wait_out_line(const std::string& text, std::size_t from = 0,
                                                 int timeout_ms = 60000,
                                                 std::string* line = nullptr);

  // The exit code once the process has ended.
  std::optional<int> wait_exit(int timeout_ms = 60000);
  // Whether its outputs have ended, read to the last line: the exit alone
  // may come before the last lines are read.
  bool wait_output_end(int timeout_ms = 60000);
  pid_t pid() const { return pid_; }
  // Where each of the running program's threads is (gdb's backtraces), for a
  // failure that finds it stuck.
  std::string stacks() const;

 private:
  void read_lines(int fd, std::vector<std::string>& into, std::vector<Clock::time_point>* times);
  bool wait_for(std::vector<std::string>& lines, const std::string& text, int timeout_ms);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::mutex mutex_;
  Clock::time_point started_;
  std::vector<std::string> out_, err_;
  std::vector<Clock::time_point> out_times_;  // when each line of out_ came
  std::thread out_reader_, err_reader_;
  // Set when the output is given up: a process the program left behind
  // still holds it open.
  std::atomic<bool> stop_reading_{false};
  std::atomic<int> readers_done_{0};
};

// This process's environment with env merged over it and unset removed, as
// "NAME=value" entries.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& env,
                                          const std::vector<std::string>& unset = {});

// Runs a command line with the shell and returns its standard output.
std::string command_output(const std::string& command);

}  // namespace tallyjot::testing
