#pragma once

#include <string_view>

namespace tallyjot {

// What a window does with a navigation, decided before its request leaves.
enum class NavigationVerdict {
  load,             // in the window (or its frame)
  open_in_browser,  // in the system's default browser; the window stays
  refuse,
};

struct Navigation {
  std::string_view url;
  bool link_click = false;    // a link was followed (not a form, script or refresh)
  bool user_gesture = false;  // the user's own click or key press caused it
  bool new_window = false;    // it asks for a window of its own
  // The test build may load pages of this origin too; empty in the shipped one.
  std::string_view test_origin;
};

// Our own pages load, in any frame; nothing else ever loads, in the window or
// in a frame of it. A web address goes to the system browser only when the
// user followed a link to it. A page opens no window of its own.
NavigationVerdict navigation_verdict(const Navigation& navigation);

// Whether a response may show as the window's document (a last check behind
// navigation_verdict: redirects and the like).
bool may_show_document(std::string_view url, std::string_view test_origin);

}  // namespace tallyjot
