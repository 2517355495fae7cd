#include "platform/linux/navigation_policy.hpp"

#include <webkit2/webkit2.h>

#include "core/log.hpp"
#include "shell/navigation.hpp"

namespace tallyjot {
namespace {

// Decided before the request leaves: our pages load in any frame; nothing
// else loads at all, and a web address goes to the system browser only when
// the user followed a link to it.
bool allow_navigation(WebKitNavigationPolicyDecision* decision, bool new_window,
                      const PolicyWindow& window) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const gchar* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = raw ? raw : "";
  Navigation navigation;
  navigation.url = url;
  navigation.link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  navigation.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  navigation.new_window = new_window;
  navigation.test_origin = window.test_origin;
  switch (navigation_verdict(navigation)) {
    case NavigationVerdict::load:
      return true;
    case NavigationVerdict::open_in_browser: {
      auto opened = window.opener ? window.opener(url) : Status(fail("no URL opener"));
      if (opened) {
        log_out("Opened " + url + " in the default browser; window " + std::string(window.label) +
                " stays on its page");
      } else {
        log_err(opened.error());
      }
      return false;
    }
    case NavigationVerdict::refuse:
      break;
  }
  log_err((new_window ? "Refused to open a window for " : "Refused to load ") + url +
          " in window " + std::string(window.label));
  return false;
}

// The window's own document stays on our origin, whatever a redirect says.
bool allow_response(WebKitResponsePolicyDecision* decision, const PolicyWindow& window) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return true;
  const gchar* raw =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  const std::string url = raw ? raw : "";
  if (may_show_document(url, window.test_origin)) return true;
  log_err("Refused to load " + url + " in window " + std::string(window.label));
  return false;
}

}  // namespace

bool allow_policy_decision(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           const PolicyWindow& window) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return allow_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision),
                              type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, window);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return allow_response(WEBKIT_RESPONSE_POLICY_DECISION(decision), window);
    default:
      return true;
  }
}

}  // namespace tallyjot
