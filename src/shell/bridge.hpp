#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "shell/grant.hpp"

namespace tallyjot {

// One message of a page's script, four lines:
//   the window's token, the sending document's id,
//   the call {"id": 7, "cmd": "load_settings"} ("bytes": true for a raw-bytes
//   payload), and the argument object (empty for raw bytes).
// The token is the secret the shell writes into the page script of our own
// top-level document only; nothing else in the window can send it.
struct BridgeCall {
  std::string doc;
  std::uint64_t id = 0;
  std::string cmd;
  Json args = Json::object();
  bool bytes = false;
  std::string args_error;  // why the argument line was not read; empty when it was
};

// The message as page_script() sends it.
std::string bridge_message(std::string_view token, std::string_view doc, std::uint64_t id,
                           std::string_view cmd, std::string_view args_text);

// The window a message arrived in, as the shell knows it.
struct PageSender {
  WindowPtr window;
  std::string page_url;  // the committed address of the window's top-level document
  std::string token;     // the secret of that window's page script
};

// The call an answer is for: its document, its id in that document, its name.
struct CallRef {
  std::string doc;
  std::uint64_t id = 0;
  std::string cmd;
};

using CommandHandler = std::function<bool(App&, CommandCall)>;
// Delivers a call's answer back to its page (any thread).
using AnswerFn = std::function<void(const CallRef& to, bool ok, const Json& value)>;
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

  // A message from a page; called on the event-loop thread. The sender is
  // checked before anything of the message is parsed: a message without the
  // window's token, or from a document of another origin, is dropped with a
  // log line. A call whose arguments cannot be read is answered with the
  // reason; a message of another shape is dropped with a log line.
  void receive(const PageSender& from, std::string_view text, const AnswerFn& answer);

  // Calls taken and not yet answered (any thread).
  std::size_t calls_in_flight() const { return activity_->in_flight.load(); }
  // Calls taken since the start (any thread).
  std::uint64_t calls_taken() const { return activity_->taken.load(); }

 private:
  struct Activity {
    std::atomic<std::size_t> in_flight{0};
    std::atomic<std::uint64_t> taken{0};
  };

  void run_shell_op(const WindowPtr& window, std::string_view op, const Json& args,
                    Resolver& resolver);

  App& app_;
  PermissionGrant grant_;
  PackageInfo package_;
  CommandHandler handler_;
  UrlOpener opener_;
  std::shared_ptr<Activity> activity_ = std::make_shared<Activity>();
};

// The header and argument lines of a message whose token line has been
// checked and removed.
Result<BridgeCall> parse_bridge_message(std::string_view text);

// 32 hex digits from the system's random source.
std::string random_token();

// The global script object added at document start to our own top-level
// document, for the window with this label and token.
std::string page_script(std::string_view window_label, std::string_view token);

// Scripts the shell evaluates in a window's top-level document: an answer
// runs only in the document that made the call; an event names the window it
// comes from, or none.
std::string answer_script(const CallRef& to, bool ok, const Json& value);
std::string event_script(const std::string& event, const Json& payload,
                         const std::string& source = "");

// The page script also posts "<token>\nready" once to the message channel
// tallyjotTyping when a text field of the focused page has the keyboard
// focus; only that exact text from the window's own document counts.
bool is_typing_ready_message(std::string_view text, std::string_view token);

}  // namespace tallyjot
