#include "core/dispatcher.hpp"

#include <stdexcept>

namespace tallyjot {
namespace {

std::string describe_found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

Error mismatch(const Json& found, const char* expected) {
  return Error{"invalid type: " + describe_found(found) + ", expected " + expected};
}

Result<std::vector<std::string>> read_texts(const Json& v) {
  if (!v.is_array()) return mismatch(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return mismatch(item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

bool optional_kind(ArgKind k) {
  return k == ArgKind::opt_text || k == ArgKind::opt_texts || k == ArgKind::opt_boolean ||
         k == ArgKind::opt_json;
}

// Converts one present value to its kind.
Result<Invocation::Value> convert(ArgKind kind, const Json& v) {
  switch (kind) {
    case ArgKind::text:
    case ArgKind::opt_text:
      if (!v.is_string()) return mismatch(v, "a string");
      return Invocation::Value(v.get<std::string>());
    case ArgKind::texts:
    case ArgKind::opt_texts: {
      auto list = read_texts(v);
      if (!list) return Error{list.error()};
      return Invocation::Value(std::move(*list));
    }
    case ArgKind::boolean:
    case ArgKind::opt_boolean:
      if (!v.is_boolean()) return mismatch(v, "a boolean");
      return Invocation::Value(v.get<bool>());
    case ArgKind::number:
      if (!v.is_number()) return mismatch(v, "f64");
      return Invocation::Value(v.get<double>());
    case ArgKind::json:
    case ArgKind::opt_json:
      return Invocation::Value(std::in_place_type<Json>, v);
  }
  return Invocation::Value(std::monostate{});
}

std::string rejection(const char* key, std::string_view command, const std::string& detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + detail;
}

const CommandRow* find_row(const CommandTable& table, std::string_view name) {
  for (const auto& row : table) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

void answer(const ResolverPtr& resolver, const Outcome& outcome) {
  if (!resolver) return;
  if (outcome.ok()) {
    resolver->resolve(outcome.value());
  } else {
    resolver->reject(outcome.error());
  }
}

// Decodes and runs one call where it stands (event loop or worker).
void execute(const CommandRow& row, App& app, const CommandCall& call) {
  auto decoded = decode_arguments(app, row, call);
  if (!decoded) {
    if (call.resolver) call.resolver->reject(decoded.error());
    return;
  }
  if (row.body) {
    answer(call.resolver, row.body(*decoded));
    return;
  }
  ResolverPtr resolver = call.resolver;
  row.deferred(std::move(*decoded),
               [resolver](const Outcome& outcome) { answer(resolver, outcome); });
}

}  // namespace

const Invocation::Value& Invocation::at(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end())
    throw std::logic_error("command body read undeclared argument " + std::string(key));
  return it->second;
}

const std::string& Invocation::text(std::string_view key) const {
  return std::get<std::string>(at(key));
}

std::optional<std::string> Invocation::opt_text(std::string_view key) const {
  const auto& v = at(key);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::get<std::string>(v);
}

const std::vector<std::string>& Invocation::texts(std::string_view key) const {
  return std::get<std::vector<std::string>>(at(key));
}

std::optional<std::vector<std::string>> Invocation::opt_texts(std::string_view key) const {
  const auto& v = at(key);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::get<std::vector<std::string>>(v);
}

bool Invocation::boolean(std::string_view key) const {
  return std::get<bool>(at(key));
}

std::optional<bool> Invocation::opt_boolean(std::string_view key) const {
  const auto& v = at(key);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::get<bool>(v);
}

double Invocation::number(std::string_view key) const {
  return std::get<double>(at(key));
}

const Json& Invocation::json(std::string_view key) const {
  return std::get<Json>(at(key));
}

std::optional<Json> Invocation::opt_json(std::string_view key) const {
  const auto& v = at(key);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::get<Json>(v);
}

Result<Invocation> decode_arguments(App& app, const CommandRow& row, const CommandCall& call) {
  Invocation inv(app, call.window);
  for (const ArgSpec& spec : row.args) {
    if (call.args.bytes) {
      return Error{rejection(spec.key, row.name,
                             "command " + std::string(row.name) + " expected a value for key " +
                                 spec.key + " but the IPC call used a bytes payload")};
    }
    const Json& object = call.args.json;
    const Json* found = nullptr;
    if (object.is_object()) {
      auto it = object.find(spec.key);
      if (it != object.end()) found = &*it;
    }
    if (found == nullptr || (found->is_null() && optional_kind(spec.kind))) {
      if (optional_kind(spec.kind)) {
        inv.put(spec.key, std::monostate{});
        continue;
      }
      if (found == nullptr) {
        return Error{
            rejection(spec.key, row.name,
                      "command " + std::string(row.name) + " missing required key " + spec.key)};
      }
    }
    auto value = convert(spec.kind, *found);
    if (!value) return Error{rejection(spec.key, row.name, value.error())};
    inv.put(spec.key, std::move(*value));
  }
  return inv;
}

bool dispatch_in(const CommandTable& table, App& app, CommandCall call) {
  const CommandRow* row = find_row(table, call.name);
  if (row == nullptr) return false;
  if (row->mode == Mode::sync) {
    execute(*row, app, call);
    return true;
  }
  app.runtime().spawn([row, &app, call = std::move(call)] { execute(*row, app, call); });
  return true;
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace tallyjot
