#include "support/sni_watcher.hpp"

#include <chrono>
#include <thread>

#include "support/poll.hpp"

namespace tallyjot::testing {

namespace {

constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

struct WatcherCallbacks {
  static void method(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                     const gchar* name, GVariant* params, GDBusMethodInvocation* invocation,
                     gpointer data) {
    auto* self = static_cast<SniWatcher*>(data);
    if (g_strcmp0(name, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      std::string bus = sender, path = "/StatusNotifierItem";
      if (service[0] == '/') {
        path = service;
      } else {
        bus = service;
      }
      self->items_.emplace_back(bus, path);
      std::string full = bus + path;
      g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                    "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                    g_variant_new("(s)", full.c_str()), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* name, GError**, gpointer data) {
    auto* self = static_cast<SniWatcher*>(data);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& [bus, path] : self->items_)
      g_variant_builder_add(&builder, "s", (bus + path).c_str());
    return g_variant_builder_end(&builder);
  }
};

bool pump_until(const std::function<bool()>& done, int timeout_ms) {
  return poll_until(done, std::chrono::milliseconds(timeout_ms), [] {
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
}

SniWatcher::SniWatcher() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return;
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (connection_ == nullptr) return;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      WatcherCallbacks::method, WatcherCallbacks::property, nullptr, {}};
  object_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(info);
  owner_ = g_bus_own_name_on_connection(
      connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer data) {
        static_cast<SniWatcher*>(data)->owned_ = true;
      },
      nullptr, this, nullptr);
}

SniWatcher::~SniWatcher() {
  if (owner_ != 0) g_bus_unown_name(owner_);
  if (object_ != 0) g_dbus_connection_unregister_object(connection_, object_);
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

bool SniWatcher::ready() {
  return connection_ != nullptr && pump_until([this] { return owned_; });
}

std::vector<std::pair<std::string, std::string>> SniWatcher::items() {
  return items_;
}

bool SniWatcher::wait_for_items(std::size_t count, int timeout_ms) {
  return pump_until([&] { return items_.size() >= count; }, timeout_ms);
}

GVariant* SniWatcher::call(const std::string& name, const std::string& path, const char* interface,
                           const char* method, GVariant* args, const char* reply_type) {
  struct Pending {
    bool done = false;
    GVariant* reply = nullptr;
  } pending;
  g_dbus_connection_call(
      connection_, name.c_str(), path.c_str(), interface, method, args, G_VARIANT_TYPE(reply_type),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        p->done = true;
      },
      &pending);
  pump_until([&] { return pending.done; }, 60000);
  return pending.reply;
}

GVariant* SniWatcher::item_property(std::size_t index, const char* property) {
  if (index >= items_.size()) return nullptr;
  GVariant* reply =
      call(items_[index].first, items_[index].second, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), "(v)");
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::vector<TrayMenuEntry> SniWatcher::menu(std::size_t index) {
  std::vector<TrayMenuEntry> out;
  GVariant* menu_path = item_property(index, "Menu");
  if (menu_path == nullptr) return out;
  std::string path = g_variant_get_string(menu_path, nullptr);
  g_variant_unref(menu_path);
  const gchar* no_properties[] = {nullptr};
  GVariant* reply = call(items_[index].first, path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, -1, no_properties), "(u(ia{sv}av))");
  if (reply == nullptr) return out;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* grandchildren = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &props, &grandchildren);
    const gchar* label = "";
    g_variant_lookup(props, "label", "&s", &label);
    out.push_back({id, label});
    g_variant_unref(props);
    g_variant_unref(grandchildren);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return out;
}

bool SniWatcher::wait_for_labels(std::size_t index, const std::vector<std::string>& labels,
                                 int timeout_ms) {
  return pump_until(
      [&] {
        std::vector<std::string> now;
        for (const auto& e : menu(index)) now.push_back(e.label);
        return now == labels;
      },
      timeout_ms);
}

bool SniWatcher::click(std::size_t index, int id) {
  GVariant* menu_path = item_property(index, "Menu");
  if (menu_path == nullptr) return false;
  std::string path = g_variant_get_string(menu_path, nullptr);
  g_variant_unref(menu_path);
  GVariant* reply = call(items_[index].first, path, "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), "()");
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace tallyjot::testing
