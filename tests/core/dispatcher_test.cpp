#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

using testing::recording_resolver;
using testing::TestShell;

// A body that echoes what it decoded, so a test sees the values a command gets.
Outcome echo(Invocation& c) {
  Json out = Json::object();
  auto put = [&](const char* key, auto value) {
    if (value) {
      out[key] = *value;
    } else {
      out[key] = "none";
    }
  };
  put("t", std::optional(c.text("t")));
  put("ot", c.opt_text("ot"));
  put("l", std::optional(c.texts("l")));
  put("ol", c.opt_texts("ol"));
  put("b", std::optional(c.boolean("b")));
  put("ob", c.opt_boolean("ob"));
  put("n", std::optional(c.number("n")));
  put("j", std::optional(c.json("j")));
  put("oj", c.opt_json("oj"));
  out["window"] = c.window() ? c.window()->label() : "none";
  return out;
}

const CommandTable& kinds_table() {
  using K = ArgKind;
  static const CommandTable table = {
      {"all_kinds_command",
       Mode::sync,
       {{"t", K::text},
        {"ot", K::opt_text},
        {"l", K::texts},
        {"ol", K::opt_texts},
        {"b", K::boolean},
        {"ob", K::opt_boolean},
        {"n", K::number},
        {"j", K::json},
        {"oj", K::opt_json}},
       {Injected::app_handle, Injected::state, Injected::window},
       echo},
  };
  return table;
}

Json full_args() {
  return Json{{"t", ""},    {"ot", "x"}, {"l", {"a"}}, {"ol", Json::array()}, {"b", false},
              {"ob", true}, {"n", 620},  {"j", 1},     {"oj", {{"k", 2}}}};
}

struct Fixture : ::testing::Test {
  AppState state;
  TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};

  std::shared_ptr<testing::Answer> call(const CommandTable& table, const std::string& name,
                                        Payload payload, bool* taken = nullptr) {
    auto [resolver, answer] = recording_resolver();
    WindowRecipe recipe;
    recipe.label = "main";
    auto window = shell.get_window("main");
    if (!window) window = *shell.build_window(recipe);
    bool t = dispatch_in(table, app, CommandCall{name, std::move(payload), window, resolver});
    if (taken) *taken = t;
    return answer;
  }
};

struct DecodeCase {
  const char* what;
  Json patch;  // merged over full_args(); null members are removed
  std::vector<std::string> remove;
  bool ok;
  std::string expect;  // error text, or key=value to check in the echo
};

class Decoding : public Fixture, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(Decoding, FollowsTheKindsTable) {
  const DecodeCase& c = GetParam();
  Json args = full_args();
  for (auto& [k, v] : c.patch.items()) args[k] = v;
  for (const auto& k : c.remove) args.erase(k);
  auto answer = call(kinds_table(), "all_kinds_command", Payload{args});
  ASSERT_EQ(answer->count, 1);
  EXPECT_EQ(answer->ok, c.ok) << answer->value.dump();
  if (c.ok) {
    auto eq = c.expect.find('=');
    std::string key = c.expect.substr(0, eq);
    EXPECT_EQ(answer->value[key].dump(), c.expect.substr(eq + 1)) << c.what;
  } else {
    EXPECT_EQ(answer->value.get<std::string>(), c.expect) << c.what;
  }
}

const std::string kPrefix = "invalid args `";

INSTANTIATE_TEST_SUITE_P(
    Kinds, Decoding,
    ::testing::Values(DecodeCase{"text missing",
                                 {},
                                 {"t"},
                                 false,
                                 "invalid args `t` for command `all_kinds_command`: command "
                                 "all_kinds_command missing required key t"},
                      DecodeCase{"text null",
                                 {{"t", nullptr}},
                                 {},
                                 false,
                                 "invalid args `t` for command `all_kinds_command`: invalid type: "
                                 "null, expected a string"},
                      DecodeCase{"text number",
                                 {{"t", 5}},
                                 {},
                                 false,
                                 "invalid args `t` for command `all_kinds_command`: invalid type: "
                                 "integer `5`, expected a string"},
                      DecodeCase{"empty text allowed", {}, {}, true, "t=\"\""},
                      DecodeCase{"optional text missing", {}, {"ot"}, true, "ot=\"none\""},
                      DecodeCase{"optional text null", {{"ot", nullptr}}, {}, true, "ot=\"none\""},
                      DecodeCase{"optional text wrong type",
                                 {{"ot", true}},
                                 {},
                                 false,
                                 "invalid args `ot` for command `all_kinds_command`: invalid type: "
                                 "boolean `true`, expected a string"},
                      DecodeCase{"list null",
                                 {{"l", nullptr}},
                                 {},
                                 false,
                                 "invalid args `l` for command `all_kinds_command`: invalid type: "
                                 "null, expected a sequence"},
                      DecodeCase{"list with a number",
                                 {{"l", {"a", 1}}},
                                 {},
                                 false,
                                 "invalid args `l` for command `all_kinds_command`: invalid type: "
                                 "integer `1`, expected a string"},
                      DecodeCase{"optional list null", {{"ol", nullptr}}, {}, true, "ol=\"none\""},
                      DecodeCase{"optional list missing", {}, {"ol"}, true, "ol=\"none\""},
                      DecodeCase{"boolean null",
                                 {{"b", nullptr}},
                                 {},
                                 false,
                                 "invalid args `b` for command `all_kinds_command`: invalid type: "
                                 "null, expected a boolean"},
                      DecodeCase{"boolean as text",
                                 {{"b", "true"}},
                                 {},
                                 false,
                                 "invalid args `b` for command `all_kinds_command`: invalid type: "
                                 "string \"true\", expected a boolean"},
                      DecodeCase{"optional boolean as text",
                                 {{"ob", "yes"}},
                                 {},
                                 false,
                                 "invalid args `ob` for command `all_kinds_command`: invalid type: "
                                 "string \"yes\", expected a boolean"},
                      DecodeCase{"optional boolean missing", {}, {"ob"}, true, "ob=\"none\""},
                      DecodeCase{"integer taken as float", {}, {}, true, "n=620.0"},
                      DecodeCase{"number as text",
                                 {{"n", "620"}},
                                 {},
                                 false,
                                 "invalid args `n` for command `all_kinds_command`: invalid type: "
                                 "string \"620\", expected f64"},
                      DecodeCase{"number missing",
                                 {},
                                 {"n"},
                                 false,
                                 "invalid args `n` for command `all_kinds_command`: command "
                                 "all_kinds_command missing required key n"},
                      DecodeCase{"json null taken as null", {{"j", nullptr}}, {}, true, "j=null"},
                      DecodeCase{"json missing",
                                 {},
                                 {"j"},
                                 false,
                                 "invalid args `j` for command `all_kinds_command`: command "
                                 "all_kinds_command missing required key j"},
                      DecodeCase{"optional json null", {{"oj", nullptr}}, {}, true, "oj=\"none\""},
                      DecodeCase{
                          "extra keys ignored", {{"timestamp", 123}}, {}, true, "oj={\"k\":2}"},
                      DecodeCase{"injected keys ignored",
                                 {{"window", "quick-add"}, {"state", 1}, {"appHandle", nullptr}},
                                 {},
                                 true,
                                 "window=\"main\""},
                      DecodeCase{"first failure wins",
                                 {{"t", 1}, {"b", nullptr}},
                                 {},
                                 false,
                                 "invalid args `t` for command `all_kinds_command`: invalid type: "
                                 "integer `1`, expected a string"}));

TEST_F(Fixture, BytesPayloadIsRejectedAtTheFirstNamedArgument) {
  auto answer = call(kinds_table(), "all_kinds_command", Payload{Json(), true});
  ASSERT_EQ(answer->count, 1);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value,
            "invalid args `t` for command `all_kinds_command`: command all_kinds_command expected "
            "a value for key t "
            "but the IPC call used a bytes payload");
}

TEST_F(Fixture, NamesMatchExactly) {
  for (std::string name : {"close_window", "Test_command", "test_command ", "test_comman", ""}) {
    bool taken = true;
    auto answer = call(command_table(), name, Payload{}, &taken);
    EXPECT_FALSE(taken) << name;
    EXPECT_EQ(answer->count, 0) << name;
  }
  EXPECT_EQ(not_found_text("close_window"), "Command close_window not found");
}

TEST_F(Fixture, ProgramCommandsOfTheSpine) {
  auto live = call(command_table(), "test_command", Payload{});
  EXPECT_TRUE(live->ok);
  EXPECT_EQ(live->value.get<std::string>().size(), 26u);
  EXPECT_TRUE(live->value.get<std::string>().ends_with("is working!"));

  std::vector<std::string> lines;
  auto previous = set_log_sink([&](Stream, std::string_view l) { lines.emplace_back(l); });
  auto debug = call(command_table(), "debug_parameters", Payload{Json{{"apiKey", "secret_abc"}}});
  set_log_sink(previous);
  EXPECT_EQ(debug->value, "Received key: secret_abc");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Debug parameters called with: 10");

  auto missing = call(command_table(), "debug_parameters", Payload{Json::object()});
  EXPECT_EQ(missing->value,
            "invalid args `apiKey` for command `debug_parameters`: command debug_parameters "
            "missing required key apiKey");
}

TEST_F(Fixture, LoadSettingsAtStartAnswersTheDefaultsInKeyOrder) {
  auto answer = call(command_table(), "load_settings", Payload{Json{{"state", "ignored"}}});
  ASSERT_TRUE(answer->ok);
  EXPECT_EQ(
      answer->value.dump(),
      R"({"has_seen_tutorial":false,"language":"","notion_api_key":"","notion_data_source_id":"",)"
      R"("notion_database_id":"",)"
      R"("notion_database_title":"","prompt_mode":"default","selected_properties":[],)"
      R"("setup_completed":false,"shortcut":"CommandOrControl+Shift+M"})");
}

TEST_F(Fixture, LoadSettingsLeavesUnknownValuesAndKeepsTheListOrder) {
  state.prompt_mode.set("compact");
  state.language.set("fr");
  state.selected_properties.set({"Zeta", "Alpha", "Zeta"});
  state.quick_add_always_on_top.set(true);
  state.schema_cache.set(Json{{"x", 1}});
  auto answer = call(command_table(), "load_settings", Payload{});
  EXPECT_EQ(answer->value["prompt_mode"], "compact");
  EXPECT_EQ(answer->value["language"], "fr");
  EXPECT_EQ(answer->value["selected_properties"], (Json{"Zeta", "Alpha", "Zeta"}));
  EXPECT_EQ(answer->value.size(), 10u);
}

}  // namespace
}  // namespace tallyjot
