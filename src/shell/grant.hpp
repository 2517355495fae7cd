#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tallyjot {

// Calls whose name starts with this are the shell's own operations
// ("shell:window.show"); every other name is one of the program's commands.
inline constexpr std::string_view kShellOpPrefix = "shell:";

// Which shell operations the pages may call, from which windows and origin.
struct PermissionGrant {
  std::vector<std::string> windows;     // labels, matched exactly
  std::string origin;                   // the only origin granted anything
  std::vector<std::string> operations;  // "window.show", "event.listen", ...
  std::vector<std::string> url_scope;   // patterns for opener.open_url, "https://*"
};

// The one check of every page call: a page of another origin gets nothing;
// the program's commands need no grant; a shell operation needs the window's
// label and the operation in the grant.
Status check_call(const PermissionGrant& grant, std::string_view page_origin,
                  std::string_view window_label, std::string_view name);

// Whether the URL matches one of the patterns ("mailto:*": prefix + wildcard).
bool url_in_scope(const std::vector<std::string>& patterns, std::string_view url);

}  // namespace tallyjot
