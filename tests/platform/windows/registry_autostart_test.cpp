#include "platform/windows/registry_autostart.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/app.hpp"
#include "platform/windows/win_text.hpp"
#include "support/log_capture.hpp"
#include "win_fixture.hpp"

namespace tallyjot {
namespace {

using testing::bytes;
using testing::call_command;
using testing::read_value;
using testing::RegValue;
using testing::sz_bytes;
using testing::write_value;

constexpr const wchar_t* kName = L"tallyjot";
const RegValue kApproved{REG_BINARY, bytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})};
// What the shell writes when the user turns the entry off: 0x03 and a time.
const RegValue kTurnedOff{REG_BINARY,
                          bytes({3, 0, 0, 0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0x01})};

struct RegistryAutostartTest : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  RegistryAutostart autostart{"tallyjot", running_executable()};
  testing::LogCapture log;

  void SetUp() override {
    app.platform().autostart = &autostart;
    testing::create_key(kRunKey);
    testing::delete_value(kRunKey, kName);
    testing::create_key(kStartupApprovedKey);
    testing::delete_value(kStartupApprovedKey, kName);
  }

  RegValue run_value_of_this_program() const {
    return {REG_SZ, sz_bytes(widen(running_executable() + " "))};
  }

  testing::CallAnswer command(const std::string& name) { return call_command(app, shell, name); }
};

TEST_F(RegistryAutostartTest, FirstToggleWritesBothValuesByteForByte) {
  auto before = command("is_autostart_enabled");
  ASSERT_TRUE(before.ok);
  EXPECT_EQ(before.value, false);

  auto toggled = command("toggle_autostart");
  ASSERT_TRUE(toggled.ok) << toggled.value;
  EXPECT_EQ(toggled.value, true);
  EXPECT_EQ(read_value(kRunKey, kName), run_value_of_this_program());
  EXPECT_EQ(read_value(kStartupApprovedKey, kName), kApproved);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"Autostart status: false", "Toggle autostart requested",
                                      "Current autostart state: false", "Enabling autostart...",
                                      "✅ Autostart successfully toggled to: true",
                                      "✅ Autostart change verified: true"}));

  // The path is the program's own, as the system reports it, unquoted.
  std::string path = running_executable();
  EXPECT_GT(path.size(), 4u);
  EXPECT_EQ(path.substr(path.size() - 4), ".exe");
  EXPECT_EQ(path.substr(1, 2), ":\\");
}

TEST_F(RegistryAutostartTest, DisableDeletesOnlyTheRunValueAndEnableOverwritesTheApproval) {
  ASSERT_TRUE(command("enable_autostart").ok);
  write_value(kStartupApprovedKey, kName, kTurnedOff);

  auto disabled = command("disable_autostart");
  ASSERT_TRUE(disabled.ok) << disabled.value;
  EXPECT_EQ(disabled.value, nullptr);
  EXPECT_EQ(read_value(kRunKey, kName), std::nullopt);
  EXPECT_EQ(read_value(kStartupApprovedKey, kName), kTurnedOff);
  EXPECT_EQ(command("is_autostart_enabled").value, false);

  ASSERT_TRUE(command("enable_autostart").ok);
  EXPECT_EQ(read_value(kRunKey, kName), run_value_of_this_program());
  EXPECT_EQ(read_value(kStartupApprovedKey, kName), kApproved);
}

TEST_F(RegistryAutostartTest, EntryTurnedOffInTheShellIsOffAndToggleTurnsItOn) {
  write_value(kRunKey, kName, run_value_of_this_program());
  write_value(kStartupApprovedKey, kName, kTurnedOff);
  EXPECT_EQ(command("is_autostart_enabled").value, false);

  auto toggled = command("toggle_autostart");
  ASSERT_TRUE(toggled.ok) << toggled.value;
  EXPECT_EQ(toggled.value, true);
  EXPECT_EQ(read_value(kRunKey, kName), run_value_of_this_program());
  EXPECT_EQ(read_value(kStartupApprovedKey, kName), kApproved);

  // And back off: only the Run value goes.
  toggled = command("toggle_autostart");
  ASSERT_TRUE(toggled.ok) << toggled.value;
  EXPECT_EQ(toggled.value, false);
  EXPECT_EQ(read_value(kRunKey, kName), std::nullopt);
  EXPECT_EQ(read_value(kStartupApprovedKey, kName), kApproved);
}

TEST_F(RegistryAutostartTest, EveryQueryCase) {
  struct Case {
    const char* what;
    std::optional<RegValue> run;
    bool approval_key;
    std::optional<RegValue> approval;
    bool enabled;
  };
  const RegValue path = run_value_of_this_program();
  const std::vector<Case> cases = {
      {"no Run value", std::nullopt, true, kApproved, false},
      {"Run value not text", RegValue{REG_DWORD, bytes({1, 0, 0, 0})}, true, std::nullopt, false},
      {"Run value as expandable text", RegValue{REG_EXPAND_SZ, path.bytes}, true, std::nullopt,
       true},
      {"no approval key", path, false, std::nullopt, true},
      {"no approval value", path, true, std::nullopt, true},
      {"approved by enable", path, true, kApproved, true},
      {"turned off in the shell", path, true, kTurnedOff, false},
      {"approval shorter than 8 bytes", path, true,
       RegValue{REG_BINARY, bytes({3, 0, 0, 9, 9, 9, 9})}, true},
      {"exactly 8 zero bytes", path, true, RegValue{REG_BINARY, bytes({0, 0, 0, 0, 0, 0, 0, 0})},
       true},
      {"exactly 8 bytes, last one set", path, true,
       RegValue{REG_BINARY, bytes({0, 0, 0, 0, 0, 0, 0, 1})}, false},
      {"first bytes set, last 8 zero", path, true,
       RegValue{REG_BINARY, bytes({3, 3, 0, 0, 0, 0, 0, 0, 0, 0})}, true},
      {"approval of another type", path, true, RegValue{REG_DWORD, bytes({3, 0, 0, 0})}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::delete_value(kRunKey, kName);
    if (c.run) write_value(kRunKey, kName, *c.run);
    testing::delete_key(kStartupApprovedKey);
    if (c.approval_key) testing::create_key(kStartupApprovedKey);
    if (c.approval) write_value(kStartupApprovedKey, kName, *c.approval);
    auto enabled = autostart.is_enabled();
    ASSERT_TRUE(enabled.ok()) << enabled.error();
    EXPECT_EQ(*enabled, c.enabled);
  }
}

TEST_F(RegistryAutostartTest, WithoutTheApprovalKeyEnableWritesTheRunValueOnly) {
  testing::delete_key(kStartupApprovedKey);
  ASSERT_TRUE(command("enable_autostart").ok);
  EXPECT_EQ(read_value(kRunKey, kName), run_value_of_this_program());
  HKEY h = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, kStartupApprovedKey, 0, KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(command("is_autostart_enabled").value, true);
}

TEST_F(RegistryAutostartTest, LaunchArgumentsFollowThePathSeparatedBySingleBlanks) {
  RegistryAutostart with_arguments("tallyjot", "C:\\Program Files\\tallyjot\\tallyjot.exe",
                                   {"--minimized", "x"});
  ASSERT_TRUE(with_arguments.enable().ok());
  EXPECT_EQ(
      read_value(kRunKey, kName),
      (RegValue{REG_SZ, sz_bytes(L"C:\\Program Files\\tallyjot\\tallyjot.exe --minimized x")}));
}

TEST_F(RegistryAutostartTest, RegistryFailuresCarryTheSystemsText) {
  const std::string not_found = system_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_NE(not_found, "error 2");

  auto disabled = command("disable_autostart");
  EXPECT_FALSE(disabled.ok);
  EXPECT_EQ(disabled.value, "Failed to disable autostart: " + not_found);

  // A query needs the Run key itself.
  testing::delete_key(kRunKey);
  log.clear();
  auto query = command("is_autostart_enabled");
  EXPECT_FALSE(query.ok);
  EXPECT_EQ(query.value, "Failed to check autostart status: " + not_found);
  auto toggled = command("toggle_autostart");
  EXPECT_EQ(toggled.value, "Failed to check autostart status: " + not_found);
  EXPECT_EQ(log.lines(Stream::err),
            (std::vector<std::string>{"Failed to check autostart status: " + not_found}));

  // Enable makes the key again.
  ASSERT_TRUE(command("enable_autostart").ok);
  EXPECT_EQ(command("is_autostart_enabled").value, true);
}

// What the system's own registry tool shows after enable.
TEST_F(RegistryAutostartTest, RegQueryShowsTheValues) {
  ASSERT_TRUE(command("enable_autostart").ok);
  auto run_reg = [](const std::string& key) {
    std::string out;
    FILE* pipe = _popen(("reg query \"HKCU\\" + key + "\" /v tallyjot 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    _pclose(pipe);
    return out;
  };
  std::string run = run_reg(narrow(kRunKey));
  // The pipe is read as text: the tool's line ends come as "\n".
  EXPECT_NE(run.find("tallyjot    REG_SZ    " + running_executable() + " \n"), std::string::npos)
      << run;
  std::string approved = run_reg(narrow(kStartupApprovedKey));
  EXPECT_NE(approved.find("tallyjot    REG_BINARY    020000000000000000000000"), std::string::npos)
      << approved;
}

}  // namespace
}  // namespace tallyjot
