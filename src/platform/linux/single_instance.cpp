#include "platform/linux/single_instance.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "core/log.hpp"
#include "platform/linux/x11_user_time.hpp"

namespace tallyjot {
namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
constexpr int kAnswerMs = 5000;

struct Instance {
  std::function<void()> show;  // event-loop thread only
  int pending = 0;             // activations before `show` was set
};

Instance& instance() {
  static Instance i;
  return i;
}

std::string object_path(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.')
      c = '/';
    else if (c == '-')
      c = '_';
  }
  return path;
}

std::string error_text(GError* error) {
  if (error == nullptr) return "unknown error";
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

void activate(GVariant* platform_data) {
  const gchar* token = nullptr;
  if (g_variant_lookup(platform_data, "activation-token", "&s", &token) ||
      g_variant_lookup(platform_data, "desktop-startup-id", "&s", &token)) {
    note_activation_token(token);
  }
  note_user_time(0);
  log_out("Another start of tallyjot in this session: showing the settings window");
  Instance& i = instance();
  if (i.show) {
    i.show();
  } else {
    ++i.pending;
  }
}

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string_view(method) != "Activate") {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "only Activate is offered");
    return;
  }
  GVariant* data = nullptr;
  g_variant_get(params, "(@a{sv})", &data);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  activate(data);
  g_variant_unref(data);
}

// The platform data a start passes on: the token its launcher gave it.
GVariant* platform_data() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    g_variant_builder_add(&builder, "{sv}",
                          std::string_view(name) == "XDG_ACTIVATION_TOKEN" ? "activation-token"
                                                                           : "desktop-startup-id",
                          g_variant_new_string(value));
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

Result<InstanceClaim> claim_single_instance(const std::string& identifier) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    log_err("No session bus (" + error_text(error) +
            "): a second start of tallyjot is not noticed");
    return InstanceClaim::first;
  }
  const std::string path = object_path(identifier);
  // Served before the name is taken, so that a start that sees the name finds the object.
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  guint object = g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable,
                                                   nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(node);

  constexpr guint32 kDoNotQueue = 4;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", identifier.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, &error);
  if (reply == nullptr) {
    log_err("Could not take the session bus name " + identifier + " (" + error_text(error) +
            "): a second start of tallyjot is not noticed");
    return InstanceClaim::first;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  constexpr guint32 kPrimaryOwner = 1, kAlreadyOwner = 4;
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) return InstanceClaim::first;

  if (object != 0) g_dbus_connection_unregister_object(bus, object);
  reply = g_dbus_connection_call_sync(bus, identifier.c_str(), path.c_str(), kInterface, "Activate",
                                      g_variant_new("(@a{sv})", platform_data()), nullptr,
                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerMs, nullptr, &error);
  if (reply == nullptr) {
    return Error{"tallyjot is already running in this session (it holds the name " + identifier +
                 ") but did not answer: " + error_text(error)};
  }
  g_variant_unref(reply);
  log_out(
      "tallyjot is already running in this session: it shows its settings window, and this start "
      "ends");
  return InstanceClaim::handed_over;
}

void on_second_start(std::function<void()> show) {
  Instance& i = instance();
  i.show = std::move(show);
  for (; i.pending > 0 && i.show; --i.pending) i.show();
}

}  // namespace tallyjot
