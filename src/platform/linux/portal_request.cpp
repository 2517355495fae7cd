#include "platform/linux/portal_request.hpp"

#include "platform/linux/gerror_text.hpp"

namespace tallyjot {

Result<std::shared_ptr<PortalAnswer>> portal_request(GDBusConnection* bus, GMainContext* context,
                                                     const char* interface, const char* method,
                                                     GVariant* parameters,
                                                     const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
  struct Wait {
    std::shared_ptr<PortalAnswer> answer;
    bool timed_out = false;
  } wait;
  auto on_response = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* params, gpointer data) {
    auto* w = static_cast<Wait*>(data);
    if (w->answer) return;
    w->answer = std::make_shared<PortalAnswer>();
    g_variant_get(params, "(u@a{sv})", &w->answer->code, &w->answer->results);
  };
  auto subscribe = [&](const std::string& at) {
    return g_dbus_connection_signal_subscribe(
        bus, nullptr, "org.freedesktop.portal.Request", "Response", at.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr);
  };
  guint response = subscribe(path);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, interface, method, parameters, G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, kPortalAnswerMs, nullptr, &error);
  if (reply == nullptr) {
    g_dbus_connection_signal_unsubscribe(bus, response);
    return Error{"the desktop portal refused " + std::string(method) + ": " +
                 take_dbus_error_text(error)};
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  if (path != handle) {  // portals older than the request tokens
    g_dbus_connection_signal_unsubscribe(bus, response);
    response = subscribe(handle);
  }
  g_variant_unref(reply);
  GSource* timer = g_timeout_source_new(kPortalAnswerMs);
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        static_cast<Wait*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      &wait, nullptr);
  g_source_attach(timer, context);
  while (!wait.answer && !wait.timed_out) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_dbus_connection_signal_unsubscribe(bus, response);
  if (!wait.answer) return Error{"the desktop portal gave no answer to " + std::string(method)};
  return wait.answer;
}

PortalThread::PortalThread() {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

void PortalThread::stop() {
  if (!thread_.joinable()) return;
  g_main_loop_quit(loop_);
  thread_.join();
}

PortalThread::~PortalThread() {
  stop();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

}  // namespace tallyjot
