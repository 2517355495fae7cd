#pragma once

#include <atomic>
#include <string>

#include "core/hotkeys.hpp"

namespace tallyjot {

// A route that notes whether it holds a hotkey: the fallback that another
// route calls by itself.
class NotedRoute : public Hotkeys {
 public:
  NotedRoute(Hotkeys& inner, ShortcutRoute route) : inner_(inner), route_(route) {}

  Status install(Handler handler) override { return inner_.install(std::move(handler)); }
  Status register_hotkey(const Hotkey& hotkey) override;
  Status unregister_all() override;
  ShortcutRoute route() const override { return holds_ ? route_ : ShortcutRoute::none; }
  std::string other_keys_held() const override { return inner_.other_keys_held(); }
  // The route it is, held or not.
  ShortcutRoute kind() const { return route_; }

 private:
  Hotkeys& inner_;
  const ShortcutRoute route_;
  std::atomic<bool> holds_{false};
};

// The platform's routes for the shortcut, in the order they are chosen: the
// entry takes every call and falls back to `fallback` by itself (the portal
// to the GNOME binding or the X11 grab). Says which of them holds the
// shortcut, in one log line for each registration: when none does, the line
// names the command to bind in the desktop's own settings. A fallback that
// does not hold the shortcut gives up what it may still hold from an earlier
// run.
class ShortcutRoutes : public Hotkeys {
 public:
  ShortcutRoutes(Hotkeys& entry, ShortcutRoute entry_route, NotedRoute* fallback,
                 std::string command)
      : entry_(entry),
        entry_route_(entry_route),
        fallback_(fallback),
        command_(std::move(command)) {}

  Status install(Handler handler) override { return entry_.install(std::move(handler)); }
  Status register_hotkey(const Hotkey& hotkey) override;
  Status unregister_all() override;
  ShortcutRoute route() const override { return held_; }
  std::string other_keys_held() const override { return entry_.other_keys_held(); }

 private:
  Hotkeys& entry_;
  const ShortcutRoute entry_route_;
  NotedRoute* const fallback_;
  const std::string command_;
  std::atomic<ShortcutRoute> held_{ShortcutRoute::none};
};

}  // namespace tallyjot
