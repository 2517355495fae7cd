#pragma once

#include <string>
#include <vector>

#include "core/locale.hpp"

namespace tallyjot {

// The preferred languages from LANGUAGE (a colon list), else the first set of
// LC_ALL, LC_MESSAGES and LANG, as tags such as "de-DE"; "C" and "POSIX"
// name no language.
class EnvLocale : public Locale {
 public:
  std::vector<std::string> preferred_languages() override;
};

// "de_DE.UTF-8@euro" -> "de-DE"; empty for "C", "POSIX" and "C.UTF-8".
std::string locale_name_to_tag(const std::string& name);

}  // namespace tallyjot
