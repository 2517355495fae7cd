#pragma once

#include <gio/gio.h>

#include <string>

namespace tallyjot {

// A GError's message, the error freed; `fallback` when there is no error or
// it carries no message.
inline std::string take_error_text(GError* error, const char* fallback = "unknown error") {
  if (error == nullptr) return fallback;
  std::string text = error->message != nullptr ? error->message : fallback;
  g_error_free(error);
  return text;
}

// The same for a D-Bus call's error, without the remote error's name that
// D-Bus puts in front of the message.
inline std::string take_dbus_error_text(GError* error) {
  if (error != nullptr) g_dbus_error_strip_remote_error(error);
  return take_error_text(error);
}

}  // namespace tallyjot
