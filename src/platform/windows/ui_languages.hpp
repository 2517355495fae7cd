#pragma once

#include <string>
#include <vector>

#include "core/locale.hpp"

namespace tallyjot {

// The user's preferred user-interface languages as the system lists them
// ("pt-BR", "en-US"), most preferred first.
class UiLanguages : public Locale {
 public:
  std::vector<std::string> preferred_languages() override;
};

// Splits a list of NUL-terminated names ended by an empty one.
std::vector<std::string> split_multi_string(const wchar_t* list, std::size_t length);

}  // namespace tallyjot
