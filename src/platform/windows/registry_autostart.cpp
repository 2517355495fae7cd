#include "platform/windows/registry_autostart.hpp"

#include <windows.h>

#include <array>

#include "platform/windows/win_text.hpp"

namespace tallyjot {
namespace {

// 0x02 then zeros: approved by the user.
constexpr std::array<BYTE, 12> kApproved = {0x02};

struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h != nullptr) RegCloseKey(h);
  }
};

Error registry_error(LSTATUS status) {
  return Error{system_error_text(static_cast<unsigned long>(status))};
}

}  // namespace

std::string running_executable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

RegistryAutostart::RegistryAutostart(std::string name, std::string executable,
                                     std::vector<std::string> arguments)
    : name_(widen(name)), executable_(std::move(executable)), arguments_(std::move(arguments)) {}

std::string RegistryAutostart::command_line() const {
  std::string line = executable_ + " ";
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (i > 0) line += ' ';
    line += arguments_[i];
  }
  return line;
}

Status RegistryAutostart::enable() {
  Key run;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                               &run.h, nullptr);
  if (rc != ERROR_SUCCESS) return registry_error(rc);
  std::wstring text = widen(command_line());
  rc = RegSetValueExW(run.h, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) return registry_error(rc);

  // The approval key belongs to the shell; without it there is nothing to approve.
  Key approved;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kStartupApprovedKey, 0, KEY_SET_VALUE, &approved.h) !=
      ERROR_SUCCESS)
    return {};
  rc = RegSetValueExW(approved.h, name_.c_str(), 0, REG_BINARY, kApproved.data(), kApproved.size());
  if (rc != ERROR_SUCCESS) return registry_error(rc);
  return {};
}

Status RegistryAutostart::disable() {
  Key run;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &run.h);
  if (rc != ERROR_SUCCESS) return registry_error(rc);
  rc = RegDeleteValueW(run.h, name_.c_str());
  if (rc != ERROR_SUCCESS) return registry_error(rc);
  return {};
}

Result<bool> RegistryAutostart::is_enabled() {
  Key run;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &run.h);
  if (rc != ERROR_SUCCESS) return registry_error(rc);
  DWORD size = 0;
  rc = RegGetValueW(run.h, nullptr, name_.c_str(),
                    RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr, &size);
  if (rc != ERROR_SUCCESS) return false;  // missing, or not text

  Key approved;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kStartupApprovedKey, 0, KEY_QUERY_VALUE, &approved.h) !=
      ERROR_SUCCESS) {
    return true;
  }
  size = 0;
  if (RegQueryValueExW(approved.h, name_.c_str(), nullptr, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return true;
  std::string bytes(size, '\0');
  if (RegQueryValueExW(approved.h, name_.c_str(), nullptr, nullptr,
                       reinterpret_cast<BYTE*>(bytes.data()), &size) != ERROR_SUCCESS) {
    return true;
  }
  bytes.resize(size);
  if (bytes.size() < 8) return true;
  for (std::size_t i = bytes.size() - 8; i < bytes.size(); ++i) {
    if (bytes[i] != '\0') return false;
  }
  return true;
}

}  // namespace tallyjot
