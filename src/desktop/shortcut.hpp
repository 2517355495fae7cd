#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/hotkeys.hpp"

namespace tallyjot {

// Control+Shift+N, used at start when the stored text does not parse.
inline const Hotkey FALLBACK_SHORTCUT{.control = true, .shift = true, .key = "KeyN"};

// "Mod+...+Key" with exact, case-sensitive tokens; nothing when invalid.
std::optional<Hotkey> parse_shortcut(std::string_view text);

// Registers the stored shortcut, or the fallback when it does not parse.
// Failures are only logged.
void register_stored_shortcut(App& app);

// The hotkey plug-in's handler: a press toggles the quick-add prompt.
void shortcut_handler(App& app, const Hotkey& hotkey, HotkeyState state);
void shortcut_toggle_task(App& app);

// Synchronous command: {"route": "portal" | "gnome_binding" | "x11_grab" |
// "none", "command": the command to bind}.
Outcome get_shortcut_route(Invocation& call);

// Asynchronous command: replaces the registered shortcut. Answers null, or
// {"keptKeys": "Ctrl+Shift+M"} when the system holds other keys for it.
void update_shortcut(Invocation call, Reply reply);

}  // namespace tallyjot
