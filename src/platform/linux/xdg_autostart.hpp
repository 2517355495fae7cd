#pragma once

#include <string>

#include "core/autostart.hpp"
#include "core/result.hpp"

namespace tallyjot {

// Start at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/tallyjot.desktop (~/.config when unset).
// Enable writes the entry for the executable, disable removes it; an entry
// with Hidden=true or X-GNOME-Autostart-enabled=false counts as off.
class XdgAutostart : public Autostart {
 public:
  explicit XdgAutostart(std::string executable);
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

  // Where the entry lives, read from the environment on every call.
  static Result<std::string> entry_path();

 private:
  std::string executable_;
};

// The running program's path as the system reports it.
std::string running_executable();

// The Exec value that starts exactly this path.
std::string desktop_exec_value(const std::string& path);

}  // namespace tallyjot
