#pragma once

#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/result.hpp"
#include "core/shell.hpp"

namespace tallyjot {

// The quick-add window as the current prompt style builds it.
WindowRecipe quick_add_window_recipe(const std::string& prompt_mode);

// Builds the window hidden; its page shows it once rendered.
Status create_quick_add_window(App& app);

// Shows the window (resized for the style), building it when missing.
Status open_quick_add_flow(App& app, std::optional<bool> from_settings);
// A visible window goes away; a hidden one is rebuilt; a missing one is built.
Status toggle_quick_add_flow(App& app);

Status close_quick_add(App& app);
Status resize_quick_add(App& app, double width, double height);
Status set_quick_add_pin(App& app, bool always_on_top);

// Closes the window, waits 50 ms and opens it again in the current style.
// The body of the detached thread that start_reopen_quick_add_window starts.
void reopen_quick_add_window(App& app);
void start_reopen_quick_add_window(App& app);

// Command bodies.
Outcome open_quick_add_prompt(Invocation& call);
Outcome toggle_quick_add_prompt(Invocation& call);
Outcome close_quick_add_window(Invocation& call);
Outcome resize_quick_add_window(Invocation& call);
Outcome set_quick_add_always_on_top(Invocation& call);

}  // namespace tallyjot
