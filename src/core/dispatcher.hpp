#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/shell.hpp"

namespace tallyjot {

// Answers one page call exactly once; later answers are dropped.
class Resolver {
 public:
  using Fn = std::function<void(bool ok, const Json& value)>;
  explicit Resolver(Fn fn) : fn_(std::move(fn)) {}

  void resolve(const Json& value) { answer(true, value); }
  void reject(const std::string& text) { answer(false, Json(text)); }
  bool answered() const { return answered_.load(); }

 private:
  void answer(bool ok, const Json& value) {
    if (answered_.exchange(true)) return;
    fn_(ok, value);
    fn_ = nullptr;
  }
  Fn fn_;
  std::atomic<bool> answered_{false};
};

using ResolverPtr = std::shared_ptr<Resolver>;

// The arguments a page sent: a JSON object, or raw bytes.
struct Payload {
  Json json = Json::object();
  bool bytes = false;
};

struct CommandCall {
  std::string name;
  Payload args;
  WindowPtr window;
  ResolverPtr resolver;
};

enum class Mode { sync, async };

// How a page's argument is read from the call's object under its key.
enum class ArgKind {
  text,
  opt_text,
  texts,
  opt_texts,
  boolean,
  opt_boolean,
  number,
  json,
  opt_json,
};

struct ArgSpec {
  const char* key;
  ArgKind kind;
};

// What a body takes from the program rather than from the page; a key of
// the same name that a page sends is ignored.
enum class Injected {
  app_handle,
  state,
  window,
};

// The decoded arguments of one call, handed to a command body.
class Invocation {
 public:
  using Value =
      std::variant<std::monostate, std::string, std::vector<std::string>, bool, double, Json>;

  Invocation(App& app, WindowPtr window) : app_(&app), window_(std::move(window)) {}

  App& app() const { return *app_; }
  AppState& state() const { return app_->state(); }
  const WindowPtr& window() const { return window_; }

  const std::string& text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  const std::vector<std::string>& texts(std::string_view key) const;
  std::optional<std::vector<std::string>> opt_texts(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_boolean(std::string_view key) const;
  double number(std::string_view key) const;
  const Json& json(std::string_view key) const;
  std::optional<Json> opt_json(std::string_view key) const;

  void put(std::string key, Value value) {
    values_.insert_or_assign(std::move(key), std::move(value));
  }

 private:
  const Value& at(std::string_view key) const;
  App* app_;
  WindowPtr window_;
  std::map<std::string, Value, std::less<>> values_;
};

// A body's answer: a JSON value, or an error text.
using Outcome = Result<Json>;

// The answer of a body whose operation gives only success (null) or an
// error text.
inline Outcome as_outcome(const Status& status) {
  if (!status) return Error{status.error()};
  return Json(nullptr);
}

using Reply = std::function<void(Outcome)>;

struct CommandRow {
  std::string_view name;
  Mode mode;
  std::vector<ArgSpec> args;       // the page's arguments, in decoding order
  std::vector<Injected> injected;  // what the body takes from the program
  // Exactly one is set. `body` answers when it returns; `deferred` answers
  // through the reply, possibly later (after a timer).
  Outcome (*body)(Invocation&) = nullptr;
  void (*deferred)(Invocation, Reply) = nullptr;
};

using CommandTable = std::vector<CommandRow>;

// Decodes a call's arguments; on failure yields the rejection text.
Result<Invocation> decode_arguments(App& app, const CommandRow& row, const CommandCall& call);

// Takes one page call on the event-loop thread. False when no command of
// the table has that name; the caller then answers with not_found_text().
bool dispatch_in(const CommandTable& table, App& app, CommandCall call);

std::string not_found_text(std::string_view name);

}  // namespace tallyjot
