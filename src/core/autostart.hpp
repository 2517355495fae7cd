#pragma once

#include "core/result.hpp"

namespace tallyjot {

// Starting the program at login. The system keeps the state; every call asks
// it afresh. Failures carry the system's text.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

}  // namespace tallyjot
