#pragma once

#include <string>
#include <vector>

#include "core/autostart.hpp"

namespace tallyjot {

// Start at login through two values named after the program in the current
// user's hive: the command line under ...\CurrentVersion\Run and the approval
// bytes under ...\Explorer\StartupApproved\Run. Every call reads or writes the
// registry afresh; failures carry the system's text.
class RegistryAutostart : public Autostart {
 public:
  RegistryAutostart(std::string name, std::string executable,
                    std::vector<std::string> arguments = {});
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

  // The Run value: the path, one blank, the arguments joined by blanks.
  std::string command_line() const;

 private:
  std::wstring name_;
  std::string executable_;
  std::vector<std::string> arguments_;
};

inline constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kStartupApprovedKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The running program's full path as the system reports it.
std::string running_executable();

}  // namespace tallyjot
