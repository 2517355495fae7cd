#include "shell/bridge.hpp"

#include "core/log.hpp"
#include "shell/app_protocol.hpp"

namespace tallyjot {
namespace {

void settle(Resolver& resolver, const Status& s) {
  if (s) {
    resolver.resolve(nullptr);
  } else {
    resolver.reject(s.error());
  }
}

}  // namespace

Result<BridgeCall> parse_bridge_message(std::string_view text) {
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail("not a JSON object");
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return fail("no call id");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return fail("no command name");
  }
  BridgeCall call;
  call.id = id->get<std::uint64_t>();
  call.cmd = cmd->get<std::string>();
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail("arguments are not an object");
    call.args = *args;
  }
  auto bytes = message.find("bytes");
  if (bytes != message.end()) {
    if (!bytes->is_boolean()) return fail("the bytes flag is not a boolean");
    call.bytes = bytes->get<bool>();
  }
  return call;
}

Bridge::Bridge(App& app, PermissionGrant grant, PackageInfo package, CommandHandler handler,
               UrlOpener opener)
    : app_(app),
      grant_(std::move(grant)),
      package_(std::move(package)),
      handler_(std::move(handler)),
      opener_(std::move(opener)) {}

void Bridge::receive(const WindowPtr& window, std::string_view page_url, std::string_view text,
                     const AnswerFn& answer) {
  auto parsed = parse_bridge_message(text);
  if (!parsed) {
    log_err("Dropped a page message that is not a bridge call: " + parsed.error());
    return;
  }
  BridgeCall call = std::move(*parsed);
  const std::string label = window ? window->label() : std::string();
  const std::uint64_t id = call.id;
  auto resolver = std::make_shared<Resolver>(
      [answer, id](bool ok, const Json& value) { answer(id, ok, value); });

  const std::string origin = origin_of(page_url);
  if (origin != grant_.origin) {
    // Another origin gets nothing, not even an answer.
    log_err("Dropped a call of " + call.cmd + " from origin " +
            (origin.empty() ? "(none)" : origin));
    return;
  }
  auto allowed = check_call(grant_, origin, label, call.cmd);
  if (!allowed) {
    resolver->reject(allowed.error());
    return;
  }
  if (call.cmd.compare(0, kShellOpPrefix.size(), kShellOpPrefix) == 0) {
    run_shell_op(window, std::string_view(call.cmd).substr(kShellOpPrefix.size()), call.args,
                 *resolver);
    return;
  }
  const std::string name = call.cmd;
  CommandCall command{name, Payload{std::move(call.args), call.bytes}, window, resolver};
  if (!handler_ || !handler_(app_, std::move(command))) resolver->reject(not_found_text(name));
}

void Bridge::run_shell_op(const WindowPtr& window, std::string_view op, const Json& args,
                          Resolver& resolver) {
  if (!window) {
    resolver.reject("no window");
    return;
  }
  if (op == "window.is_visible") {
    auto visible = window->is_visible();
    if (visible) {
      resolver.resolve(*visible);
    } else {
      resolver.reject(visible.error());
    }
  } else if (op == "window.show") {
    settle(resolver, window->show());
  } else if (op == "window.hide") {
    settle(resolver, window->hide());
  } else if (op == "window.set_focus") {
    settle(resolver, window->set_focus());
  } else if (op == "window.start_dragging") {
    settle(resolver, window->start_dragging());
  } else if (op == "window.close") {
    settle(resolver, window->close());
  } else if (op == "event.listen" || op == "event.unlisten") {
    // Every event reaches every page; the page keeps its own handlers.
    resolver.resolve(nullptr);
  } else if (op == "app.name") {
    resolver.resolve(package_.name);
  } else if (op == "app.version") {
    resolver.resolve(package_.version);
  } else if (op == "app.identifier") {
    resolver.resolve(package_.identifier);
  } else if (op == "opener.open_url") {
    auto url = args.find("url");
    if (url == args.end() || !url->is_string()) {
      resolver.reject("opener.open_url needs a url");
      return;
    }
    const std::string& target = url->get_ref<const std::string&>();
    if (!url_in_scope(grant_.url_scope, target)) {
      resolver.reject("opening " + target + " is not allowed");
      return;
    }
    settle(resolver, opener_ ? opener_(target) : Status(fail("no URL opener")));
  } else {
    resolver.reject("shell operation " + std::string(op) + " is not available");
  }
}

}  // namespace tallyjot
