#include "core/text/json.hpp"

namespace tallyjot {
namespace {

// The reader's description without the library's "[json.exception...]" tag.
std::string describe(const Json::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

enum class Shape { fits, too_deep, too_wide };

// Finds nesting or lists beyond the limits without building anything: an
// entry count per open array or object, from the commas at its level.
Shape measure(std::string_view text, std::size_t max_entries) {
  std::size_t commas[kMaxJsonDepth + 1];
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char ch : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (ch == '\\') {
        escaped = true;
      } else if (ch == '"') {
        in_string = false;
      }
      continue;
    }
    if (ch == '"') {
      in_string = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > kMaxJsonDepth) return Shape::too_deep;
      commas[depth] = 0;
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    } else if (ch == ',' && depth > 0) {
      if (++commas[depth] >= max_entries) return Shape::too_wide;
    }
  }
  return Shape::fits;
}

}  // namespace

Result<Json> read_json(std::string_view text, std::size_t max_entries) {
  switch (measure(text, max_entries)) {
    case Shape::too_deep:
      return fail("recursion limit exceeded: more than " + std::to_string(kMaxJsonDepth) +
                  " nested arrays or objects");
    case Shape::too_wide:
      return fail("more than " + std::to_string(max_entries) + " entries in one array or object");
    case Shape::fits:
      break;
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(describe(e));
  }
}

Result<std::string> compact_json(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    return fail(describe(e));
  }
}

std::string pretty_json(const Json& value) {
  try {
    return value.dump(2);
  } catch (const Json::exception&) {
    return {};
  }
}

}  // namespace tallyjot
