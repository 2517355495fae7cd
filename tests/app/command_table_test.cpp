// The pages' command list (web/src/shell/commands.ts) against the core's
// table: the same names, and for each the same arguments of the same kinds.
#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tallyjot {
namespace {

// The kinds' names in the order of ArgKind.
const char* kind_name(ArgKind kind) {
  static constexpr const char* kNames[] = {"text",           "optional text", "texts",
                                           "optional texts", "boolean",       "optional boolean",
                                           "number",         "JSON",          "optional JSON"};
  static_assert(std::size(kNames) == static_cast<std::size_t>(ArgKind::opt_json) + 1);
  return kNames[static_cast<std::size_t>(kind)];
}

// One argument as the pages declare it: its kind in the core's words, or
// "unread" for one the core is known not to read.
using PageArgs = std::map<std::string, std::string>;
using PageList = std::map<std::string, PageArgs>;

std::string trim(const std::string& s) {
  auto from = s.find_first_not_of(" \t\n");
  if (from == std::string::npos) return "";
  return s.substr(from, s.find_last_not_of(" \t\n") - from + 1);
}

// Splits at `separator` where no bracket is open.
std::vector<std::string> split_top(const std::string& s, char separator) {
  std::vector<std::string> parts;
  int depth = 0;
  std::string part;
  for (char c : s) {
    if (c == '<' || c == '{' || c == '(' || c == '[') ++depth;
    if (c == '>' || c == '}' || c == ')' || c == ']') --depth;
    if (c == separator && depth == 0) {
      parts.push_back(trim(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!trim(part).empty()) parts.push_back(trim(part));
  return parts;
}

std::string page_kind(std::string type, bool optional) {
  bool nullable = false;
  std::vector<std::string> alternatives = split_top(type, '|');
  std::string base;
  for (const auto& alternative : alternatives) {
    if (alternative == "null") {
      nullable = true;
    } else {
      base += (base.empty() ? "" : " | ") + alternative;
    }
  }
  if (base.starts_with("Unread<")) return "unread";
  std::string kind = base == "string"     ? "text"
                     : base == "string[]" ? "texts"
                     : base == "boolean"  ? "boolean"
                     : base == "number"   ? "number"
                                          : "JSON";
  if (optional) return "optional " + kind;
  if (nullable && kind != "JSON") return "nullable " + kind;
  return kind;
}

// The entries `name: Command<Args, Result>;` of `interface <name> { ... }`.
PageList read_interface(const std::string& source, const std::string& name) {
  PageList list;
  auto at = source.find("interface " + name + " {");
  if (at == std::string::npos) return list;
  std::string body;
  int depth = 1;
  for (auto i = source.find('{', at) + 1; i < source.size(); ++i) {
    if (source[i] == '{') ++depth;
    if (source[i] == '}' && --depth == 0) break;
    body += source[i];
  }
  std::string text;
  std::istringstream lines(body);
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(0, line.find("//"));
    text += line + "\n";
  }
  for (const std::string& entry : split_top(text, ';')) {
    auto colon = entry.find(':');
    auto open = entry.find("Command<");
    if (colon == std::string::npos || open == std::string::npos) continue;
    std::string inner = entry.substr(open + 8, entry.rfind('>') - open - 8);
    std::vector<std::string> parts = split_top(inner, ',');
    PageArgs args;
    std::string arg_text = parts.empty() ? "" : parts[0];
    if (arg_text.starts_with("{")) {
      for (const std::string& member :
           split_top(arg_text.substr(1, arg_text.rfind('}') - 1), ';')) {
        auto member_colon = member.find(':');
        if (member_colon == std::string::npos) continue;
        std::string key = trim(member.substr(0, member_colon));
        bool optional = key.ends_with("?");
        if (optional) key.pop_back();
        args[key] = page_kind(trim(member.substr(member_colon + 1)), optional);
      }
    }
    list[trim(entry.substr(0, colon))] = args;
  }
  return list;
}

// What differs between the table and the pages' text, one line each.
std::vector<std::string> differences(const CommandTable& table, const std::string& source) {
  std::vector<std::string> out;
  PageList commands = read_interface(source, "CoreCommands");
  PageList not_commands = read_interface(source, "NotCommands");
  if (commands.empty()) out.push_back("no interface CoreCommands in the pages' list");
  for (const CommandRow& row : table) {
    std::string name(row.name);
    if (not_commands.contains(name))
      out.push_back(name + ": listed as no command, yet the core has it");
    auto page = commands.find(name);
    if (page == commands.end()) {
      out.push_back(name + ": the core's only");
      continue;
    }
    PageArgs args = page->second;
    for (const ArgSpec& spec : row.args) {
      auto arg = args.find(spec.key);
      if (arg == args.end()) {
        out.push_back(name + " `" + spec.key + "`: the core reads " + kind_name(spec.kind) +
                      ", the pages never send it");
        continue;
      }
      if (arg->second != kind_name(spec.kind)) {
        out.push_back(name + " `" + spec.key + "`: the core reads " + kind_name(spec.kind) +
                      ", the pages send " + arg->second);
      }
      args.erase(arg);
    }
    for (const auto& [key, kind] : args) {
      if (kind != "unread") {
        out.push_back(name + " `" + key + "`: the pages send " + kind +
                      ", the core has no such argument");
      }
    }
    commands.erase(page);
  }
  for (const auto& entry : commands) out.push_back(entry.first + ": the pages' only");
  return out;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

TEST(CommandTable, ThePagesListIsTheCoresTable) {
  std::string source = read_text(TALLYJOT_WEB_SOURCE_DIR "/shell/commands.ts");
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(joined(differences(command_table(), source)), "");
  EXPECT_EQ(read_interface(source, "CoreCommands").size(), command_table().size());
  // The one name the pages call that no command has.
  PageList not_commands = read_interface(source, "NotCommands");
  ASSERT_EQ(not_commands.size(), 1u);
  EXPECT_TRUE(not_commands.contains("close_window"));
}

// A small table and lists that each differ from it in one way.
TEST(CommandTable, EachDifferenceIsNamed) {
  auto none = [](Invocation&) -> Outcome { return Json(nullptr); };
  const CommandTable table = {
      {"save_thing",
       Mode::sync,
       {{"name", ArgKind::text}, {"tags", ArgKind::opt_texts}, {"body", ArgKind::json}},
       {Injected::app_handle},
       none},
      {"ping_core", Mode::sync, {}, {}, none},
  };
  const std::string same =
      "interface CoreCommands {\n"
      "  // a group\n"
      "  save_thing: Command<{ name: string; tags?: string[]; body: Block | null; at?: "
      "Unread<number> }, { id: string } | null>;\n"
      "  ping_core: Command<NoArgs, string>;\n"
      "}\n"
      "interface NotCommands {\n  close_thing: Command<NoArgs, null>;\n}\n";
  EXPECT_EQ(joined(differences(table, same)), "");

  struct Case {
    std::string from, to, expect;
  };
  for (const Case& c : std::vector<Case>{
           {"name: string; ", "",
            "save_thing `name`: the core reads text, the pages never send it\n"},
           {"tags?: string[]", "tags: string[]",
            "save_thing `tags`: the core reads optional texts, the pages send texts\n"},
           {"name: string", "name: string | null",
            "save_thing `name`: the core reads text, the pages send nullable text\n"},
           {"body: Block | null", "body: number",
            "save_thing `body`: the core reads JSON, the pages send number\n"},
           {"at?: Unread<number>", "at?: number",
            "save_thing `at`: the pages send optional number, the core has no such argument\n"},
           {"  ping_core: Command<NoArgs, string>;\n", "", "ping_core: the core's only\n"},
           {"close_thing", "ping_core", "ping_core: listed as no command, yet the core has it\n"},
           {"  ping_core: Command<NoArgs, string>;\n",
            "  ping_core: Command<NoArgs, string>;\n  pong_core: Command<NoArgs, null>;\n",
            "pong_core: the pages' only\n"},
       }) {
    std::string source = same;
    source.replace(source.find(c.from), c.from.size(), c.to);
    EXPECT_EQ(joined(differences(table, source)), c.expect) << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace tallyjot
