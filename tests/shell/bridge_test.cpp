#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

constexpr const char* kPage = "tallyjot://localhost/index.html";
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kDoc = "d0c";

// A message of our own page, as its script sends it.
std::string own(std::uint64_t id, const std::string& cmd, const std::string& args = "{}") {
  return bridge_message(kToken, kDoc, id, cmd, args);
}

std::string nested(std::size_t depth) {
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

struct Answered {
  int count = 0;
  std::string doc;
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

  Answered send(const WindowPtr& w, const std::string& text, const std::string& page = kPage,
                const std::string& token = kToken) {
    Answered a;
    bridge.receive(PageSender{w, page, token}, text,
                   [&a](const CallRef& to, bool ok, const Json& v) {
                     ++a.count;
                     a.doc = to.doc;
                     a.id = to.id;
                     a.ok = ok;
                     a.value = v;
                   });
    return a;
  }
};

TEST_F(BridgeCalls, CommandsGoToTheHandlerWithTheCallingWindow) {
  auto quick_add = window("quick-add");
  Answered a = send(quick_add, own(7, "known", R"({"apiKey": "k"})"));
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(a.doc, kDoc);
  EXPECT_EQ(a.id, 7u);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, (Json{{"echo", {{"apiKey", "k"}}}}));
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].window, quick_add);

  // Null arguments arrive as an empty object.
  send(quick_add, own(8, "known", "null"));
  EXPECT_EQ(handled.at(1).args.json, Json::object());

  send(quick_add, std::string(kToken) + "\n" + kDoc + "\n" +
                      R"({"id": 9, "cmd": "known", "bytes": true})" + "\n");
  EXPECT_TRUE(handled.at(2).args.bytes);
  EXPECT_FALSE(handled.at(1).args.bytes);

  Answered missing = send(quick_add, own(9, "close_window"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Command close_window not found");
}

TEST_F(BridgeCalls, OwnCommandsNeedNoGrantButShellOperationsDo) {
  auto other = window("elsewhere");
  EXPECT_TRUE(send(other, own(1, "known")).ok);
  Answered shown = send(other, own(2, "shell:window.show"));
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
    Answered a = send(main, own(3, c.cmd));
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.value, c.value);
  }
  EXPECT_EQ(window_ops(), (std::vector<std::string>{"main:is_visible", "main:show",
                                                    "main:is_visible", "main:focus", "main:hide"}));
}

TEST_F(BridgeCalls, AWindowFailureIsTheAnswer) {
  auto main = window("main");
  std::static_pointer_cast<testing::TestWindow>(main)->fail("show", "cannot show");
  Answered a = send(main, own(1, "shell:window.show"));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "cannot show");
}

// Other frames and other documents lack the token; they get nothing, not
// even an answer, and nothing of what they sent is read.
TEST_F(BridgeCalls, OnlyTheWindowsOwnDocumentReachesTheBridge) {
  auto main = window("main");
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* what;
    std::string text;
    std::string page;
    std::string token;
  };
  const Case cases[] = {
      {"no token", std::string(kDoc) + "\n" + R"({"id": 1, "cmd": "known"})" + "\n{}", kPage,
       kToken},
      {"another token", bridge_message("feedfeedfeedfeedfeedfeedfeedfeed", kDoc, 1, "known", "{}"),
       kPage, kToken},
      {"a token prefix", bridge_message("0123456789abcdef", kDoc, 1, "known", "{}"), kPage, kToken},
      {"the old form", R"({"id": 1, "cmd": "shell:window.show"})", kPage, kToken},
      {"not text", "", kPage, kToken},
      {"a window without a token", bridge_message("", kDoc, 1, "known", "{}"), kPage, ""},
      {"deep, from elsewhere", bridge_message("feed", kDoc, 1, "known", deep), kPage, kToken},
      {"another origin", own(1, "known"), "https://example.com/", kToken},
      {"a look-alike host", own(1, "shell:window.show"), "tallyjot://localhost.evil/", kToken},
      {"a blank document", own(1, "known"), "about:blank", kToken},
      {"nothing committed", own(1, "known"), "", kToken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    EXPECT_EQ(send(main, c.text, c.page, c.token).count, 0);
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "Dropped a page message from outside the program's own document in window main"}));
  }
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(window_ops().empty());
}

TEST_F(BridgeCalls, ArgumentsTooDeepOrNotAnObjectAreRejectedAndTheBridgeGoesOn) {
  auto main = window("main");
  const std::string too_deep =
      "the arguments of known cannot be read: recursion limit exceeded: more than 128 nested "
      "arrays or objects";
  const std::pair<std::string, std::string> cases[] = {
      {nested(100000), too_deep},
      {nested(129), too_deep},
      {"[1]", "the arguments of known cannot be read: not a JSON object"},
      {"",
       "the arguments of known cannot be read: parse error at line 1, column 1: syntax error while "
       "parsing value - unexpected end "
       "of input; expected '[', '{', or a literal"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args.substr(0, 40));
    lines.clear();
    Answered a = send(main, own(4, "known", args));
    EXPECT_EQ(a.count, 1);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, reason);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Rejected a call of known: its arguments cannot be read: ", 0), 0u);
  }
  EXPECT_TRUE(handled.empty());
  // The bound itself is accepted, and the next call is served as ever.
  Answered a = send(main, own(5, "known", nested(128)));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.id, 5u);
  EXPECT_EQ(handled.size(), 1u);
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
    Answered a = send(main, own(1, "shell:opener.open_url", Json{{"url", url}}.dump()));
    EXPECT_EQ(a.ok, allowed);
    if (!allowed) {
      EXPECT_EQ(a.value, std::string("opening ") + url + " is not allowed");
    }
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://www.notion.so/my-integrations",
                                              "mailto:someone@example.com"}));
  EXPECT_FALSE(send(main, own(1, "shell:opener.open_url")).ok);
}

TEST_F(BridgeCalls, MessagesOfAnotherShapeAreDroppedWithALogLine) {
  auto main = window("main");
  const std::string token = std::string(kToken) + "\n";
  const std::string doc = std::string(kDoc) + "\n";
  const std::string messages[] = {
      token,
      token + doc,
      token + "\n" + R"({"id": 1, "cmd": "known"})" + "\n{}",
      token + "D0C\n" + R"({"id": 1, "cmd": "known"})" + "\n{}",
      token + std::string(65, 'd') + "\n" + R"({"id": 1, "cmd": "known"})" + "\n{}",
      token + doc + "not json\n{}",
      token + doc + "[1, 2]\n{}",
      token + doc + "42\n{}",
      token + doc + R"({"cmd": "known"})" + "\n{}",
      token + doc + R"({"id": -1, "cmd": "known"})" + "\n{}",
      token + doc + R"({"id": "7", "cmd": "known"})" + "\n{}",
      token + doc + R"({"id": 1.5, "cmd": "known"})" + "\n{}",
      token + doc + R"({"id": 1})" + "\n{}",
      token + doc + R"({"id": 1, "cmd": ""})" + "\n{}",
      token + doc + R"({"id": 1, "cmd": 5})" + "\n{}",
      token + doc + R"({"id": 1, "cmd": "known", "bytes": 1})" + "\n{}",
      token + doc + "{\"id\": 1, \"cmd\": \"kn\xFFown\"}\n{}",
      token + doc + "{\"id\": 1, \"cmd\": " + std::string(100000, '[') + "}\n{}",
  };
  for (const std::string& m : messages) {
    SCOPED_TRACE(m.substr(0, 80));
    EXPECT_EQ(send(main, m).count, 0);
  }
  EXPECT_TRUE(handled.empty());
  ASSERT_EQ(lines.size(), std::size(messages));
  EXPECT_EQ(lines[0].rfind("Dropped a page message that is not a bridge call: ", 0), 0u);
}

TEST(PageScript, CarriesTheWindowLabelAndTokenAsJsonLiterals) {
  EXPECT_NE(page_script("quick-add", "t0k").find("var LABEL = \"quick-add\";"), std::string::npos);
  EXPECT_NE(page_script("quick-add", "t0k").find("var TOKEN = \"t0k\";"), std::string::npos);
  EXPECT_NE(page_script("a\"b</script>", "t").find(R"(var LABEL = "a\"b</script>";)"),
            std::string::npos);
  const std::string script = page_script("main", "t");
  EXPECT_EQ(script.find("__LABEL__"), std::string::npos);
  EXPECT_EQ(script.find("__TOKEN__"), std::string::npos);
}

TEST(PageScript, OnlyTheWindowsOwnTokenMakesItReadyForTyping) {
  const struct {
    const char* text;
    const char* token;
    bool ready;
  } cases[] = {
      {"t0k\nready", "t0k", true},  {"ready", "t0k", false},        {"\nready", "", false},
      {"t0x\nready", "t0k", false}, {"t0k\nready\n", "t0k", false}, {"t0k\nreadz", "t0k", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_typing_ready_message(c.text, c.token), c.ready) << c.text;
}

TEST(PageScript, EachWindowGetsItsOwnToken) {
  const std::string a = random_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, random_token());
}

}  // namespace
}  // namespace tallyjot
