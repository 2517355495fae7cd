#include "platform/linux/webdriver_automation.hpp"

#include <webkit2/webkit2.h>

#include <cstdlib>

#include "platform/linux/webkit_shell.hpp"

#ifndef TALLYJOT_AUTOMATION
#define TALLYJOT_AUTOMATION 0
#endif

namespace tallyjot {
namespace {

#if TALLYJOT_AUTOMATION
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<WebkitShell*>(data);
  WindowPtr target = shell->get_window("main");
  if (!target) {
    auto all = shell->windows();
    if (all.empty()) return nullptr;
    target = all.front();
  }
  return native_view(target);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tallyjot");
  webkit_application_info_set_version(info, TALLYJOT_VERSION_MAJOR, TALLYJOT_VERSION_MINOR,
                                      TALLYJOT_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}
#endif

}  // namespace

void allow_automation([[maybe_unused]] WebKitWebContext* context,
                      [[maybe_unused]] WebkitShell& shell) {
#if TALLYJOT_AUTOMATION
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
#endif
}

std::string foreign_origin_for_tests() {
#if TALLYJOT_AUTOMATION
  if (const char* origin = std::getenv("TALLYJOT_TEST_FOREIGN_ORIGIN")) return origin;
#endif
  return {};
}

}  // namespace tallyjot
