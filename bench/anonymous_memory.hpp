#pragma once

// The benchmarks' reading of a process's anonymous memory.

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tallyjot::bench {

// The dirty pages of a process's anonymous memory (its heaps and stacks), in
// kB, as WebKit measures its processes' footprint: unlike PSS and private
// pages, they do not change as other processes map or leave the same
// libraries.
inline long anonymous_dirty(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  long kb = 0;
  bool anonymous = false;
  while (std::getline(smaps, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || line.find('-') < colon) {
      // A mapping's header: range, permissions, offset, device, inode, path.
      std::istringstream header(line);
      std::string range, perms, offset, device, inode, path;
      header >> range >> perms >> offset >> device >> inode >> path;
      anonymous = path.empty() || path == "[heap]" || path.rfind("[stack", 0) == 0;
    } else if (anonymous && line.rfind("Private_Dirty:", 0) == 0) {
      kb += std::stol(line.substr(colon + 1));
    }
  }
  return kb;
}

}  // namespace tallyjot::bench
