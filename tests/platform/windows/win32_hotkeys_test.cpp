#include "platform/windows/win32_hotkeys.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tallyjot {
namespace {

// Keys pressed through the system's input queue, as a keyboard would.
void type(std::initializer_list<WORD> down, std::initializer_list<WORD> up) {
  std::vector<INPUT> inputs;
  for (WORD vk : down) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    inputs.push_back(in);
  }
  for (WORD vk : up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
            inputs.size());
}

struct HotkeysTest : ::testing::Test {
  Win32Hotkeys hotkeys;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<Hotkey, HotkeyState>> events;

  const Hotkey ctrl_shift_m{false, true, false, true, "KeyM"};
  // Pressed last in a test: once it arrives, every earlier press has too.
  const Hotkey marker{true, true, false, false, "F9"};

  void SetUp() override {
    ASSERT_TRUE(hotkeys
                    .install([this](const Hotkey& h, HotkeyState s) {
                      std::lock_guard lock(mutex);
                      events.emplace_back(h, s);
                      changed.notify_all();
                    })
                    .ok());
  }
  void TearDown() override { hotkeys.unregister_all(); }

  // Presses the marker and returns every event up to and including it.
  std::vector<std::pair<Hotkey, HotkeyState>> events_until_marker() {
    type({VK_CONTROL, VK_MENU, VK_F9}, {VK_F9, VK_MENU, VK_CONTROL});
    std::unique_lock lock(mutex);
    bool seen = changed.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return !events.empty() && events.back().first == marker; });
    EXPECT_TRUE(seen) << "the marker hotkey never arrived";
    return std::exchange(events, {});
  }
};

// Releases are never reported. (The system leaves out auto-repeat too; wine
// does not, so a held key is not tested here.)
TEST_F(HotkeysTest, EachPressOnceAndNothingElse) {
  ASSERT_TRUE(hotkeys.register_hotkey(ctrl_shift_m).ok());
  ASSERT_TRUE(hotkeys.register_hotkey(marker).ok());
  type({VK_CONTROL, VK_SHIFT, 'M'}, {'M', VK_SHIFT, VK_CONTROL});
  type({VK_CONTROL, VK_SHIFT, 'M'}, {'M', VK_SHIFT, VK_CONTROL});
  // A modifier missing or one more: no match.
  type({VK_CONTROL, 'M'}, {'M', VK_CONTROL});
  type({VK_CONTROL, VK_SHIFT, VK_MENU, 'M'}, {'M', VK_MENU, VK_SHIFT, VK_CONTROL});
  auto seen = events_until_marker();
  std::vector<std::string> keys;
  for (auto& [hotkey, state] : seen) {
    EXPECT_EQ(state, HotkeyState::pressed);
    keys.push_back(hotkey_text(hotkey, kMetaName));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Control+Shift+KeyM", "Control+Shift+KeyM",
                                            "Control+Alt+F9"}));
}

TEST_F(HotkeysTest, MetaIsTheWindowsKey) {
  const Hotkey win_a{false, false, true, false, "KeyA"};
  ASSERT_TRUE(hotkeys.register_hotkey(win_a).ok());
  ASSERT_TRUE(hotkeys.register_hotkey(marker).ok());
  type({VK_CONTROL, 'A'}, {'A', VK_CONTROL});
  type({VK_LWIN, 'A'}, {'A', VK_LWIN});
  auto seen = events_until_marker();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(hotkey_text(seen[0].first, kMetaName), "Win+KeyA");
}

TEST_F(HotkeysTest, AKeyHeldByAnotherProgramIsReportedAsSuch) {
  // Another program's window holds Control+Alt+K.
  HWND other =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(RegisterHotKey(other, 7, MOD_CONTROL | MOD_ALT, 'K'));
  const Hotkey ctrl_alt_k{true, true, false, false, "KeyK"};
  auto refused = hotkeys.register_hotkey(ctrl_alt_k);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Control+Alt+KeyK is already held by another program");

  UnregisterHotKey(other, 7);
  EXPECT_TRUE(hotkeys.register_hotkey(ctrl_alt_k).ok());
  // Ours now: the other program is refused in turn.
  EXPECT_FALSE(RegisterHotKey(other, 7, MOD_CONTROL | MOD_ALT, 'K'));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
  DestroyWindow(other);
}

TEST_F(HotkeysTest, UnregisterAllReleasesEveryHotkey) {
  ASSERT_TRUE(hotkeys.register_hotkey(ctrl_shift_m).ok());
  ASSERT_TRUE(hotkeys.unregister_all().ok());
  ASSERT_TRUE(hotkeys.register_hotkey(marker).ok());
  type({VK_CONTROL, VK_SHIFT, 'M'}, {'M', VK_SHIFT, VK_CONTROL});
  auto seen = events_until_marker();
  ASSERT_EQ(seen.size(), 1u);

  HWND other =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  EXPECT_TRUE(RegisterHotKey(other, 1, MOD_CONTROL | MOD_SHIFT, 'M'));
  DestroyWindow(other);
}

TEST(VirtualKeys, EveryKeyNameOfTheShortcutTable) {
  struct Case {
    const char* code;
    std::optional<unsigned> vk;
  };
  const std::vector<Case> cases = {
      {"KeyA", 'A'},           {"KeyZ", 'Z'},          {"Digit0", '0'},
      {"Digit9", '9'},         {"F1", VK_F1},          {"F12", VK_F12},
      {"Space", VK_SPACE},     {"F13", std::nullopt},  {"F0", std::nullopt},
      {"F01", std::nullopt},   {"Keya", std::nullopt}, {"Enter", std::nullopt},
      {"KeyAB", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(virtual_key_of(c.code), c.vk) << c.code;
}

}  // namespace
}  // namespace tallyjot
