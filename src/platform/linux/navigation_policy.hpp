#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/bridge.hpp"

namespace tallyjot {

// The window a policy decision is for, as the rules need it.
struct PolicyWindow {
  std::string_view label;
  std::string_view test_origin;  // see Navigation::test_origin
  const UrlOpener& opener;
};

// A view's decide-policy signal under the shell's navigation rules; false when the request must not
// go ahead. A web address the user followed a link to goes to the system browser.
bool allow_policy_decision(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           const PolicyWindow& window);

}  // namespace tallyjot
