#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/hotkeys.hpp"

namespace tallyjot {

// "CTRL+SHIFT+m": a hotkey as the portal's trigger text (xkbcommon modifier
// and keysym names joined by "+").
std::string portal_trigger(const Hotkey& hotkey);

// "Ctrl+Shift+M" (a desktop's description of a trigger) as a hotkey; nothing
// when the text is not of that form.
std::optional<Hotkey> described_hotkey(std::string_view description);

}  // namespace tallyjot
