// The Windows program's resources, and the settings commands end to end on
// the real roaming folder, DPAPI and the user's languages.

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/app.hpp"
#include "core/text/base64.hpp"
#include "platform/windows/dpapi_key_protector.hpp"
#include "platform/windows/known_folders.hpp"
#include "platform/windows/registry_autostart.hpp"
#include "platform/windows/ui_languages.hpp"
#include "platform/windows/win_text.hpp"
#include "settings/store.hpp"
#include "settings/stored_key.hpp"
#include "win_fixture.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "dev.tallyjot.app";
const std::string kKey = "secret_windowsKey0123456789";

std::string own_path() {
  return running_executable();
}

std::string version_string(const std::vector<char>& record, const wchar_t* name) {
  void* value = nullptr;
  UINT size = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(record.data(), path.c_str(), &value, &size) || size == 0) return {};
  return narrow(static_cast<const wchar_t*>(value));
}

TEST(WindowsProgram, VersionRecord) {
  std::wstring path = widen(own_path());
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> record(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, record.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000002u);  // 0.2
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000002u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(version_string(record, L"ProductName"), "tallyjot");
  EXPECT_EQ(version_string(record, L"FileDescription"), "tallyjot");
  EXPECT_EQ(version_string(record, L"FileVersion"), "0.2.0");
  EXPECT_EQ(version_string(record, L"ProductVersion"), "0.2.0");
  EXPECT_EQ(version_string(record, L"Comments"), "Add pages to a Notion database from the tray");
  EXPECT_EQ(version_string(record, L"CompanyName"), "the tallyjot authors");
}

#pragma pack(push, 2)
struct IconDirEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
struct IconDir {
  WORD reserved, type, count;
  IconDirEntry entries[1];
};
#pragma pack(pop)

TEST(WindowsProgram, IconAndWindowedType) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC group = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  auto* dir = static_cast<const IconDir*>(LockResource(LoadResource(self, group)));
  ASSERT_EQ(dir->count, 4);
  std::vector<int> sizes;
  for (int i = 0; i < dir->count; ++i) {
    sizes.push_back(dir->entries[i].width == 0 ? 256 : dir->entries[i].width);
    EXPECT_EQ(dir->entries[i].bits, 32);
  }
  EXPECT_EQ(sizes, (std::vector<int>{256, 48, 32, 16}));
  for (int size : {16, 32, 48, 256}) {
    HICON icon =
        static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    EXPECT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }

  // A windowed program: the system opens no console for it.
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(self);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(self) +
                                                       dos->e_lfanew);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(GetConsoleWindow(), nullptr);
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One start of the program with the Windows services.
struct ProgramRun {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  SettingsStore store{[] { return roaming_config_dir(kIdentifier); }, runtime};
  DpapiKeyProtector protector;
  UiLanguages languages;
  RegistryAutostart autostart{"tallyjot", running_executable()};

  ProgramRun() {
    app.platform().settings_store = &store;
    app.platform().key_protector = &protector;
    app.platform().locale = &languages;
    app.platform().autostart = &autostart;
  }
  testing::CallAnswer call(const std::string& name, Json args = Json::object()) {
    return testing::call_command(app, shell, name, std::move(args));
  }
};

struct SettingsCommands : ::testing::Test {
  fs::path folder = *roaming_config_dir(kIdentifier);
  void SetUp() override { fs::remove_all(folder); }
  void TearDown() override { fs::remove_all(folder); }
};

TEST_F(SettingsCommands, SavedInTheRoamingFolderAndLoadedAtTheNextStart) {
  {
    ProgramRun run;
    auto saved = run.call("save_settings_to_store", {{"apiKey", kKey},
                                                     {"databaseId", "db-1"},
                                                     {"databaseTitle", "Aufgaben – Büro"},
                                                     {"shortcut", "Alt+K"},
                                                     {"promptMode", "minimal"},
                                                     {"selectedProperties", {"Name", "Due"}}});
    ASSERT_TRUE(saved.ok) << saved.value;
  }
  {
    // The next start loads them, and a language change saves every setting.
    ProgramRun run;
    ASSERT_TRUE(run.call("load_settings_from_store").ok);
    auto language = run.call("save_language_setting", {{"language", "de"}});
    ASSERT_TRUE(language.ok) << language.value;
  }

  // The files the user finds in %APPDATA%.
  EXPECT_FALSE(fs::exists(folder / "test_write.tmp"));
  EXPECT_FALSE(fs::exists(folder / "settings_fallback.json"));
  std::string text = slurp(folder / "settings.json");
  EXPECT_EQ(text.find(kKey), std::string::npos);
  Json stored = Json::parse(text);
  EXPECT_EQ(stored["notion_database_title"], "Aufgaben – Büro");
  EXPECT_EQ(stored["language"], "de");
  const std::string stored_key = stored["notion_api_key"].get<std::string>();
  ASSERT_EQ(stored_key.rfind(kSealedKeyMarker, 0), 0u) << stored_key;
  auto sealed = base64_decode(stored_key.substr(kSealedKeyMarker.size()));
  ASSERT_TRUE(sealed.has_value());
  DpapiKeyProtector protector;
  EXPECT_EQ(*protector.unprotect(*sealed), kKey);

  ProgramRun next;
  ASSERT_TRUE(next.call("load_settings_from_store").ok);
  auto snapshot = next.call("load_settings");
  ASSERT_TRUE(snapshot.ok) << snapshot.value;
  EXPECT_EQ(snapshot.value["notion_api_key"], kKey);
  EXPECT_EQ(snapshot.value["selected_properties"], Json({"Name", "Due"}));
  EXPECT_EQ(snapshot.value["setup_completed"], true);
  EXPECT_EQ(next.call("is_setup_completed").value, true);
  EXPECT_EQ(next.call("get_current_language").value, "de");
  // The program runs in wine's default interface language.
  EXPECT_EQ(next.call("get_system_locale").value, "en");
}

TEST_F(SettingsCommands, StartAtLoginRoundTrip) {
  ProgramRun run;
  testing::delete_value(kRunKey, L"tallyjot");
  EXPECT_EQ(run.call("toggle_autostart").value, true);
  auto run_value = testing::read_value(kRunKey, L"tallyjot");
  ASSERT_TRUE(run_value.has_value());
  EXPECT_EQ(run_value->bytes, testing::sz_bytes(widen(running_executable() + " ")));
  EXPECT_EQ(run.call("is_autostart_enabled").value, true);
  EXPECT_EQ(run.call("toggle_autostart").value, false);
  EXPECT_FALSE(testing::read_value(kRunKey, L"tallyjot").has_value());
}

}  // namespace
}  // namespace tallyjot
