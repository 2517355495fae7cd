#include "platform/linux/termination_signals.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/linux/child_processes.hpp"
#include "platform/linux/loop_guard.hpp"

namespace tallyjot {
namespace {

int pipe_ends[2] = {-1, -1};
volatile std::sig_atomic_t requested = 0;
unsigned watchdog = 0;

// Only async-signal-safe calls: the loop reads the number from the pipe.
void on_signal(int sig) {
  const int saved = errno;
  if (requested == 0) {
    requested = 1;
    ::alarm(watchdog);
  }
  const unsigned char number = static_cast<unsigned char>(sig);
  (void)!::write(pipe_ends[1], &number, 1);
  errno = saved;
}

void on_watchdog(int) {
  static const char line[] = "The program did not end in time after a termination request\n";
  (void)!::write(STDERR_FILENO, line, sizeof line - 1);
  end_child_processes(SIGTERM, 500);
  ::_exit(1);
}

}  // namespace

void watch_termination_signals(std::function<void(int)> on_request, unsigned watchdog_seconds) {
  if (pipe_ends[0] >= 0) return;
  if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  watchdog = watchdog_seconds;
  auto* handler = new std::function<void(int)>(std::move(on_request));
  g_unix_fd_add(
      pipe_ends[0], G_IO_IN,
      [](gint fd, GIOCondition, gpointer data) -> gboolean {
        unsigned char numbers[16];
        ssize_t n = 0;
        while ((n = ::read(fd, numbers, sizeof numbers)) > 0) {
          for (ssize_t i = 0; i < n; ++i) {
            guarded([&] { (*static_cast<std::function<void(int)>*>(data))(numbers[i]); });
          }
        }
        return G_SOURCE_CONTINUE;
      },
      handler);

  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  struct sigaction alarm_action {};
  alarm_action.sa_handler = on_watchdog;
  sigemptyset(&alarm_action.sa_mask);
  sigaction(SIGALRM, &alarm_action, nullptr);
}

const char* termination_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "another signal";
  }
}

}  // namespace tallyjot
