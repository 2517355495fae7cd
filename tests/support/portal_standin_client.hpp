#pragma once

// The test's hand on the portal backend stand-in (tests/support/
// portal_standin.cpp) that with_portal.sh put on the session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tallyjot::testing {

constexpr const char* kPortalShortcutId = "toggle-quick-add";

class PortalStandin {
 public:
  PortalStandin() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    const char* name = std::getenv("TALLYJOT_TEST_PORTAL_STANDIN");
    if (name != nullptr) name_ = name;
  }
  ~PortalStandin() {
    if (bus_ != nullptr) g_object_unref(bus_);
  }
  PortalStandin(const PortalStandin&) = delete;
  PortalStandin& operator=(const PortalStandin&) = delete;

  bool present() const { return bus_ != nullptr && !name_.empty(); }

  // A press of a bound shortcut, with the compositor's activation token;
  // false when no open session holds that shortcut.
  bool activate(const std::string& token = "", const char* id = kPortalShortcutId) {
    return flag(call("Activate", g_variant_new("(ss)", id, token.c_str()), "(b)"));
  }
  bool deactivate(const char* id = kPortalShortcutId) {
    return flag(call("Deactivate", g_variant_new("(s)", id), "(b)"));
  }
  // The response code of the next BindShortcuts.
  void answer_next_bind(unsigned response) {
    tell("AnswerNextBind", g_variant_new("(u)", response));
  }
  // As which desktop it answers: "portal", "nothing", "kde5".
  void behave(const char* desktop) { tell("Behave", g_variant_new("(s)", desktop)); }
  // The user gives a shortcut other keys in the desktop's settings.
  void rebind(const char* id, const char* trigger) {
    tell("Rebind", g_variant_new("(ss)", id, trigger));
  }
  // (shortcut id, preferred trigger) of every open session.
  std::vector<std::pair<std::string, std::string>> bound() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [session, id, trigger] : listed()) out.emplace_back(id, trigger);
    return out;
  }
  // The open sessions' handles.
  std::vector<std::string> sessions() {
    std::vector<std::string> out;
    for (const auto& entry : listed()) out.push_back(std::get<0>(entry));
    return out;
  }
  // Sessions created and closed so far.
  std::pair<unsigned, unsigned> counts() {
    guint32 created = 0, closed = 0;
    if (GVariant* reply = call("Counts", nullptr, "(uu)")) {
      g_variant_get(reply, "(uu)", &created, &closed);
      g_variant_unref(reply);
    }
    return {created, closed};
  }
  // BindShortcuts calls so far.
  unsigned bind_calls() {
    guint32 calls = 0;
    if (GVariant* reply = call("BindCalls", nullptr, "(u)")) {
      g_variant_get(reply, "(u)", &calls);
      g_variant_unref(reply);
    }
    return calls;
  }

 private:
  GVariant* call(const char* method, GVariant* args, const char* reply) {
    GError* error = nullptr;
    GVariant* out = g_dbus_connection_call_sync(bus_, name_.c_str(), "/dev/tallyjot/PortalStandin",
                                                "dev.tallyjot.test.PortalStandin", method, args,
                                                reply ? G_VARIANT_TYPE(reply) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_NE(out, nullptr) << method << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return out;
  }
  void tell(const char* method, GVariant* args) {
    if (GVariant* done = call(method, args, nullptr)) g_variant_unref(done);
  }
  // (session, shortcut id, preferred trigger) of every open session.
  std::vector<std::tuple<std::string, std::string, std::string>> listed() {
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    GVariant* reply = call("Bound", nullptr, "(a(sss))");
    if (reply == nullptr) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(sss))", &iter);
    const gchar *session, *id, *trigger;
    while (g_variant_iter_next(iter, "(&s&s&s)", &session, &id, &trigger))
      out.emplace_back(session, id, trigger);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return out;
  }
  static bool flag(GVariant* v) {
    gboolean b = FALSE;
    if (v != nullptr) {
      g_variant_get(v, "(b)", &b);
      g_variant_unref(v);
    }
    return b;
  }

  GDBusConnection* bus_ = nullptr;
  std::string name_;
};

}  // namespace tallyjot::testing
