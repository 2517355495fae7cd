// The pages' settings list (web/src/shell/settingsSnapshot.ts) against the
// core's: the snapshot's keys and value types against the fields' table, the
// settings a finished set-up needs against the set-up rule's.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "settings/fields.hpp"
#include "settings/setup_rule.hpp"

namespace tallyjot {
namespace {

std::string page_source() {
  std::ifstream in(TALLYJOT_WEB_SOURCE_DIR "/shell/settingsSnapshot.ts");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The TypeScript type a field's value has in the snapshot.
std::string page_type(SettingsField::Kind kind) {
  switch (kind) {
    case SettingsField::Kind::key:
    case SettingsField::Kind::text:
      return "string";
    case SettingsField::Kind::flag:
      return "boolean";
    case SettingsField::Kind::list:
      return "string[]";
  }
  return {};
}

// key -> type of the members of `interface SettingsSnapshot { ... }`.
std::map<std::string, std::string> snapshot_members(const std::string& source) {
  std::map<std::string, std::string> members;
  const auto at = source.find("export interface SettingsSnapshot {");
  if (at == std::string::npos) return members;
  const std::string body = source.substr(at, source.find("\n}", at) - at);
  const std::regex member(R"(\n  (\w+)\??: ([^;]+);)");
  for (std::sregex_iterator it(body.begin(), body.end(), member), end; it != end; ++it)
    members[(*it)[1]] = (*it)[2];
  return members;
}

TEST(PageSettingsFields, TheSnapshotHasTheTablesKeysWithTheirTypes) {
  auto members = snapshot_members(page_source());
  ASSERT_FALSE(members.empty());
  // The page snapshot's own mark of a key it cannot open now.
  EXPECT_EQ(members["notion_api_key_unavailable"], "true");
  members.erase("notion_api_key_unavailable");
  std::map<std::string, std::string> core;
  for (const SettingsField& field : settings_fields()) core[field.key] = page_type(field.kind);
  EXPECT_EQ(members, core);
}

TEST(PageSettingsFields, TheSetUpNeedsTheSameSettingsOnBothSides) {
  const std::string source = page_source();
  std::smatch list;
  ASSERT_TRUE(std::regex_search(source, list, std::regex(R"(requiredSettings = \[([^\]]*)\])")));
  std::vector<std::string> page;
  const std::string items = list[1];
  const std::regex item(R"li("(\w+)")li");
  for (std::sregex_iterator it(items.begin(), items.end(), item), end; it != end; ++it)
    page.push_back((*it)[1]);
  const std::vector<std::string> core(required_setting_keys().begin(),
                                      required_setting_keys().end());
  EXPECT_EQ(page, core);
}

}  // namespace
}  // namespace tallyjot
