#include "shell/bridge.hpp"

#include <random>

#include "core/log.hpp"
#include "core/text/json.hpp"
#include "shell/app_protocol.hpp"
#include "shell/shell_operations.hpp"

namespace tallyjot {
namespace {

std::string js_literal(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// The next line of text, without its newline; the rest stays in text.
bool next_line(std::string_view& text, std::string_view& line) {
  auto nl = text.find('\n');
  if (nl == std::string_view::npos) return false;
  line = text.substr(0, nl);
  text.remove_prefix(nl + 1);
  return true;
}

bool is_doc_id(std::string_view doc) {
  if (doc.empty() || doc.size() > 64) return false;
  for (char c : doc) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string bridge_message(std::string_view token, std::string_view doc, std::uint64_t id,
                           std::string_view cmd, std::string_view args_text) {
  Json head{{"id", id}, {"cmd", std::string(cmd)}};
  std::string text;
  text.append(token).append("\n").append(doc).append("\n");
  text += js_literal(head);
  text.append("\n").append(args_text);
  return text;
}

Result<BridgeCall> parse_bridge_message(std::string_view text) {
  std::string_view doc, head_text;
  if (!next_line(text, doc) || !next_line(text, head_text)) return fail("not four lines");
  if (!is_doc_id(doc)) return fail("no document id");
  auto head = read_json(head_text);
  if (!head) return fail(head.error());
  if (!head->is_object()) return fail("not a JSON object");
  auto id = head->find("id");
  if (id == head->end() || !id->is_number_unsigned()) return fail("no call id");
  auto cmd = head->find("cmd");
  if (cmd == head->end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return fail("no command name");
  }
  BridgeCall call;
  call.doc = std::string(doc);
  call.id = id->get<std::uint64_t>();
  call.cmd = cmd->get<std::string>();
  auto bytes = head->find("bytes");
  if (bytes != head->end()) {
    if (!bytes->is_boolean()) return fail("the bytes flag is not a boolean");
    call.bytes = bytes->get<bool>();
  }
  if (call.bytes) return call;
  // Read with the depth bound of every JSON text from outside.
  auto args = read_json(text);
  if (!args) {
    call.args_error = args.error();
  } else if (!args->is_null() && !args->is_object()) {
    call.args_error = "not a JSON object";
  } else if (args->is_object()) {
    call.args = std::move(*args);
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

void Bridge::receive(const PageSender& from, std::string_view text, const AnswerFn& answer) {
  const std::string label = from.window ? from.window->label() : std::string();
  // The sender first: our top-level document alone holds the token.
  std::string_view token;
  const bool own = !from.token.empty() && next_line(text, token) && token == from.token &&
                   origin_of(from.page_url) == grant_.origin;
  if (!own) {
    log_err("Dropped a page message from outside the program's own document in window " +
            (label.empty() ? std::string("(none)") : label));
    return;
  }
  auto parsed = parse_bridge_message(text);
  if (!parsed) {
    log_err("Dropped a page message that is not a bridge call: " + parsed.error());
    return;
  }
  BridgeCall call = std::move(*parsed);
  CallRef to{call.doc, call.id, call.cmd};
  // In flight until the resolver has answered or is gone unanswered.
  ++activity_->taken;
  ++activity_->in_flight;
  std::shared_ptr<Activity> busy(activity_.get(),
                                 [keep = activity_](Activity*) { --keep->in_flight; });
  auto resolver = std::make_shared<Resolver>(
      [answer, to, busy](bool ok, const Json& value) { answer(to, ok, value); });
  if (!call.args_error.empty()) {
    log_err("Rejected a call of " + call.cmd +
            ": its arguments cannot be read: " + call.args_error);
    resolver->reject("the arguments of " + call.cmd + " cannot be read: " + call.args_error);
    return;
  }
  auto allowed = check_call(grant_, origin_of(from.page_url), label, call.cmd);
  if (!allowed) {
    resolver->reject(allowed.error());
    return;
  }
  if (call.cmd.compare(0, kShellOpPrefix.size(), kShellOpPrefix) == 0) {
    run_shell_op(from.window, std::string_view(call.cmd).substr(kShellOpPrefix.size()), call.args,
                 *resolver);
    return;
  }
  const std::string name = call.cmd;
  CommandCall command{name, Payload{std::move(call.args), call.bytes}, from.window, resolver};
  if (!handler_ || !handler_(app_, std::move(command))) resolver->reject(not_found_text(name));
}

void Bridge::run_shell_op(const WindowPtr& window, std::string_view op, const Json& args,
                          Resolver& resolver) {
  if (!window) {
    resolver.reject("no window");
    return;
  }
  const ShellOperation* row = find_shell_operation(op);
  if (row == nullptr || row->run == nullptr) {
    resolver.reject(not_available_text(op));
    return;
  }
  row->run(ShellOpCall{*window, args, resolver, package_, grant_.url_scope, opener_});
}

std::string random_token() {
  std::random_device source;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t bits = source();
    for (int k = 0; k < 8; ++k, bits >>= 4) token += kHex[bits & 0xf];
  }
  return token;
}

std::string answer_script(const CallRef& to, bool ok, const Json& value) {
  // The document check comes before the value is reached, so that another
  // document, whatever it defines, never sees it.
  return "(function (i) { if (i && i.doc === " + js_literal(to.doc) + ") i._answer(" +
         std::to_string(to.id) + ", " + (ok ? "true" : "false") + ", " + js_literal(value) +
         "); })(window.__TALLYJOT_INTERNALS__);";
}

std::string event_script(const std::string& event, const Json& payload, const std::string& source) {
  return "window.__TALLYJOT_INTERNALS__ && window.__TALLYJOT_INTERNALS__._emit(" +
         js_literal(event) + ", " + js_literal(payload) + ", " +
         (source.empty() ? std::string("null") : js_literal(source)) + ");";
}

}  // namespace tallyjot
