#include "settings/store.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "settings_fixture.hpp"

namespace tallyjot {
namespace {

using testing::slurp;
using testing::spit;

struct Store : ::testing::Test {
  testing::TempDir temp;
  std::filesystem::path dir = temp.path() / "app";
  Runtime runtime;
  // No automatic save comes between a test's steps (each writes and syncs a
  // file); the test of the automatic save has a store of its own.
  SettingsStore facility{[this]() -> Result<std::filesystem::path> { return dir; }, runtime, std::chrono::hours(1)};
  std::filesystem::path path = dir / "settings.json";

  std::shared_ptr<KeyValueStore> open() {
    auto s = facility.open("settings.json");
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : nullptr;
  }
  void wait_for_file(const std::string& content) {
    for (int i = 0; i < 500 && slurp(path) != content; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TEST_F(Store, FirstOpenReadsLaterOpensShareTheMap) {
  spit(path, R"({"language": "de"})");
  auto first = open();
  EXPECT_EQ(first->get("language"), Json("de"));
  spit(path, R"({"language": "en"})");
  auto second = open();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->get("language"), Json("de"));
  EXPECT_EQ(second->get("missing"), std::nullopt);
}

TEST_F(Store, UnresolvableFolderFailsTheOpen) {
  SettingsStore none([]() -> Result<std::filesystem::path> { return Error{"no home"}; }, runtime);
  auto s = none.open("settings.json");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "no home");
}

TEST_F(Store, UnreadableContentOpensEmpty) {
  for (const std::string& content : {std::string("[1, 2]"), std::string("\x89PNG\r\n\x1a\n\0\xff", 10),
                                    std::string(100000, '[') + std::string(100000, ']'), std::string("\"text\"")}) {
    SettingsStore fresh([this]() -> Result<std::filesystem::path> { return dir; }, runtime);
    spit(path, content);
    auto s = fresh.open("settings.json");
    ASSERT_TRUE(s.ok());
    (*s)->set("k", 1);
    ASSERT_TRUE((*s)->save());
    EXPECT_EQ(slurp(path), "{\n  \"k\": 1\n}");
  }
}

TEST_F(Store, ReloadMergesAndRefusesWhatIsNotAnObject) {
  spit(path, R"({"a": 1, "b": 2})");
  auto s = open();
  s->set("b", 20);
  s->set("c", 30);
  spit(path, R"({"a": 10})");
  ASSERT_TRUE(s->reload());
  EXPECT_EQ(s->get("a"), Json(10));
  EXPECT_EQ(s->get("b"), Json(20));
  EXPECT_EQ(s->get("c"), Json(30));

  for (const std::string& content : {std::string("[]"), std::string("{\"a\": "), std::string("null"),
                                     std::string(600, '[') + std::string(600, ']')}) {
    spit(path, content);
    EXPECT_FALSE(s->reload().ok()) << content.substr(0, 20);
  }
  std::filesystem::remove(path);
  auto missing = s->reload();
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("settings.json"), std::string::npos);
  EXPECT_EQ(s->get("a"), Json(10));
}

TEST_F(Store, SetSavesOnItsOwnAndRemoveCancelsThePendingSave) {
  std::filesystem::create_directories(dir);
  SettingsStore quick([this]() -> Result<std::filesystem::path> { return dir; }, runtime,
                      std::chrono::milliseconds(20));
  auto s = *quick.open("settings.json");
  s->set("language", "de");
  wait_for_file("{\n  \"language\": \"de\"\n}");
  EXPECT_EQ(slurp(path), "{\n  \"language\": \"de\"\n}");

  std::filesystem::remove(path);
  s->set("shortcut", "Alt+K");
  s->remove("shortcut");
  s->remove("language");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Store, FailedSaveKeepsTheOldFileAndLeavesNoTemporaries) {
  std::filesystem::create_directories(dir);
  auto s = open();
  s->set("a", 1);
  ASSERT_TRUE(s->save());
  const std::string before = slurp(path);
  // A folder in the file's place makes the replacing rename fail.
  auto other = facility.open("blocked.json");
  ASSERT_TRUE(other.ok());
  std::filesystem::create_directories(dir / "blocked.json" / "inside");
  (*other)->set("x", 1);
  EXPECT_FALSE((*other)->save().ok());
  EXPECT_EQ(slurp(path), before);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();
  }
}

TEST_F(Store, ConcurrentUseKeepsTheFileWhole) {
  std::filesystem::create_directories(dir);
  auto s = open();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([s, t] {
      for (int i = 0; i < 100; ++i) {
        s->set("k" + std::to_string(t), i);
        (void)s->get("k0");
        if (i % 10 == 0) (void)s->save();
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(s->save());
  Json saved = Json::parse(slurp(path));
  for (int t = 0; t < 4; ++t) EXPECT_EQ(saved["k" + std::to_string(t)], 99);
}

TEST_F(Store, DeepNestingIsDroppedAndTheRestKept) {
  const int depth = 100000;
  spit(path, R"({"language": "de", "junk": )" + std::string(depth, '[') + std::string(depth, ']') +
                 R"(, "shallow": [1, [2]], "text": "[[[["})");
  auto s = open();
  EXPECT_EQ(s->get("language"), Json("de"));
  EXPECT_EQ(s->get("shallow"), Json::parse("[1, [2]]"));
  EXPECT_EQ(s->get("text"), Json("[[[["));
  ASSERT_TRUE(s->save());
  Json saved = Json::parse(slurp(path));
  int levels = 0;
  for (const Json* v = &saved["junk"]; v->is_array() && !v->empty(); v = &v->front()) ++levels;
  EXPECT_LT(levels, kMaxSettingsDepth + 1);
}

}  // namespace
}  // namespace tallyjot
