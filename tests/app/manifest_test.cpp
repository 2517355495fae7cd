#include "shell/manifest.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

#include "shell/app_protocol.hpp"
#include "shell/shell_operations.hpp"

namespace tallyjot {
namespace {

std::string base64(const unsigned char* d, size_t n) {
  std::string out(4 * ((n + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), d, static_cast<int>(n));
  return out;
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return "'sha256-" + base64(digest, len) + "'";
}

bool is_script(std::string_view path) {
  return path.size() > 3 &&
         (path.substr(path.size() - 3) == ".js" || path.substr(path.size() - 4) == ".mjs");
}

TEST(Manifest, EveryEmbeddedFileUnpacksToItsPlainSize) {
  AppManifest m = build_generated_context();
  ASSERT_NE(m.assets.find("/index.html"), nullptr);
  for (const Asset& a : m.assets.entries) {
    SCOPED_TRACE(std::string(a.path));
    auto plain = unpack(a);
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(plain->size(), a.plain_size);
    EXPECT_EQ(a.path.front(), '/');
  }
}

TEST(Manifest, ScriptHashesCoverEachScriptsDecompressedBytes) {
  AppManifest m = build_generated_context();
  std::vector<std::string> expected;
  for (const Asset& a : m.assets.entries) {
    if (is_script(a.path)) expected.push_back(sha256_source(*unpack(a)));
  }
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> actual = m.script_hashes;
  for (const std::string& h : actual) {
    EXPECT_EQ(h.size(), 53u);
    EXPECT_EQ(h.substr(0, 8), "'sha256-");
    EXPECT_EQ(h.substr(51), "='");
  }
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
}

TEST(Manifest, TheDocumentServedForEveryWindowAddress) {
  AppManifest m = build_generated_context();
  const std::string index = *unpack(*m.assets.find("/index.html"));
  for (const char* address : {"index.html", "/", "/?window=quick-add"}) {
    Served s = serve(m.assets, app_url(address));
    EXPECT_EQ(s.body, index) << address;
    EXPECT_EQ(s.content_type, "text/html");
  }
}

TEST(Manifest, PackageAndTheHiddenConfiguredMainWindow) {
  AppManifest m = build_generated_context();
  EXPECT_EQ(m.package.name, "tallyjot");
  EXPECT_EQ(m.package.version, "0.2.0");
  EXPECT_EQ(m.package.description, "Add pages to a Notion database from the tray");
  ASSERT_EQ(m.windows.size(), 1u);
  const WindowRecipe& w = m.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "tallyjot");
  EXPECT_EQ(w.width, 620);
  EXPECT_EQ(w.height, 640);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_TRUE(w.focus);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.always_on_top);
  EXPECT_EQ(m.window_icon.size(), 1024u);
}

TEST(Manifest, GrantAllowsWhatPagesUseAndRefusesSettersAndPlugins) {
  const PermissionGrant g = build_generated_context().grant;
  EXPECT_EQ(g.operations.size(), 106u);
  auto allowed = [&](const char* label, const std::string& op) {
    return check_call(g, "tallyjot://localhost", label, "shell:" + op).ok();
  };
  for (const char* label : {"main", "quick-add"}) {
    for (const char* op :
         {"window.is_visible", "window.show", "window.hide", "window.set_focus",
          "window.start_dragging", "event.listen", "event.unlisten", "opener.open_url"}) {
      EXPECT_TRUE(allowed(label, op)) << label << " " << op;
    }
    for (const char* op : {"window.set_size",
                           "window.set_position",
                           "window.set_always_on_top",
                           "window.set_always_on_bottom",
                           "window.set_decorations",
                           "window.set_title",
                           "window.set_resizable",
                           "window.set_fullscreen",
                           "window.set_icon",
                           "window.center",
                           "window.unmaximize",
                           "window.unminimize",
                           "window.toggle_maximize",
                           "window.create",
                           "window.destroy",
                           "webview.set_webview_size",
                           "webview.clear_all_browsing_data",
                           "app.default_window_icon",
                           "store.get",
                           "store.set",
                           "dialog.open",
                           "dialog.message",
                           "positioner.move_window"}) {
      EXPECT_FALSE(allowed(label, op)) << label << " " << op;
    }
  }
  EXPECT_FALSE(allowed("settings", "window.show"));
  EXPECT_FALSE(check_call(g, "https://example.com", "main", "shell:window.show").ok());
  EXPECT_FALSE(check_call(g, "https://example.com", "main", "load_settings").ok());
  EXPECT_TRUE(check_call(g, "tallyjot://localhost", "any-label", "load_settings").ok());

  for (const char* url :
       {"https://www.notion.so/my-integrations", "http://example.com", "mailto:a@b.c", "tel:123"}) {
    EXPECT_TRUE(url_in_scope(g.url_scope, url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "ftp://example.com", "javascript:alert(1)",
                          "tallyjot://localhost/"}) {
    EXPECT_FALSE(url_in_scope(g.url_scope, url)) << url;
  }
}

// The pages may call every operation of the shell's table, and nothing else;
// the table says which the shell carries out (tests/shell).
TEST(Manifest, TheGrantIsTheShellsTableOfOperations) {
  const PermissionGrant g = build_generated_context().grant;
  std::vector<std::string> table;
  for (const ShellOperation& op : shell_operations()) table.emplace_back(op.name);
  EXPECT_EQ(g.operations, table);
}

}  // namespace
}  // namespace tallyjot
