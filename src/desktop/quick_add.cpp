#include "desktop/quick_add.hpp"

#include <chrono>
#include <thread>

#include "core/log.hpp"
#include "core/window_sizes.hpp"
#include "desktop/settings_window.hpp"

namespace tallyjot {
namespace {

constexpr const char* kQuickAddUrl = "/?window=quick-add";

struct Style {
  WindowSize size;
  const char* title;
};

Style style_for(const std::string& prompt_mode) {
  if (prompt_mode == "minimal") return {kMinimalPromptSize, "Quick Add"};
  return {kDefaultPromptSize, "Add to tallyjot"};
}

const char* flag(bool b) {
  return b ? "true" : "false";
}

constexpr auto kDestroyWait = std::chrono::milliseconds(1000);
constexpr auto kDestroyPoll = std::chrono::milliseconds(5);

// A destroy is posted to the event loop; the successor is built once the
// label is free (bounded), so its build does not meet the departing window.
void destroy_dropping_failure(App& app, const WindowPtr& window) {
  if (!window->destroy()) return;
  const auto deadline = std::chrono::steady_clock::now() + kDestroyWait;
  while (app.shell().get_window(kQuickAddLabel) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kDestroyPoll);
  }
}

}  // namespace

WindowRecipe quick_add_window_recipe(const std::string& prompt_mode) {
  Style style = style_for(prompt_mode);
  WindowRecipe r;
  r.label = kQuickAddLabel;
  r.url = kQuickAddUrl;
  r.title = style.title;
  r.width = style.size.width;
  r.height = style.size.height;
  r.center = true;
  r.resizable = false;
  r.visible = false;
  r.transparent = true;
  r.decorations = false;
  r.always_on_top = true;
  r.always_on_bottom = false;
  r.focus = true;
  return r;
}

Status create_quick_add_window(App& app) {
  log_out("🔨 Creating new quick-add window...");
  WindowRecipe recipe = quick_add_window_recipe(app.state().prompt_mode.get());
  log_out("🏗️ Creating window '" + recipe.label + "' with URL: App(\"" + recipe.url +
          "\"), Size: (" + shortest_decimal(recipe.width) + ", " + shortest_decimal(recipe.height) +
          ")");
  auto built = app.shell().build_window(recipe);
  if (!built) {
    log_out("❌ Failed to create window: " + built.error());
    return Error{"Failed to create prompt window: " + built.error()};
  }
  log_out("✅ Quick-add window created (hidden, waiting for frontend to show)");
  return {};
}

Status open_quick_add_flow(App& app, std::optional<bool> from_settings) {
  std::string mode = app.state().prompt_mode.get();
  log_out("Opening quick-add prompt. Mode: '" + mode +
          "', From settings: " + flag(from_settings.value_or(false)));
  WindowPtr window = app.shell().get_window(kQuickAddLabel);
  if (!window) return create_quick_add_window(app);
  log_out(std::string("Window '") + kQuickAddLabel +
          "' already exists. Attempting to show, resize for mode, and focus.");
  Style style = style_for(mode);
  (void)window->set_size(style.size.width, style.size.height);
  (void)window->show();
  (void)window->set_focus();
  return {};
}

Status toggle_quick_add_flow(App& app) {
  log_out("🔄 Toggle quick-add prompt called");
  WindowPtr window = app.shell().get_window(kQuickAddLabel);
  if (!window) {
    log_out("📱 No existing window found");
    return create_quick_add_window(app);
  }
  log_out("📱 Found existing window, checking visibility...");
  auto visible = window->is_visible();
  if (!visible) {
    log_out("❌ Cannot determine window visibility: " + visible.error() + ", destroying window");
    destroy_dropping_failure(app, window);
    log_out("🔨 Window destroyed due to visibility check failure");
    return create_quick_add_window(app);
  }
  log_out(std::string("👁️ Window visibility: ") + flag(*visible));
  if (!*visible) {
    log_out(
        "👀 Quick-add window exists but is hidden, destroying to recreate with fresh settings...");
    destroy_dropping_failure(app, window);
    return create_quick_add_window(app);
  }
  log_out("🔒 Quick-add window is open, closing it...");
  auto closed = window->close();
  if (closed) {
    log_out("✅ Quick-add window closed successfully");
    return {};
  }
  log_out("⚠️ Failed to close window, attempting to hide: " + closed.error());
  auto hidden = window->hide();
  if (hidden) {
    log_out("✅ Quick-add window hidden successfully");
    return {};
  }
  log_out("❌ Failed to close or hide window: " + hidden.error());
  destroy_dropping_failure(app, window);
  log_out("🔨 Window destroyed as fallback");
  return create_quick_add_window(app);
}

Status close_quick_add(App& app) {
  WindowPtr window = app.shell().get_window(kQuickAddLabel);
  if (!window) {
    log_out("Window 'quick-add' not found to destroy.");
    return {};
  }
  (void)window->hide();
  auto closed = window->close();
  if (!closed) return Error{"Error closing window: " + closed.error()};
  log_out("Window 'quick-add' close requested.");
  return {};
}

Status resize_quick_add(App& app, double width, double height) {
  WindowPtr window = app.shell().get_window(kQuickAddLabel);
  if (!window) return {};
  auto resized = window->set_size(width, height);
  if (!resized) return Error{"Failed to resize: " + resized.error()};
  return {};
}

Status set_quick_add_pin(App& app, bool always_on_top) {
  // Stored first, also without a window: the focus-loss rule reads it.
  app.state().quick_add_always_on_top.set(always_on_top);
  WindowPtr window = app.shell().get_window(kQuickAddLabel);
  if (!window) return {};
  auto set = window->set_always_on_top(always_on_top);
  if (!set) return Error{"Failed to set always on top: " + set.error()};
  return {};
}

void reopen_quick_add_window(App& app) {
  auto closed = close_quick_add(app);
  if (!closed) log_out("Error closing window: " + closed.error());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto opened = open_quick_add_flow(app, std::nullopt);
  if (!opened) log_out("Error reopening window: " + opened.error());
}

void start_reopen_quick_add_window(App& app) {
  std::thread([&app] { reopen_quick_add_window(app); }).detach();
}

Outcome open_quick_add_prompt(Invocation& call) {
  return as_outcome(open_quick_add_flow(call.app(), call.opt_boolean("fromSettings")));
}

Outcome toggle_quick_add_prompt(Invocation& call) {
  return as_outcome(toggle_quick_add_flow(call.app()));
}

Outcome close_quick_add_window(Invocation& call) {
  return as_outcome(close_quick_add(call.app()));
}

Outcome resize_quick_add_window(Invocation& call) {
  return as_outcome(resize_quick_add(call.app(), call.number("width"), call.number("height")));
}

Outcome set_quick_add_always_on_top(Invocation& call) {
  return as_outcome(set_quick_add_pin(call.app(), call.boolean("alwaysOnTop")));
}

}  // namespace tallyjot
