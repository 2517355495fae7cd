// Runs on a private session bus with an unlocked keyring (with_keyring.sh).
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "platform/linux/secret_key_protector.hpp"
#include "settings/settings_fixture.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;
using testing::Line;

const std::string kKey = "ntn_4242424242abcdefABCDEF";

struct SecretService : ::testing::Test {
  testing::TempDir temp;
  std::vector<Line> lines;
  LogSink previous;
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run me through with_keyring.sh";
    previous = set_log_sink([this](Stream s, std::string_view l) {
      lines.push_back({s, std::string(l)});
    });
  }
  void TearDown() override { set_log_sink(previous); }
  fs::path key_file() const { return temp.path() / "app" / "master.key"; }
  void write_key_file(const std::string& key) const {
    fs::create_directories(key_file().parent_path());
    testing::spit(key_file(), key);
    fs::permissions(key_file(), fs::perms::owner_read | fs::perms::owner_write);
  }
};

TEST_F(SecretService, KeepsTheMasterKeyAndNoFile) {
  SecretKeyProtector first("com.tallyjot.test.one", key_file());
  auto sealed = first.protect(kKey);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(first.master_key_source(), "secret-service");
  EXPECT_FALSE(fs::exists(key_file()));
  EXPECT_TRUE(lines.empty());

  // A later run finds the same key in the service.
  SecretKeyProtector next_run("com.tallyjot.test.one", key_file());
  EXPECT_EQ(next_run.unprotect(*sealed).value(), kKey);
  // Another user's master key (another item) cannot open it.
  SecretKeyProtector other("com.tallyjot.test.two", temp.path() / "other" / "master.key");
  EXPECT_FALSE(other.unprotect(*sealed).ok());
}

TEST_F(SecretService, TakesOverAKeyFileAndOpensWhatThatKeySealed) {
  const std::string file_key(32, 'f');
  write_key_file(file_key);
  const std::string sealed_away = *seal_with(file_key, kKey);

  SecretKeyProtector protector("com.tallyjot.test.adopt", key_file());
  EXPECT_EQ(protector.unprotect(sealed_away).value(), kKey);
  EXPECT_EQ(protector.master_key_source(), "secret-service");
  EXPECT_FALSE(fs::exists(key_file()));
  SecretKeyProtector next_run("com.tallyjot.test.adopt", key_file());
  EXPECT_EQ(next_run.unprotect(sealed_away).value(), kKey);
}

TEST_F(SecretService, OpensWhatWasSealedWhileItWasAway) {
  SecretKeyProtector before("com.tallyjot.test.away", key_file());
  auto sealed_with_service = before.protect(kKey);
  ASSERT_TRUE(sealed_with_service.ok());
  const std::string file_key(32, 'a');
  write_key_file(file_key);
  const std::string sealed_away = *seal_with(file_key, "ntn_other");

  SecretKeyProtector after("com.tallyjot.test.away", key_file());
  EXPECT_EQ(after.unprotect(*sealed_with_service).value(), kKey);
  EXPECT_EQ(after.unprotect(sealed_away).value(), "ntn_other");
}

}  // namespace
}  // namespace tallyjot
