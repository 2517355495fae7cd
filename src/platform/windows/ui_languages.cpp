#include "platform/windows/ui_languages.hpp"

#include <windows.h>

#include "platform/windows/win_text.hpp"

namespace tallyjot {

std::vector<std::string> split_multi_string(const wchar_t* list, std::size_t length) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (list[i] != L'\0') continue;
    if (i == start) break;  // the empty name ends the list
    names.push_back(narrow(std::wstring_view(list + start, i - start)));
    start = i + 1;
  }
  return names;
}

std::vector<std::string> UiLanguages::preferred_languages() {
  ULONG count = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
    return {};
  std::wstring buffer(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return {};
  return split_multi_string(buffer.data(), std::min<std::size_t>(size, buffer.size()));
}

}  // namespace tallyjot
