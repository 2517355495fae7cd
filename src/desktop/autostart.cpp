#include "desktop/autostart.hpp"

#include <string>

#include "core/autostart.hpp"
#include "core/log.hpp"

namespace tallyjot {
namespace {

constexpr const char* kUnavailable = "start at login is not available on this system";

const char* flag(bool b) {
  return b ? "true" : "false";
}

Status enable(Invocation& call) {
  Autostart* a = call.app().platform().autostart;
  return a != nullptr ? a->enable() : Status(Error{kUnavailable});
}

Status disable(Invocation& call) {
  Autostart* a = call.app().platform().autostart;
  return a != nullptr ? a->disable() : Status(Error{kUnavailable});
}

Result<bool> query(Invocation& call) {
  Autostart* a = call.app().platform().autostart;
  if (a == nullptr) return Error{kUnavailable};
  return a->is_enabled();
}

Error logged_failure(std::string text) {
  log_err(text);
  return Error{std::move(text)};
}

}  // namespace

Outcome enable_autostart(Invocation& call) {
  auto done = enable(call);
  if (!done) return Error{"Failed to enable autostart: " + done.error()};
  log_out("Autostart enabled successfully");
  return Json(nullptr);
}

Outcome disable_autostart(Invocation& call) {
  auto done = disable(call);
  if (!done) return Error{"Failed to disable autostart: " + done.error()};
  log_out("Autostart disabled successfully");
  return Json(nullptr);
}

Outcome is_autostart_enabled(Invocation& call) {
  auto enabled = query(call);
  if (!enabled) return Error{"Failed to check autostart status: " + enabled.error()};
  log_out(std::string("Autostart status: ") + flag(*enabled));
  return Json(*enabled);
}

Outcome toggle_autostart(Invocation& call) {
  log_out("Toggle autostart requested");
  auto current = query(call);
  if (!current) return logged_failure("Failed to check autostart status: " + current.error());
  log_out(std::string("Current autostart state: ") + flag(*current));
  Status changed;
  if (*current) {
    log_out("Disabling autostart...");
    changed = disable(call);
  } else {
    log_out("Enabling autostart...");
    changed = enable(call);
  }
  if (!changed) return logged_failure("Failed to toggle autostart: " + changed.error());
  const bool wanted = !*current;
  log_out(std::string("✅ Autostart successfully toggled to: ") + flag(wanted));
  auto found = query(call);
  if (!found) {
    log_err("Failed to verify autostart change: " + found.error());
    return Json(wanted);
  }
  if (*found != wanted) {
    return logged_failure(std::string("Autostart toggle failed verification: expected ") +
                          flag(wanted) + ", got " + flag(*found));
  }
  log_out(std::string("✅ Autostart change verified: ") + flag(wanted));
  return Json(wanted);
}

void follow_moved_program(App& app) {
  Autostart* a = app.platform().autostart;
  if (a == nullptr) return;
  auto done = a->repoint_stale();
  if (!done) {
    log_err("Failed to check the start-at-login entry: " + done.error());
  } else if (*done) {
    log_out("Start at login named " + (*done)->from + ", which no longer exists; it now starts " +
            (*done)->to);
  }
}

Outcome update_tray_autostart_status(Invocation&) {
  log_out("Tray autostart status update skipped (simplified)");
  return Json(nullptr);
}

}  // namespace tallyjot
