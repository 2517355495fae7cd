#include "platform/linux/env_locale.hpp"

#include <cstdlib>

namespace tallyjot {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string locale_name_to_tag(const std::string& name) {
  std::string base = name.substr(0, name.find_first_of(".@"));
  if (base.empty() || base == "C" || base == "POSIX") return {};
  for (char& c : base) {
    if (c == '_') c = '-';
  }
  return base;
}

std::vector<std::string> EnvLocale::preferred_languages() {
  std::vector<std::string> tags;
  // LANGUAGE first, then the message category's own variables.
  std::string list = variable("LANGUAGE");
  if (list.empty()) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      list = variable(name);
      if (!list.empty()) break;
    }
    std::string tag = locale_name_to_tag(list);
    if (!tag.empty()) tags.push_back(tag);
    return tags;
  }
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string tag = locale_name_to_tag(list.substr(start, end - start));
    if (!tag.empty()) tags.push_back(tag);
    start = end + 1;
  }
  return tags;
}

}  // namespace tallyjot
