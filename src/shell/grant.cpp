#include "shell/grant.hpp"

#include <algorithm>

namespace tallyjot {

Status check_call(const PermissionGrant& grant, std::string_view page_origin,
                  std::string_view window_label, std::string_view name) {
  if (page_origin != grant.origin) {
    return fail("calls from origin " + std::string(page_origin.empty() ? "(none)" : page_origin) +
                " are not allowed");
  }
  if (name.substr(0, kShellOpPrefix.size()) != kShellOpPrefix) return {};
  std::string_view op = name.substr(kShellOpPrefix.size());
  bool window_ok =
      std::find(grant.windows.begin(), grant.windows.end(), window_label) != grant.windows.end();
  bool op_ok =
      std::find(grant.operations.begin(), grant.operations.end(), op) != grant.operations.end();
  if (!window_ok || !op_ok) {
    return fail(std::string(op) + " not allowed on window " + std::string(window_label));
  }
  return {};
}

bool url_in_scope(const std::vector<std::string>& patterns, std::string_view url) {
  for (const std::string& p : patterns) {
    if (p.empty()) continue;
    if (p.back() == '*') {
      std::string_view prefix(p.data(), p.size() - 1);
      if (url.size() > prefix.size() && url.substr(0, prefix.size()) == prefix) return true;
    } else if (url == p) {
      return true;
    }
  }
  return false;
}

}  // namespace tallyjot
