#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/shell.hpp"
#include "shell/bridge.hpp"

namespace tallyjot {

// A plug-in: set up when the application is built.
struct ShellPlugin {
  std::string name;
  std::function<Status(App&)> init;
};

using SetupHook = std::function<Status(App&)>;
using WindowEventListener = std::function<void(App&, const WindowEvent&)>;

// What `run` registers before the application is built.
struct ShellBuilder {
  std::vector<ShellPlugin> plugins;
  SetupHook setup;  // once, on the event-loop thread, after the configured windows exist
  AppState* state = nullptr;
  CommandHandler commands;
  std::vector<WindowEventListener> window_listeners;

  ShellBuilder& plugin(ShellPlugin p) {
    plugins.push_back(std::move(p));
    return *this;
  }
  ShellBuilder& setup_hook(SetupHook hook) {
    setup = std::move(hook);
    return *this;
  }
  ShellBuilder& manage(AppState& s) {
    state = &s;
    return *this;
  }
  ShellBuilder& command_handler(CommandHandler handler) {
    commands = std::move(handler);
    return *this;
  }
  ShellBuilder& on_window_event(WindowEventListener listener) {
    window_listeners.push_back(std::move(listener));
    return *this;
  }
};

}  // namespace tallyjot
