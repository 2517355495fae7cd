#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

constexpr const char* kPage = "tallyjot://localhost/index.html";

struct Answered {
  int count = 0;
  std::uint64_t id = 0;
  bool ok = false;
  Json value;
};

struct BridgeCalls : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  std::vector<CommandCall> handled;
  std::vector<std::string> opened;
  std::vector<std::string> lines;
  LogSink previous;
  PermissionGrant grant{{"main", "quick-add"},
                        "tallyjot://localhost",
                        {"window.show", "window.hide", "window.is_visible", "window.set_focus",
                         "event.listen", "window.maximize", "opener.open_url", "app.version"},
                        {"mailto:*", "https://*"}};
  Bridge bridge{app, grant, PackageInfo{"tallyjot", "0.2.0", "", "", "dev.tallyjot.app"},
                [this](App&, CommandCall call) {
                  if (call.name != "known") return false;
                  call.resolver->resolve(Json{{"echo", call.args.json}});
                  handled.push_back(std::move(call));
                  return true;
                },
                [this](const std::string& url) {
                  opened.push_back(url);
                  return Status{};
                }};

  void SetUp() override {
    previous = set_log_sink([this](Stream, std::string_view l) { lines.emplace_back(l); });
  }
  void TearDown() override { set_log_sink(previous); }

  WindowPtr window(const std::string& label) {
    WindowRecipe r;
    r.label = label;
    r.visible = false;
    return *shell.build_window(r);
  }

  // What the windows were asked to do, builds left out.
  std::vector<std::string> window_ops() {
    std::vector<std::string> out;
    for (auto& e : shell.events()) {
      if (e.find(":build") == std::string::npos) out.push_back(e);
    }
    return out;
  }

  Answered send(const WindowPtr& w, const std::string& text, const std::string& page = kPage) {
    Answered a;
    bridge.receive(w, page, text, [&a](std::uint64_t id, bool ok, const Json& v) {
      ++a.count;
      a.id = id;
      a.ok = ok;
      a.value = v;
    });
    return a;
  }
};

TEST_F(BridgeCalls, CommandsGoToTheHandlerWithTheCallingWindow) {
  auto quick_add = window("quick-add");
  Answered a = send(quick_add, R"({"id": 7, "cmd": "known", "args": {"apiKey": "k"}})");
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(a.id, 7u);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, (Json{{"echo", {{"apiKey", "k"}}}}));
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].window, quick_add);

  // Absent arguments arrive as an empty object.
  send(quick_add, R"({"id": 8, "cmd": "known"})");
  EXPECT_EQ(handled.at(1).args.json, Json::object());

  send(quick_add, R"({"id": 9, "cmd": "known", "bytes": true})");
  EXPECT_TRUE(handled.at(2).args.bytes);
  EXPECT_FALSE(handled.at(1).args.bytes);

  Answered missing = send(quick_add, R"({"id": 9, "cmd": "close_window", "args": {}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Command close_window not found");
}

TEST_F(BridgeCalls, OwnCommandsNeedNoGrantButShellOperationsDo) {
  auto other = window("elsewhere");
  EXPECT_TRUE(send(other, R"({"id": 1, "cmd": "known"})").ok);
  Answered shown = send(other, R"({"id": 2, "cmd": "shell:window.show"})");
  EXPECT_FALSE(shown.ok);
  EXPECT_EQ(shown.value, "window.show not allowed on window elsewhere");
  EXPECT_FALSE(std::static_pointer_cast<testing::TestWindow>(other)->visible());

  auto main = window("main");
  struct Case {
    const char* cmd;
    bool ok;
    Json value;
  };
  const Case cases[] = {
      {"shell:window.is_visible", true, false},
      {"shell:window.show", true, nullptr},
      {"shell:window.is_visible", true, true},
      {"shell:window.set_focus", true, nullptr},
      {"shell:window.hide", true, nullptr},
      {"shell:event.listen", true, nullptr},
      {"shell:app.version", true, "0.2.0"},
      {"shell:window.set_size", false, "window.set_size not allowed on window main"},
      {"shell:window.set_always_on_top", false,
       "window.set_always_on_top not allowed on window main"},
      {"shell:store.get", false, "store.get not allowed on window main"},
      {"shell:", false, " not allowed on window main"},
      // granted, but this shell does not provide it
      {"shell:window.maximize", false, "shell operation window.maximize is not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    Answered a = send(main, Json{{"id", 3}, {"cmd", c.cmd}}.dump());
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.value, c.value);
  }
  EXPECT_EQ(window_ops(), (std::vector<std::string>{"main:is_visible", "main:show",
                                                    "main:is_visible", "main:focus", "main:hide"}));
}

TEST_F(BridgeCalls, AWindowFailureIsTheAnswer) {
  auto main = window("main");
  std::static_pointer_cast<testing::TestWindow>(main)->fail("show", "cannot show");
  Answered a = send(main, R"({"id": 1, "cmd": "shell:window.show"})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "cannot show");
}

TEST_F(BridgeCalls, AnotherOriginGetsNothing) {
  auto main = window("main");
  for (const char* page :
       {"https://example.com/", "tallyjot://localhost.evil/", "about:blank", ""}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(send(main, R"({"id": 1, "cmd": "known"})", page).count, 0);
    EXPECT_EQ(send(main, R"({"id": 2, "cmd": "shell:window.show"})", page).count, 0);
  }
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(window_ops().empty());
  EXPECT_EQ(lines.size(), 8u);
}

TEST_F(BridgeCalls, OpenerKeepsToItsScope) {
  auto main = window("main");
  const std::pair<const char*, bool> cases[] = {
      {"https://www.notion.so/my-integrations", true},
      {"mailto:someone@example.com", true},
      {"http://example.com", false},  // not in this fixture's scope
      {"file:///etc/passwd", false},
      {"https://", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(url);
    Answered a = send(
        main, Json{{"id", 1}, {"cmd", "shell:opener.open_url"}, {"args", {{"url", url}}}}.dump());
    EXPECT_EQ(a.ok, allowed);
    if (!allowed) {
      EXPECT_EQ(a.value, std::string("opening ") + url + " is not allowed");
    }
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://www.notion.so/my-integrations",
                                              "mailto:someone@example.com"}));
  EXPECT_FALSE(send(main, R"({"id": 1, "cmd": "shell:opener.open_url", "args": {}})").ok);
}

TEST_F(BridgeCalls, MessagesOfAnotherShapeAreDroppedWithALogLine) {
  auto main = window("main");
  const char* messages[] = {
      "",
      "not json",
      "[1, 2]",
      "42",
      R"({"cmd": "known"})",
      R"({"id": -1, "cmd": "known"})",
      R"({"id": "7", "cmd": "known"})",
      R"({"id": 1.5, "cmd": "known"})",
      R"({"id": 1})",
      R"({"id": 1, "cmd": ""})",
      R"({"id": 1, "cmd": 5})",
      R"({"id": 1, "cmd": "known", "args": [1]})",
      R"({"id": 1, "cmd": "known", "bytes": 1})",
      "{\"id\": 1, \"cmd\": \"kn\xFFown\"}",
  };
  for (const char* m : messages) {
    SCOPED_TRACE(m);
    EXPECT_EQ(send(main, m).count, 0);
  }
  EXPECT_TRUE(handled.empty());
  ASSERT_EQ(lines.size(), std::size(messages));
  EXPECT_EQ(lines[0].rfind("Dropped a page message that is not a bridge call: ", 0), 0u);
}

TEST(PageScript, CarriesTheWindowLabelAsAJsonLiteral) {
  EXPECT_NE(page_script("quick-add").find("var LABEL = \"quick-add\";"), std::string::npos);
  EXPECT_NE(page_script("a\"b</script>").find(R"(var LABEL = "a\"b</script>";)"),
            std::string::npos);
  EXPECT_EQ(page_script("main").find("__LABEL__"), std::string::npos);
}

}  // namespace
}  // namespace tallyjot
