#pragma once

#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "core/guarded.hpp"
#include "core/runtime.hpp"
#include "core/shell.hpp"

namespace tallyjot {

// Platform facilities behind the core. Each is defined by the subsystem that
// uses it; the entry point wires the real ones, tests wire what they need.
class SettingsStore;
class KeyProtector;
class Locale;
class Tray;
class TrayHost;
class Hotkeys;
class KeyboardHold;
class Autostart;
struct NotionEndpoint;

struct Platform {
  SettingsStore* settings_store = nullptr;
  KeyProtector* key_protector = nullptr;
  Locale* locale = nullptr;
  TrayHost* tray_host = nullptr;
  Guarded<std::shared_ptr<Tray>> tray;  // once it is built; empty before and when that failed
  Hotkeys* hotkeys = nullptr;
  // The command a desktop can bind to open or close the prompt.
  std::string quick_add_command;
  KeyboardHold* keyboard_hold = nullptr;
  Autostart* autostart = nullptr;
  const NotionEndpoint* notion = nullptr;
};

// The application handle: everything a command or task can reach. It lives
// for the whole run and may be used from any thread.
class App {
 public:
  App(AppState& state, Shell& shell, Runtime& runtime)
      : state_(state), shell_(shell), runtime_(runtime) {}

  AppState& state() { return state_; }
  Shell& shell() { return shell_; }
  Runtime& runtime() { return runtime_; }
  Platform& platform() { return platform_; }

 private:
  AppState& state_;
  Shell& shell_;
  Runtime& runtime_;
  Platform platform_;
};

// The liveness text of test_command.
const char* liveness_text();

}  // namespace tallyjot
