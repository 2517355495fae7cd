#include "platform/linux/child_processes.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace tallyjot {
namespace {

constexpr int kMaxChildren = 64;

struct LinuxDirent64 {
  unsigned long long ino;
  long long off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// Parses a decimal at text; -1 when there is none.
long parse_number(const char* text) {
  if (*text < '0' || *text > '9') return -1;
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  return value;
}

// True when /proc/<pid>/stat names a WebKit process whose parent is us.
bool is_our_webkit_child(const char* pid_text, pid_t self) {
  char path[64] = "/proc/";
  std::strncat(path, pid_text, 20);
  std::strcat(path, "/stat");
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char stat[512];
  ssize_t n = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (n <= 0) return false;
  stat[n] = '\0';
  // "pid (comm) state ppid ..."; comm may hold blanks and parentheses.
  const char* open_paren = std::strchr(stat, '(');
  const char* close_paren = std::strrchr(stat, ')');
  if (open_paren == nullptr || close_paren == nullptr || close_paren[1] == '\0' ||
      close_paren[2] == '\0')
    return false;
  if (std::strncmp(open_paren + 1, "WebKit", 6) != 0) return false;
  return parse_number(close_paren + 4) == self;
}

int find_children(pid_t* children) {
  int count = 0;
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  const pid_t self = ::getpid();
  alignas(8) char buffer[4096];
  while (count < kMaxChildren) {
    long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n && count < kMaxChildren;) {
      auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + at);
      at += entry->reclen;
      long pid = parse_number(entry->name);
      if (pid > 0 && is_our_webkit_child(entry->name, self))
        children[count++] = static_cast<pid_t>(pid);
    }
  }
  ::close(dir);
  return count;
}

}  // namespace

void end_child_processes(int signal_number, int grace_ms) noexcept {
  pid_t children[kMaxChildren];
  const int count = find_children(children);
  bool ended[kMaxChildren] = {};
  for (int i = 0; i < count; ++i) ::kill(children[i], signal_number);
  for (int waited = 0; waited <= grace_ms; waited += 10) {
    int left = 0;
    for (int i = 0; i < count; ++i) {
      if (!ended[i]) ended[i] = ::waitpid(children[i], nullptr, WNOHANG) != 0;
      left += ended[i] ? 0 : 1;
    }
    if (left == 0 || waited == grace_ms) break;
    timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  for (int i = 0; i < count; ++i) {
    if (ended[i]) continue;
    ::kill(children[i], SIGKILL);
    ::waitpid(children[i], nullptr, 0);
  }
}

int running_child_processes() noexcept {
  pid_t children[kMaxChildren];
  const int count = find_children(children);
  int running = 0;
  for (int i = 0; i < count; ++i) running += ::waitpid(children[i], nullptr, WNOHANG) == 0 ? 1 : 0;
  return running;
}

}  // namespace tallyjot
