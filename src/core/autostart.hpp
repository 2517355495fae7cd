#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"

namespace tallyjot {

// Starting the program at login. The system keeps the state; every call asks
// it afresh. Failures carry the system's text.
// An entry that named a program that is gone, now naming the running one.
struct Repointed {
  std::string from;
  std::string to;
};

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
  // Points a switched-on entry whose program is gone at the running program.
  virtual Result<std::optional<Repointed>> repoint_stale() { return std::optional<Repointed>(); }
};

}  // namespace tallyjot
