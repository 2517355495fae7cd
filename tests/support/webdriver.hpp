#pragma once

// A small WebDriver client for the automation build of the program: starts
// WebKitWebDriver against the program's inspector port and runs scripts in
// its pages. Waits iterate GLib's default main context.

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tallyjot::testing {

class WebDriver {
 public:
  // inspector_port: the program's WEBKIT_INSPECTOR_SERVER port.
  WebDriver(const std::string& program, int inspector_port);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  bool connected() const { return !session_.empty(); }
  // Runs a script body in the current page and returns its value.
  Json script(const std::string& body);
  // Awaits a page expression (a promise): {"ok": value} or {"err": text}.
  Json call(const std::string& expression);
  // A WebDriver command of the session ("/url", "/window"), its answer.
  Json command(const std::string& method, const std::string& path,
               const Json& body = Json::object());
  // Switches to the page whose window has this label.
  bool switch_to_label(const std::string& label, int timeout_ms = 30000);
  // The text of the page's open alert once there is one, within timeout_ms.
  std::optional<std::string> wait_alert_text(int timeout_ms);

 private:
  Json request(const std::string& method, const std::string& path, const Json* body);
  // One connection for every request: WebKitWebDriver keeps the socket of
  // each connection its client has closed, and waits polling at a few
  // hundred requests a second would use up a user's 1024 open files.
  void* curl_ = nullptr;
  int port_;
  int driver_pid_ = -1;
  std::string session_;
};

}  // namespace tallyjot::testing
