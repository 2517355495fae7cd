#pragma once

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/shell.hpp"

namespace tallyjot {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kQuickAddLabel = "quick-add";

// The settings window as it is rebuilt at run time.
WindowRecipe settings_window_recipe();
// Builds `main`; a failure is dropped.
void create_settings_window(App& app);

// Ties the two windows together; installed for every window.
void window_event_handler(App& app, const WindowEvent& event);

Outcome hide_settings_window(Invocation& call);

}  // namespace tallyjot
