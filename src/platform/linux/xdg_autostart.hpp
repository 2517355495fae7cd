#pragma once

#include <string>

#include "core/autostart.hpp"
#include "core/result.hpp"

namespace tallyjot {

// Start at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/tallyjot.desktop (~/.config when unset).
// Enable writes the entry for the executable: by its name when PATH finds
// this very file under it (an installed program), else by its absolute path.
// Disable removes it. An entry with Hidden=true or
// X-GNOME-Autostart-enabled=false counts as off, and so does one whose
// program (TryExec, else Exec's first word) no longer exists.
class XdgAutostart : public Autostart {
 public:
  explicit XdgAutostart(std::string executable, std::string icon = "dev.tallyjot.app");
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;
  Result<std::optional<Repointed>> repoint_stale() override;

  // Where the entry lives, read from the environment on every call.
  static Result<std::string> entry_path();

 private:
  std::string executable_;
  std::string icon_;

  // The command that starts the executable: its name or its path.
  std::string command() const;
};

// The running program's path as the system reports it.
std::string running_executable();

// The Exec value that starts exactly this path.
std::string desktop_exec_value(const std::string& path);

// The program an entry starts: TryExec when it has one, else the first word
// of Exec, unquoted; empty when neither names one.
std::string entry_program(const std::string& try_exec, const std::string& exec);

// Whether a program exists as an entry means it: an absolute path to an
// executable file, or a name that PATH finds.
bool program_exists(const std::string& program);

}  // namespace tallyjot
