#include "settings/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/files/atomic_write.hpp"
#include "core/files/private_tree.hpp"
#include "core/text/json.hpp"
#include "settings_fixture.hpp"
#include "support/manual_clock.hpp"

namespace tallyjot {
namespace {

using testing::slurp;
using testing::spit;

struct Store : ::testing::Test {
  testing::TempDir temp;
  std::filesystem::path dir = temp.path() / "app";
  testing::ManualClock clock;
  Runtime runtime{clock};
  // No automatic save comes between a test's steps unless the test moves the
  // clock; the test of the automatic save has a store of its own.
  SettingsStore facility{[this]() -> Result<std::filesystem::path> { return dir; }, runtime,
                         std::chrono::hours(1)};
  std::filesystem::path path = dir / "settings.json";

  std::shared_ptr<KeyValueStore> open() {
    auto s = facility.open("settings.json");
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : nullptr;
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
  for (const std::string& content :
       {std::string("[1, 2]"), std::string("\x89PNG\r\n\x1a\n\0\xff", 10),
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

  for (const std::string& content :
       {std::string("[]"), std::string("{\"a\": "), std::string("null"),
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
  clock.advance(std::chrono::milliseconds(19));
  runtime.settle();
  EXPECT_FALSE(std::filesystem::exists(path));
  clock.advance(std::chrono::milliseconds(1));
  runtime.settle();
  EXPECT_EQ(slurp(path), "{\n  \"language\": \"de\"\n}");

  std::filesystem::remove(path);
  s->set("shortcut", "Alt+K");
  s->remove("shortcut");
  s->remove("language");
  clock.advance(std::chrono::hours(1));
  runtime.settle();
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

TEST_F(Store, AFileNestedTooDeepIsRefusedWholeAndTheBoundIsRead) {
  auto file = [](std::size_t depth) {
    return R"({"language": "de", "junk": )" + std::string(depth, '[') + std::string(depth, ']') +
           R"(, "text": "[[[["})";
  };
  // The object itself is one level.
  spit(path, file(kMaxJsonDepth - 1));
  auto s = open();
  EXPECT_EQ(s->get("language"), Json("de"));
  EXPECT_EQ(s->get("text"), Json("[[[["));
  for (std::size_t depth : {kMaxJsonDepth, std::size_t{100000}}) {
    spit(path, file(depth));
    auto reloaded = s->reload();
    ASSERT_FALSE(reloaded);
    EXPECT_EQ(reloaded.error(), "recursion limit exceeded: more than 128 nested arrays or objects");
    SettingsStore fresh([this]() -> Result<std::filesystem::path> { return dir; }, runtime);
    auto opened = fresh.open("settings.json");
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ((*opened)->get("language"), std::nullopt);
  }
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the process umask for one scope.
struct Umask {
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST_F(Store, WhatTheStoreWritesIsTheOwnersAloneWhateverTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    std::filesystem::remove_all(dir);
    Umask scoped(mask);
    ASSERT_FALSE(create_private_folder(dir));
    EXPECT_EQ(mode_of(dir), 0700u);
    SettingsStore fresh([this]() -> Result<std::filesystem::path> { return dir; }, runtime,
                        std::chrono::hours(1));
    auto s = fresh.open("settings.json");
    ASSERT_TRUE(s.ok());
    (*s)->set("k", 1);
    ASSERT_TRUE((*s)->save());
    EXPECT_EQ(mode_of(path), 0600u);
    ASSERT_TRUE(write_file(dir / "settings_fallback.json", "{}"));
    EXPECT_EQ(mode_of(dir / "settings_fallback.json"), 0600u);
  }
}

TEST_F(Store, FilesAndFoldersOfEarlierRunsAreMadePrivateAtTheFirstOpen) {
  Umask scoped(022);
  const std::filesystem::path outside = temp.path() / "outside.txt";
  std::filesystem::create_directories(dir / "sub");
  spit(path, R"({"language": "de"})");
  spit(dir / "settings_fallback.json", "{}");
  spit(dir / "sub" / "old.txt", "x");
  spit(outside, "not ours");
  std::filesystem::create_symlink(outside, dir / "link.txt");
  for (const auto& p : {path, dir / "settings_fallback.json", dir / "sub" / "old.txt", outside})
    ::chmod(p.c_str(), 0644);
  for (const auto& p : {dir, dir / "sub"}) ::chmod(p.c_str(), 0755);

  auto s = open();
  EXPECT_EQ(s->get("language"), Json("de"));
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "sub"), 0700u);
  for (const auto& p : {path, dir / "settings_fallback.json", dir / "sub" / "old.txt"})
    EXPECT_EQ(mode_of(p), 0600u) << p;
  // A link is not followed.
  EXPECT_EQ(mode_of(outside), 0644u);

  // A file written in place (a folder that lets no new file be made) is
  // mended too.
  ::chmod(path.c_str(), 0644);
  ::chmod(dir.c_str(), 0500);
  EXPECT_TRUE(write_file_replacing(path, R"({"language": "en"})"));
  ::chmod(dir.c_str(), 0700);
  EXPECT_EQ(slurp(path), R"({"language": "en"})");
  EXPECT_EQ(mode_of(path), 0600u);
}

}  // namespace
}  // namespace tallyjot
