#include "shell/navigation.hpp"

#include "shell/app_protocol.hpp"

namespace tallyjot {
namespace {

bool is_web_address(std::string_view url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

bool may_show_document(std::string_view url, std::string_view test_origin) {
  const std::string origin = origin_of(url);
  return origin == kAppOrigin || (!test_origin.empty() && origin == test_origin);
}

NavigationVerdict navigation_verdict(const Navigation& navigation) {
  if (navigation.new_window) return NavigationVerdict::refuse;
  if (may_show_document(navigation.url, navigation.test_origin)) return NavigationVerdict::load;
  if (is_web_address(navigation.url) && navigation.link_click && navigation.user_gesture) {
    return NavigationVerdict::open_in_browser;
  }
  return NavigationVerdict::refuse;
}

}  // namespace tallyjot
