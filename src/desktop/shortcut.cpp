#include "desktop/shortcut.hpp"

#include <chrono>
#include <vector>

#include "core/keyboard_hold.hpp"
#include "core/log.hpp"
#include "desktop/quick_add.hpp"
#include "desktop/settings_window.hpp"

namespace tallyjot {
namespace {

constexpr auto kRegisterDelay = std::chrono::milliseconds(100);
constexpr const char* kNoHotkeys = "global shortcuts are not available on this system";

bool apply_modifier(std::string_view token, Hotkey& hotkey) {
  if (token == "Alt") {
    hotkey.alt = true;
  } else if (token == "Ctrl" || token == "Control" || token == "CommandOrControl") {
    hotkey.control = true;
  } else if (token == "Win" || token == "Meta" || token == "Super" || token == "Command") {
    hotkey.meta = true;
  } else if (token == "Shift") {
    hotkey.shift = true;
  } else {
    return false;
  }
  return true;
}

std::optional<std::string> key_code(std::string_view token) {
  if (token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z') return "Key" + std::string(token);
  if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') return "Digit" + std::string(token);
  if (token == "Space") return std::string(token);
  if (token.size() >= 2 && token.size() <= 3 && token[0] == 'F') {
    std::string_view digits = token.substr(1);
    if (digits[0] == '0') return std::nullopt;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12) return std::string(token);
  }
  return std::nullopt;
}

Status register_with(App& app, const Hotkey& hotkey) {
  Hotkeys* hotkeys = app.platform().hotkeys;
  if (hotkeys == nullptr) return Error{kNoHotkeys};
  return hotkeys->register_hotkey(hotkey);
}

}  // namespace

Outcome get_shortcut_route(Invocation& call) {
  App& app = call.app();
  Hotkeys* hotkeys = app.platform().hotkeys;
  const ShortcutRoute route = hotkeys != nullptr ? hotkeys->route() : ShortcutRoute::none;
  return Json(
      {{"route", std::string(route_name(route))}, {"command", app.platform().quick_add_command}});
}

std::optional<Hotkey> parse_shortcut(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    tokens.push_back(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (tokens.size() < 2) return std::nullopt;
  auto key = key_code(tokens.back());
  if (!key) return std::nullopt;
  Hotkey hotkey;
  hotkey.key = *key;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!apply_modifier(tokens[i], hotkey)) return std::nullopt;
  }
  return hotkey;
}

void register_stored_shortcut(App& app) {
  std::string text = app.state().shortcut.get();
  log_out("Registering shortcut from settings: " + text);
  if (auto hotkey = parse_shortcut(text)) {
    auto registered = register_with(app, *hotkey);
    if (registered) {
      log_out("Global shortcut registered successfully: " + text);
    } else {
      log_err("Failed to register global shortcut '" + text + "': " + registered.error());
    }
    return;
  }
  log_err("Failed to parse shortcut string: " + text);
  auto registered = register_with(app, FALLBACK_SHORTCUT);
  if (registered) {
    log_out("Registered fallback global shortcut (Ctrl/Cmd+Shift+N)");
  } else {
    log_err("Failed to register fallback global shortcut: " + registered.error());
  }
}

// A press that opens the prompt holds the keyboard until the prompt can take
// typing, so that what is typed right after the press reaches it; a press
// that closes the prompt ends any hold.
namespace {
void hold_keyboard_for_prompt(App& app) {
  KeyboardHold* hold = app.platform().keyboard_hold;
  if (hold == nullptr) return;
  WindowPtr window = app.shell().get_window(kQuickAddLabel);
  auto visible = window ? window->is_visible() : Result<bool>(false);
  if (visible && *visible) {
    hold->release();
  } else {
    hold->hold(kQuickAddLabel);
  }
}
}  // namespace

void shortcut_handler(App& app, const Hotkey&, HotkeyState state) {
  if (state != HotkeyState::pressed) return;
  log_out("Shortcut detected! Toggling quick add prompt...");
  hold_keyboard_for_prompt(app);
  app.runtime().spawn([&app] { shortcut_toggle_task(app); });
}

void shortcut_toggle_task(App& app) {
  auto toggled = toggle_quick_add_flow(app);
  if (toggled) return;
  log_err("Error toggling quick add prompt from shortcut: " + toggled.error());
  if (KeyboardHold* hold = app.platform().keyboard_hold) hold->release();
}

void update_shortcut(Invocation call, Reply reply) {
  App& app = call.app();
  const std::string& text = call.text("shortcut");
  log_out("Updating shortcut to: " + text);
  Hotkeys* hotkeys = app.platform().hotkeys;
  auto unregistered = hotkeys != nullptr ? hotkeys->unregister_all() : Status(Error{kNoHotkeys});
  if (unregistered) {
    log_out("Successfully unregistered all shortcuts");
  } else {
    log_err("Error unregistering shortcuts: " + unregistered.error());
  }
  auto hotkey = parse_shortcut(text);
  if (!hotkey) {
    std::string message = "Failed to parse shortcut string: " + text;
    log_err(message);
    reply(Error{message});
    return;
  }
  // The wait runs on the runtime's timer; no worker is held meanwhile.
  app.runtime().spawn_after(
      kRegisterDelay, [&app, text, hotkey = *hotkey, reply = std::move(reply)] {
        auto registered = register_with(app, hotkey);
        if (!registered) {
          std::string message = "Failed to register shortcut: " + registered.error();
          log_err(message);
          reply(Error{message});
          return;
        }
        log_out("Successfully registered new shortcut: " + text);
        app.state().shortcut.set(text);
        // The page tells the user which keys work when the system kept others.
        const std::string kept = app.platform().hotkeys->other_keys_held();
        reply(kept.empty() ? Json(nullptr) : Json{{"keptKeys", kept}});
      });
}

}  // namespace tallyjot
