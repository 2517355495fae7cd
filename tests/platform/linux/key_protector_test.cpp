#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "core/text/base64.hpp"
#include "platform/linux/env_guard.hpp"
#include "platform/linux/secret_key_protector.hpp"
#include "platform/linux/xdg_dirs.hpp"
#include "settings/settings_fixture.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;
using testing::Line;

const std::string kKey = "ntn_4242424242abcdefABCDEF";

TEST(Sealing, OnlyTheSameMasterKeyOpens) {
  const std::string key(32, 'k');
  const std::string other(32, 'o');
  auto sealed = seal_with(key, kKey);
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(sealed->find(kKey), std::string::npos);
  EXPECT_EQ(open_with(key, *sealed).value(), kKey);
  EXPECT_NE(*seal_with(key, kKey), *sealed);  // a fresh nonce every time
  EXPECT_FALSE(open_with(other, *sealed).ok());
  for (std::size_t at : {std::size_t(0), std::size_t(5), sealed->size() / 2, sealed->size() - 1}) {
    std::string damaged = *sealed;
    damaged[at] = static_cast<char>(damaged[at] ^ 1);
    EXPECT_FALSE(open_with(key, damaged).ok()) << at;
  }
  EXPECT_FALSE(open_with(key, sealed->substr(0, 20)).ok());
  EXPECT_EQ(open_with(key, *seal_with(key, "")).value(), "");
  EXPECT_FALSE(seal_with("short", kKey).ok());
}

// No Secret Service answers: the bus address leads nowhere.
struct NoSecretService : ::testing::Test {
  testing::TempDir temp;
  testing::EnvGuard env;
  std::vector<Line> lines;
  LogSink previous;
  void SetUp() override {
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp.path() / "no-bus").string());
    env.set("DISPLAY", std::nullopt);
    previous = set_log_sink([this](Stream s, std::string_view l) {
      lines.push_back({s, std::string(l)});
    });
  }
  void TearDown() override { set_log_sink(previous); }
  fs::path key_file(const std::string& user) const {
    return temp.path() / user / "data" / "app" / "master.key";
  }
};

TEST_F(NoSecretService, MasterKeyFileOnlyTheUserCanRead) {
  SecretKeyProtector protector("com.tallyjot.test.MasterKey", key_file("one"));
  auto sealed = protector.protect(kKey);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(protector.unprotect(*sealed).value(), kKey);
  ASSERT_TRUE(protector.protect("again").ok());
  EXPECT_EQ(protector.master_key_source(), "file");

  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].stream, Stream::err);
  EXPECT_EQ(lines[0].text.rfind("Secret Service unavailable (", 0), 0u) << lines[0].text;
  EXPECT_NE(lines[0].text.find(key_file("one").string()), std::string::npos);

  struct stat st {};
  ASSERT_EQ(stat(key_file("one").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(stat(key_file("one").parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The next run of the same user reads the same key; another user cannot.
  SecretKeyProtector next_run("com.tallyjot.test.MasterKey", key_file("one"));
  EXPECT_EQ(next_run.unprotect(*sealed).value(), kKey);
  SecretKeyProtector second_user("com.tallyjot.test.MasterKey", key_file("two"));
  EXPECT_FALSE(second_user.unprotect(*sealed).ok());
}

TEST_F(NoSecretService, KeyFileOthersCouldReadIsRefused) {
  SecretKeyProtector first("s", key_file("one"));
  ASSERT_TRUE(first.protect(kKey).ok());
  chmod(key_file("one").c_str(), 0644);
  SecretKeyProtector later("s", key_file("one"));
  auto sealed = later.protect(kKey);
  ASSERT_FALSE(sealed.ok());
  EXPECT_NE(sealed.error().find("not a private 32-byte file of this user"), std::string::npos)
      << sealed.error();

  // Nowhere to keep a key at all: protection fails rather than fall to clear text.
  testing::spit(temp.path() / "blocker", "x");
  SecretKeyProtector nowhere("s", temp.path() / "blocker" / "master.key");
  EXPECT_FALSE(nowhere.protect(kKey).ok());
}

TEST_F(NoSecretService, TheMasterKeyFolderIsPrivateWhoeverMadeIt) {
  struct Case {
    const char* user;
    std::optional<fs::perms> made_before;  // by the web storage, say
  };
  const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  for (const Case& c : std::vector<Case>{
           {"fresh", std::nullopt}, {"shared", open_to_all}, {"wide", fs::perms::all}}) {
    fs::path dir = key_file(c.user).parent_path();
    if (c.made_before) {
      fs::create_directories(dir);
      fs::permissions(dir, *c.made_before);
    }
    SecretKeyProtector protector("s", key_file(c.user));
    ASSERT_TRUE(protector.protect(kKey).ok()) << c.user;
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << c.user;
    ASSERT_EQ(stat(key_file(c.user).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.user;
  }
  // A key file from before, in a folder opened up later, is read and the
  // folder closed again.
  fs::permissions(key_file("fresh").parent_path(), open_to_all);
  SecretKeyProtector next_run("s", key_file("fresh"));
  ASSERT_TRUE(next_run.protect(kKey).ok());
  struct stat st {};
  ASSERT_EQ(stat(key_file("fresh").parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(NoSecretService, OpeningMakesNoKeyAndNamesWhy) {
  const std::string sealed = *seal_with(std::string(32, 'k'), kKey);
  SecretKeyProtector protector("s", key_file("one"));
  auto opened = protector.unprotect(sealed);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().rfind("Secret Service unavailable (", 0), 0u) << opened.error();
  EXPECT_NE(opened.error().find("there is no master key file"), std::string::npos)
      << opened.error();
  EXPECT_FALSE(fs::exists(key_file("one").parent_path()));

  // With a file of another key: the cause says only the file was tried.
  ASSERT_TRUE(protector.protect("other").ok());
  SecretKeyProtector next_run("s", key_file("one"));
  opened = next_run.unprotect(sealed);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find("only the master key file could be tried"), std::string::npos)
      << opened.error();
}

// The program's own wiring: folders from HOME and the XDG variables.
struct SettingsOnDisk : NoSecretService {
  const std::string id = "com.tallyjot.test";
  struct Program {
    AppState state;
    testing::TestShell shell;
    App app{state, shell, runtime};
    std::unique_ptr<KeyProtector> protector;
    std::unique_ptr<SettingsStore> store;
    Runtime runtime;
    explicit Program(const std::string& identifier) {
      protector = make_key_protector(identifier);
      store = std::make_unique<SettingsStore>([identifier] { return xdg_config_dir(identifier); },
                                              runtime);
      app.platform().key_protector = protector.get();
      app.platform().settings_store = store.get();
    }
  };
  void as_user(const std::string& user) {
    env.set("HOME", (temp.path() / user).string());
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("XDG_DATA_HOME", (temp.path() / user / "data").string());
  }
  fs::path settings_file(const std::string& user) const {
    return temp.path() / user / ".config" / id / "settings.json";
  }
};

TEST_F(SettingsOnDisk, TheFileNeverHoldsTheKeyInClear) {
  as_user("one");
  {
    Program first(id);
    SettingsSave s;
    s.api_key = kKey;
    s.database_id = "db1";
    ASSERT_TRUE(save_settings_to_store(first.app, s));
  }
  const std::string text = testing::slurp(settings_file("one"));
  EXPECT_EQ(text.find(kKey), std::string::npos);
  EXPECT_EQ(text.find(base64_encode(kKey)), std::string::npos);
  EXPECT_EQ(text.find(kKey.substr(4, 10)), std::string::npos);

  Program second_run(id);
  load_settings_from_store(second_run.app);
  EXPECT_EQ(second_run.state.notion_api_key.get(), kKey);
  for (const auto& l : lines) EXPECT_EQ(l.text.find(kKey), std::string::npos) << l.text;

  // Another user with this file gets no key: neither the key nor the sealed
  // text taken for it.
  as_user("two");
  fs::create_directories(settings_file("two").parent_path());
  fs::copy_file(settings_file("one"), settings_file("two"));
  lines.clear();
  Program other_user(id);
  load_settings_from_store(other_user.app);
  EXPECT_EQ(other_user.state.notion_api_key.get(), "");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Line& l) {
    return l.stream == Stream::err &&
           l.text.find("The stored API key cannot be opened") != std::string::npos &&
           l.text.find("there is no master key file") != std::string::npos;
  }));
  EXPECT_FALSE(fs::exists(temp.path() / "two" / "data" / id / "master.key"));
}

TEST_F(SettingsOnDisk, TheNextStartClearsWhatAnInterruptedKeyFileLeft) {
  as_user("one");
  const fs::path dir = temp.path() / "one" / "data" / id;
  SettingsSave s;
  s.api_key = kKey;
  s.database_id = "db1";
  {
    Program first(id);
    ASSERT_TRUE(save_settings_to_store(first.app, s));
  }
  ASSERT_TRUE(fs::exists(dir / "master.key"));
  const std::string stale = ".master.key.0123456789abcdef.tmp";
  testing::spit(dir / stale, std::string(32, 'x'));
  // Not temporaries of the key file: other names, other digits, a folder.
  const std::set<std::string> foreign = {".master.key.tmp",
                                         ".master.key.0123456789ABCDEF.tmp",
                                         ".master.key.0123456789abcde.tmp",
                                         ".master.key.old.0123456789abcdef.tmp",
                                         "master.key.0123456789abcdef.tmp",
                                         ".settings.json.0123456789abcdef.tmp"};
  for (const auto& name : foreign) testing::spit(dir / name, "theirs");
  fs::create_directory(dir / ".master.key.fedcba9876543210.tmp");

  Program next_run(id);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  std::set<std::string> expected = foreign;
  expected.insert({"master.key", ".master.key.fedcba9876543210.tmp"});
  EXPECT_EQ(left, expected);
  load_settings_from_store(next_run.app);
  EXPECT_EQ(next_run.state.notion_api_key.get(), kKey);
}

TEST_F(SettingsOnDisk, AKeyWrittenInClearStillLoads) {
  as_user("one");
  testing::spit(settings_file("one"),
                R"({"notion_api_key": "ntn_plain", "notion_database_id": "db1"})");
  Program program(id);
  load_settings_from_store(program.app);
  EXPECT_EQ(program.state.notion_api_key.get(), "ntn_plain");
  EXPECT_EQ(program.state.notion_database_id.get(), "db1");
  // Base64 that does not open is taken as it stands too.
  testing::spit(settings_file("one"), R"({"notion_api_key": "c2VjcmV0X2tleQ=="})");
  Program again(id);
  load_settings_from_store(again.app);
  EXPECT_EQ(again.state.notion_api_key.get(), "c2VjcmV0X2tleQ==");
}

}  // namespace
}  // namespace tallyjot
