#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/shell.hpp"
#include "shell/bridge.hpp"

namespace tallyjot {

// What a shell operation works with: the calling window, the call's
// arguments and its answer, and what the bridge knows of the program.
struct ShellOpCall {
  Window& window;
  const Json& args;
  Resolver& resolver;
  const PackageInfo& package;
  const std::vector<std::string>& url_scope;
  const UrlOpener& opener;
};

using ShellOpBody = void (*)(const ShellOpCall&);

// One operation the pages may ask of the shell ("window.show").
struct ShellOperation {
  std::string_view name;
  // Null: granted to the pages, and answered with not_available_text().
  ShellOpBody run = nullptr;
};

// Every shell operation the grant names, in one table: the manifest's grant
// lists its names, the bridge routes by it.
std::span<const ShellOperation> shell_operations();

// The row of that name; null when the table has none.
const ShellOperation* find_shell_operation(std::string_view name);

// The answer to an operation this shell does not carry out.
std::string not_available_text(std::string_view name);

}  // namespace tallyjot
