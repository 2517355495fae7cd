#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "shell/grant.hpp"

namespace tallyjot {

// One call as the page's script sends it: {"id": 7, "cmd": "load_settings",
// "args": {...}}; args may be absent. A raw-bytes payload comes as
// "bytes": true instead of args.
struct BridgeCall {
  std::uint64_t id = 0;
  std::string cmd;
  Json args = Json::object();
  bool bytes = false;
};

Result<BridgeCall> parse_bridge_message(std::string_view text);

using CommandHandler = std::function<bool(App&, CommandCall)>;
// Delivers a call's answer back to its page (any thread).
using AnswerFn = std::function<void(std::uint64_t id, bool ok, const Json& value)>;
using UrlOpener = std::function<Status(const std::string& url)>;

struct PackageInfo {
  std::string name;
  std::string version;
  std::string description;
  std::string authors;
  std::string identifier;
};

// The native side of the pages' global script object: checks each call in one
// place, then runs a shell operation or hands a command to the handler.
class Bridge {
 public:
  Bridge(App& app, PermissionGrant grant, PackageInfo package, CommandHandler handler,
         UrlOpener opener);

  // A message from the page at page_url shown in window; called on the
  // event-loop thread. A message of another shape is dropped with a log line.
  void receive(const WindowPtr& window, std::string_view page_url, std::string_view text,
               const AnswerFn& answer);

 private:
  void run_shell_op(const WindowPtr& window, std::string_view op, const Json& args,
                    Resolver& resolver);

  App& app_;
  PermissionGrant grant_;
  PackageInfo package_;
  CommandHandler handler_;
  UrlOpener opener_;
};

// The global script object added at document start to every page of our
// origin, for the window with this label.
std::string page_script(std::string_view window_label);

// Added beside it: posts "ready" once to the message channel tallyjotTyping
// when a text field of the focused page has the keyboard focus.
std::string typing_ready_script();

}  // namespace tallyjot
