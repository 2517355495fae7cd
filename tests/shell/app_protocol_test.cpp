#include "shell/app_protocol.hpp"

#include <gtest/gtest.h>

#include "support/asset_fixture.hpp"

namespace tallyjot {
namespace {

using Fixture = testing::AssetFixture;

struct Pages : ::testing::Test {
  Fixture fixture;
  void SetUp() override {
    fixture.add("/index.html", "<!doctype html><p>index</p>");
    fixture.add("/prompt.html", "<p>prompt</p>");
    fixture.add("/assets/main-4yMXXcJe.js", "console.log('main')");
    fixture.add("/assets/main-b0-ESMVo.css", "body{}");
    fixture.add("/logo.svg", "<svg/>");
    fixture.add("/docs/index.html", "<p>docs</p>");
    fixture.add("/picture.js", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  }
};

TEST_F(Pages, LookupRuleWithItsFallbacks) {
  struct Case {
    const char* url;
    const char* body;
    const char* type;
  };
  const Case cases[] = {
      {"tallyjot://localhost/", "<!doctype html><p>index</p>", "text/html"},
      {"tallyjot://localhost", "<!doctype html><p>index</p>", "text/html"},
      {"tallyjot://localhost/?window=quick-add", "<!doctype html><p>index</p>", "text/html"},
      {"tallyjot://localhost/index.html#/settings", "<!doctype html><p>index</p>", "text/html"},
      {"tallyjot://localhost/assets/main-4yMXXcJe.js", "console.log('main')", "text/javascript"},
      {"tallyjot://localhost/assets/main-b0-ESMVo.css", "body{}", "text/css"},
      {"tallyjot://localhost/logo.svg", "<svg/>", "image/svg+xml"},
      // ".html" fallback
      {"tallyjot://localhost/prompt", "<p>prompt</p>", "text/html"},
      // "/index.html" fallback, after the trailing "/" went
      {"tallyjot://localhost/docs/", "<p>docs</p>", "text/html"},
      // no entry, no extension: the document
      {"tallyjot://localhost/assets/", "<!doctype html><p>index</p>", "text/html"},
      {"tallyjot://localhost/no/such/page", "<!doctype html><p>index</p>", "text/html"},
      // a fallback keeps the type of the asked path
      {"tallyjot://localhost/missing.css", "<!doctype html><p>index</p>", "text/css"},
      {"tallyjot://localhost/%69ndex.html", "<!doctype html><p>index</p>", "text/html"},
      // a known signature wins over the extension
      {"tallyjot://localhost/picture.js", nullptr, "image/png"},
      // another origin counts as the empty path
      {"https://example.com/prompt.html", "<!doctype html><p>index</p>", "text/html"},
      {"tallyjot://localhostile/prompt.html", "<!doctype html><p>index</p>", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Served s = serve(fixture.table(), c.url);
    EXPECT_EQ(s.status, 200);
    if (c.body) {
      EXPECT_EQ(s.body, c.body);
    }
    EXPECT_EQ(s.content_type, c.type);
    EXPECT_EQ(s.allow_origin, "tallyjot://localhost");
  }
}

TEST(RequestedPath, DecodingAndTrimming) {
  struct Case {
    const char* url;
    const char* path;
  };
  const Case cases[] = {
      {"tallyjot://localhost/", "index.html"},
      {"tallyjot://localhost/a/b/", "a/b"},
      {"tallyjot://localhost//", ""},  // one "/" removed, then one leading "/"
      {"tallyjot://localhost/a%20b", "a b"},
      {"tallyjot://localhost/%", "%"},
      {"tallyjot://localhost/%4", "%4"},
      {"tallyjot://localhost/%zz%41", "%zzA"},
      {"tallyjot://localhost/%FF.css", "\xEF\xBF\xBD.css"},
      {"tallyjot://localhost/%E0%A4%A.css", "\xEF\xBF\xBD%A.css"},
      {"tallyjot://localhost/%C3%A9", "\xC3\xA9"},
      {"tallyjot://localhost/x?y=/z#w", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(requested_path(c.url), c.path) << c.url;
  }
  // An empty path after decoding still ends at the document.
  Fixture f;
  f.add("/index.html", "i");
  EXPECT_EQ(serve(f.table(), "tallyjot://localhost//").body, "i");
}

TEST(Pages_, HtmlBodiesAreSentAsValidUtf8) {
  Fixture f;
  f.add("/index.html", "caf\xE9");
  f.add("/raw.js", "caf\xE9");
  EXPECT_EQ(serve(f.table(), "tallyjot://localhost/").body, "caf\xEF\xBF\xBD");
  EXPECT_EQ(serve(f.table(), "tallyjot://localhost/raw.js").body, "caf\xE9");
}

TEST(Pages_, BrokenStreamOrMissingDocumentAnswers500) {
  const uint8_t junk[] = {1, 2, 3, 4};
  const Asset broken[] = {{"/index.html", "", junk, sizeof junk, 10}};
  Served s = serve(AssetTable{broken}, "tallyjot://localhost/");
  EXPECT_EQ(s.status, 500);
  EXPECT_EQ(s.body, "failed to decompress /index.html");

  Fixture only_css;
  only_css.add("/a.css", "x");
  EXPECT_EQ(serve(only_css.table(), "tallyjot://localhost/b").status, 500);
}

TEST(Addresses, WindowAddressesAndOrigins) {
  EXPECT_EQ(app_url("index.html"), "tallyjot://localhost/index.html");
  EXPECT_EQ(app_url("/"), "tallyjot://localhost/");
  EXPECT_EQ(app_url("/?window=quick-add"), "tallyjot://localhost/?window=quick-add");
  EXPECT_EQ(app_url("https://example.com/"), "https://example.com/");
  EXPECT_EQ(origin_of("tallyjot://localhost/index.html?x#y"), "tallyjot://localhost");
  EXPECT_EQ(origin_of("tallyjot://localhost"), "tallyjot://localhost");
  EXPECT_EQ(origin_of("https://evil.example:8443/x"), "https://evil.example:8443");
  EXPECT_EQ(origin_of("about:blank"), "");
  EXPECT_EQ(origin_of(""), "");
}

}  // namespace
}  // namespace tallyjot
