#include "notion/json_text.hpp"

#include <cstdint>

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

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (at(i + k) & 0x3f);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff))) return 0;
  if (cp >= 0xd800 && cp <= 0xdfff) return 0;
  return n;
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

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace tallyjot
