#include "core/hotkeys.hpp"

namespace tallyjot {

std::string hotkey_text(const Hotkey& hotkey, std::string_view meta_name) {
  std::string out;
  if (hotkey.control) out += "Control+";
  if (hotkey.alt) out += "Alt+";
  if (hotkey.shift) out += "Shift+";
  if (hotkey.meta) out.append(meta_name).append("+");
  return out + hotkey.key;
}

std::string gnome_accelerator(const Hotkey& hotkey) {
  std::string out;
  if (hotkey.control) out += "<Control>";
  if (hotkey.alt) out += "<Alt>";
  if (hotkey.shift) out += "<Shift>";
  if (hotkey.meta) out += "<Super>";
  const std::string& key = hotkey.key;
  if (key.size() == 4 && key.rfind("Key", 0) == 0) return out + char(key[3] - 'A' + 'a');
  if (key.size() == 6 && key.rfind("Digit", 0) == 0) return out + key[5];
  if (key == "Space") return out + "space";
  return out + key;  // F1 to F12
}

std::optional<Hotkey> parse_gnome_accelerator(std::string_view text) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
  };
  Hotkey hotkey;
  while (!text.empty() && text.front() == '<') {
    const auto end = text.find('>');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string name = lower(text.substr(1, end - 1));
    if (name == "control" || name == "ctrl" || name == "primary" || name == "ctl") {
      hotkey.control = true;
    } else if (name == "alt" || name == "mod1") {
      hotkey.alt = true;
    } else if (name == "shift" || name == "shft") {
      hotkey.shift = true;
    } else if (name == "super" || name == "mod4" || name == "meta" || name == "hyper") {
      hotkey.meta = true;
    } else {
      return std::nullopt;
    }
    text.remove_prefix(end + 1);
  }
  const std::string key = lower(text);
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    hotkey.key = std::string("Key") + char(key[0] - 'a' + 'A');
  } else if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    hotkey.key = "Digit" + key;
  } else if (key == "space") {
    hotkey.key = "Space";
  } else if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' && key[1] != '0' &&
             key.find_first_not_of("0123456789", 1) == std::string::npos &&
             std::stoi(key.substr(1)) <= 12) {
    hotkey.key = "F" + key.substr(1);
  } else {
    return std::nullopt;
  }
  return hotkey;
}

std::string_view route_name(ShortcutRoute route) {
  switch (route) {
    case ShortcutRoute::portal:
      return "portal";
    case ShortcutRoute::gnome_binding:
      return "gnome_binding";
    case ShortcutRoute::x11_grab:
      return "x11_grab";
    case ShortcutRoute::none:
      break;
  }
  return "none";
}

}  // namespace tallyjot
