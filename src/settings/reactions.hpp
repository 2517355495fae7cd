#pragma once

#include <functional>

#include "core/app.hpp"

namespace tallyjot {

// What the rest of the program does when a setting changes. The settings
// change only AppState and the files; the assembly (src/app) fills these in.
// One left empty does nothing.
struct SettingsReactions {
  using Reaction = std::function<void(App&)>;
  // The key, the database or the selection is about to change, or a reset
  // begins.
  Reaction notion_settings_changing = nullptr;
  // A save changed the language; the settings it holds are still held.
  Reaction language_changed = nullptr;
  // The prompt style was switched and saved (or its save failed).
  Reaction prompt_mode_toggled = nullptr;
  // A reset has emptied the settings and deleted their files.
  Reaction reset_done = nullptr;
};

inline void react(const SettingsReactions::Reaction& reaction, App& app) {
  if (reaction) reaction(app);
}

}  // namespace tallyjot
