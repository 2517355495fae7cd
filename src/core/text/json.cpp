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

// Finds nesting beyond the limit without building anything.
bool too_deep(std::string_view text) {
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
      if (++depth > kMaxJsonDepth) return true;
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<Json> read_json(std::string_view text) {
  if (too_deep(text)) {
    return fail("recursion limit exceeded: more than " + std::to_string(kMaxJsonDepth) +
                " nested arrays or objects");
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
