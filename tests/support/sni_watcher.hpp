#pragma once

// A stand-in for the desktop's StatusNotifierWatcher on the session bus, with
// a client for the registered items' D-Bus menus. Everything runs on GLib's
// default main context: calls wait by iterating it, so the item may live in
// the same process.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyjot::testing {

// Iterates the default main context until done() or the time is up.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 30000);

struct TrayMenuEntry {
  int id;
  std::string label;
};

class SniWatcher {
 public:
  SniWatcher();
  ~SniWatcher();
  SniWatcher(const SniWatcher&) = delete;
  SniWatcher& operator=(const SniWatcher&) = delete;

  // True once the watcher name is ours.
  bool ready();
  // The registered items as (bus name, object path), in order.
  std::vector<std::pair<std::string, std::string>> items();
  bool wait_for_items(std::size_t count, int timeout_ms = 30000);
  void forget_items() { items_.clear(); }

  // A property of an item's org.kde.StatusNotifierItem interface.
  GVariant* item_property(std::size_t index, const char* name);
  // The top-level entries of an item's menu.
  std::vector<TrayMenuEntry> menu(std::size_t index);
  // Waits until the menu's labels are these.
  bool wait_for_labels(std::size_t index, const std::vector<std::string>& labels,
                       int timeout_ms = 30000);
  // Sends the "clicked" event for an entry.
  bool click(std::size_t index, int id);

 private:
  GVariant* call(const std::string& name, const std::string& path, const char* interface,
                 const char* method, GVariant* args, const char* reply_type);

  GDBusConnection* connection_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
  std::vector<std::pair<std::string, std::string>> items_;
  friend struct WatcherCallbacks;
};

}  // namespace tallyjot::testing
