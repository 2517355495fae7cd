#pragma once

#include <string>
#include <vector>

namespace tallyjot {

// The user's preferred interface languages, most preferred first, as tags
// such as "de-DE" or "en_US".
class Locale {
 public:
  virtual ~Locale() = default;
  virtual std::vector<std::string> preferred_languages() = 0;
};

}  // namespace tallyjot
