#include "platform/windows/known_folders.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tallyjot {
namespace {

TEST(KnownFolders, ConfigFolderIsTheRoamingFolderWithTheIdentifier) {
  auto dir = roaming_config_dir("dev.tallyjot.app");
  ASSERT_TRUE(dir.ok()) << dir.error();
  // The same folder as the profile's APPDATA, under the user's own profile.
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  ASSERT_NE(appdata, nullptr);
  EXPECT_EQ(*dir, std::filesystem::path(appdata) / L"dev.tallyjot.app");
  wchar_t user[256];
  DWORD size = 256;
  ASSERT_TRUE(GetUserNameW(user, &size));
  EXPECT_EQ(dir->parent_path().wstring(),
            std::wstring(L"C:\\users\\") + user + L"\\AppData\\Roaming");

  EXPECT_FALSE(roaming_config_dir("").ok());
}

}  // namespace
}  // namespace tallyjot
