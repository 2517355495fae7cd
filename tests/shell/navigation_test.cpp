#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace tallyjot {
namespace {

constexpr auto load = NavigationVerdict::load;
constexpr auto browser = NavigationVerdict::open_in_browser;
constexpr auto refuse = NavigationVerdict::refuse;

TEST(NavigationVerdict, OnlyOurPagesLoadAndOnlyAUsersLinkOpensTheBrowser) {
  struct Case {
    const char* url;
    bool link, gesture, new_window;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      // Our own pages, however the navigation came about.
      {"tallyjot://localhost/", false, false, false, load},
      {"tallyjot://localhost/index.html?window=quick-add#x", true, true, false, load},
      // Look-alikes of our origin.
      {"tallyjot://elsewhere/", true, true, false, refuse},
      {"tallyjot://localhost.evil.example/", false, false, false, refuse},
      {"tallyjot://localhost@evil.example/", false, false, false, refuse},
      {"tallyjot://localhost:8080/", false, false, false, refuse},
      // A web address: the browser for the user's link, nothing otherwise
      // (script, form post, meta refresh, a link clicked by script).
      {"https://www.notion.so/profile/integrations", true, true, false, browser},
      {"http://127.0.0.1:9/trap", true, true, false, browser},
      {"https://www.notion.so/profile/integrations", false, false, false, refuse},
      {"https://example.invalid/form", false, true, false, refuse},
      {"https://example.invalid/clicked-by-script", true, false, false, refuse},
      {"https://example.invalid/", false, true, false, refuse},
      // Other schemes, even from the user's click.
      {"file:///etc/hostname", true, true, false, refuse},
      {"data:text/html,<p>x</p>", true, true, false, refuse},
      {"javascript:alert(1)", true, true, false, refuse},
      {"about:blank", false, false, false, refuse},
      {"mailto:someone@example.invalid", true, true, false, refuse},
      // No window of its own, not even for our pages or the user's click.
      {"tallyjot://localhost/", true, true, true, refuse},
      {"https://www.notion.so/profile/integrations", true, true, true, refuse},
  };
  for (const auto& c : cases) {
    Navigation n;
    n.url = c.url;
    n.link_click = c.link;
    n.user_gesture = c.gesture;
    n.new_window = c.new_window;
    EXPECT_EQ(navigation_verdict(n), c.verdict)
        << c.url << " link=" << c.link << " gesture=" << c.gesture << " new=" << c.new_window;
  }
}

TEST(NavigationVerdict, TheTestOriginLoadsOnlyWhereItIsSet) {
  Navigation n;
  n.url = "http://127.0.0.1:4711/foreign.html";
  EXPECT_EQ(navigation_verdict(n), refuse);
  n.test_origin = "http://127.0.0.1:4711";
  EXPECT_EQ(navigation_verdict(n), load);
  n.url = "http://127.0.0.1:4712/foreign.html";
  EXPECT_EQ(navigation_verdict(n), refuse);

  EXPECT_TRUE(may_show_document("tallyjot://localhost/index.html", ""));
  EXPECT_FALSE(may_show_document("http://127.0.0.1:4711/x", ""));
  EXPECT_TRUE(may_show_document("http://127.0.0.1:4711/x", "http://127.0.0.1:4711"));
  EXPECT_FALSE(may_show_document("about:blank", ""));
}

}  // namespace
}  // namespace tallyjot
