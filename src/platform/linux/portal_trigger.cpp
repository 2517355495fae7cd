#include "platform/linux/portal_trigger.hpp"

#include <glib.h>

#include <string>

namespace tallyjot {
namespace {

std::string keysym_name(const std::string& code) {
  if (code.rfind("Key", 0) == 0 && code.size() == 4)
    return std::string(1, static_cast<char>(code[3] - 'A' + 'a'));
  if (code.rfind("Digit", 0) == 0 && code.size() == 6) return code.substr(5);
  if (code == "Space") return "space";
  return code;  // F1 to F12
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

}  // namespace

std::string portal_trigger(const Hotkey& h) {
  std::string out;
  if (h.control) out += "CTRL+";
  if (h.alt) out += "ALT+";
  if (h.shift) out += "SHIFT+";
  if (h.meta) out += "LOGO+";
  return out + keysym_name(h.key);
}

std::optional<Hotkey> described_hotkey(std::string_view description) {
  Hotkey hotkey;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = description.find('+', start);
    const std::string token = lower(description.substr(
        start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) {
      if (token.size() == 1 && token[0] >= 'a' && token[0] <= 'z') {
        hotkey.key = std::string("Key") + static_cast<char>(token[0] - 'a' + 'A');
      } else if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') {
        hotkey.key = "Digit" + token;
      } else if (token == "space") {
        hotkey.key = "Space";
      } else if (token.size() >= 2 && token.size() <= 3 && token[0] == 'f' &&
                 token.find_first_not_of("0123456789", 1) == std::string::npos && token[1] != '0' &&
                 std::stoi(token.substr(1)) <= 12) {
        hotkey.key = "F" + token.substr(1);
      } else {
        return std::nullopt;
      }
      break;
    }
    if (token == "ctrl" || token == "control") {
      hotkey.control = true;
    } else if (token == "alt") {
      hotkey.alt = true;
    } else if (token == "shift") {
      hotkey.shift = true;
    } else if (token == "meta" || token == "super" || token == "logo") {
      hotkey.meta = true;
    } else {
      return std::nullopt;
    }
    start = plus + 1;
  }
  return hotkey;
}

}  // namespace tallyjot
