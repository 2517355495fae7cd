#include "platform/windows/dpapi_key_protector.hpp"

// windows.h first: wincrypt.h builds on it.
#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/app.hpp"
#include "core/text/base64.hpp"
#include "platform/windows/win_text.hpp"
#include "settings/persistence.hpp"
#include "settings/store.hpp"
#include "settings/stored_key.hpp"
#include "win_fixture.hpp"

namespace tallyjot {
namespace {

const std::string kKey = "secret_0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sealed with other key material than this user's own, as another user's
// blob is. Wine keeps one key for every user and for the machine scope, so
// extra entropy stands in for the other user.
std::string sealed_for_someone_else(const std::string& plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB entropy{5, reinterpret_cast<BYTE*>(const_cast<char*>("other"))};
  DATA_BLOB out{};
  EXPECT_TRUE(
      CryptProtectData(&in, L"", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return sealed;
}

TEST(DpapiKeyProtector, RoundTripAndForeignBlobs) {
  DpapiKeyProtector protector;
  auto sealed = protector.protect(kKey);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(sealed->find(kKey), std::string::npos);
  EXPECT_NE(*protector.protect(kKey), *sealed);  // salted afresh each time
  auto opened = protector.unprotect(*sealed);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(*opened, kKey);

  auto foreign = protector.unprotect(sealed_for_someone_else(kKey));
  EXPECT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), system_error_text(ERROR_INVALID_DATA));

  std::string damaged = *sealed;
  damaged[damaged.size() / 2] ^= 1;
  EXPECT_FALSE(protector.unprotect(damaged).ok());
  EXPECT_FALSE(protector.unprotect("not a blob").ok());
}

struct StoredKeyFiles : ::testing::Test {
  testing::TempFolder temp;
  std::filesystem::path config = temp.path() / "dev.tallyjot.app";
  DpapiKeyProtector protector;

  struct Run {
    AppState state;
    testing::TestShell shell;
    Runtime runtime;
    App app{state, shell, runtime};
    std::unique_ptr<SettingsStore> store;
  };
  std::unique_ptr<Run> start() {
    auto run = std::make_unique<Run>();
    run->store = std::make_unique<SettingsStore>(
        [this]() -> Result<std::filesystem::path> { return config; }, run->runtime);
    run->app.platform().settings_store = run->store.get();
    run->app.platform().key_protector = &protector;
    return run;
  }
  std::string stored_key() {
    return Json::parse(slurp(config / kSettingsFile)).at("notion_api_key");
  }
  void write_key(const std::string& value) {
    std::filesystem::create_directories(config);
    std::ofstream(config / kSettingsFile, std::ios::binary)
        << Json{{"notion_api_key", value}}.dump();
  }
};

TEST_F(StoredKeyFiles, TheFileHoldsTheSealedKeyInBase64) {
  {
    auto run = start();
    SettingsSave save;
    save.api_key = kKey;
    save.database_id = "db1";
    ASSERT_TRUE(save_settings_to_store(run->app, save).ok());
  }
  std::string text = slurp(config / kSettingsFile);
  EXPECT_EQ(text.find(kKey), std::string::npos);
  const std::string stored = stored_key();
  ASSERT_EQ(stored.rfind(kSealedKeyMarker, 0), 0u) << stored;
  const std::string body = stored.substr(kSealedKeyMarker.size());
  auto sealed = base64_decode(body);
  ASSERT_TRUE(sealed.has_value()) << stored;
  EXPECT_EQ(base64_encode(*sealed), body);
  EXPECT_EQ(*protector.unprotect(*sealed), kKey);

  auto run = start();
  load_settings_from_store(run->app);
  EXPECT_EQ(run->state.notion_api_key.get(), kKey);
}

TEST_F(StoredKeyFiles, ClearAndEmptyKeysLoadAsTheyStand) {
  for (const std::string& value : {kKey, std::string()}) {
    write_key(value);
    auto run = start();
    load_settings_from_store(run->app);
    EXPECT_EQ(run->state.notion_api_key.get(), value);
  }
}

}  // namespace
}  // namespace tallyjot
