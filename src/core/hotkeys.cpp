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

}  // namespace tallyjot
