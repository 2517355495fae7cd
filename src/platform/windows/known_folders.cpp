#include "platform/windows/known_folders.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/windows/win_text.hpp"

namespace tallyjot {

Result<std::filesystem::path> roaming_config_dir(const std::string& identifier) {
  if (identifier.empty()) return Error{"no application identifier"};
  PWSTR folder = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(hr)) {
    CoTaskMemFree(folder);
    return Error{system_error_text(static_cast<unsigned long>(hr))};
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path / widen(identifier);
}

}  // namespace tallyjot
