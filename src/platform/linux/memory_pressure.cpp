#include "platform/linux/memory_pressure.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/loop_guard.hpp"

namespace tallyjot {
namespace {

// Some task stalled on memory for 150 ms within 2 s; an unprivileged
// trigger's window is a whole number of 2 s.
constexpr const char* kTrigger = "some 150000 2000000";

int trigger_fd = -1;

}  // namespace

bool open_memory_pressure_trigger() {
  if (trigger_fd >= 0) return true;
  const int fd = ::open("/proc/pressure/memory", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (::write(fd, kTrigger, std::strlen(kTrigger) + 1) < 0) {
    ::close(fd);
    return false;
  }
  trigger_fd = fd;
  ::setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 1);
  return true;
}

void on_memory_pressure(std::function<void()> relieve) {
  if (trigger_fd < 0) return;
  auto* handler = new std::function<void()>(std::move(relieve));
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, trigger_fd, static_cast<GIOCondition>(G_IO_PRI | G_IO_ERR),
      +[](int, GIOCondition condition, gpointer data) -> gboolean {
        if ((condition & G_IO_ERR) != 0) return G_SOURCE_REMOVE;
        guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_CONTINUE;
      },
      handler, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tallyjot
