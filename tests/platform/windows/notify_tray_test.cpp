#include "platform/windows/notify_tray.hpp"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/app.hpp"
#include "desktop/tray_icon.hpp"
#include "desktop/tray_menu.hpp"
#include "platform/windows/win_text.hpp"
#include "support/log_capture.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

TEST(NotifyTray, DecodesTheProgramsIcon) {
  NotifyTrayHost host;
  auto image = host.decode_png(tray_icon_png());
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 518);
  EXPECT_EQ(image->height, 518);
  ASSERT_EQ(image->pixels.size(), 518u * 518u * 4u);
  // A corner outside the rounded tile is clear; the middle of the tile is not.
  EXPECT_EQ(image->pixels[3], 0);
  std::size_t middle = (259u * 518u + 120u) * 4u;
  EXPECT_EQ(image->pixels[middle + 3], 255);

  std::vector<std::uint8_t> damaged(tray_icon_png().begin(), tray_icon_png().begin() + 100);
  EXPECT_FALSE(host.decode_png(damaged).ok());
  EXPECT_FALSE(host.decode_png({}).ok());
}

TEST(NotifyTray, IconIsScaledByAveragingVisiblePixels) {
  // Left half opaque red, right half clear: the clear half adds no colour.
  RgbaImage image{4, 2, {}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      bool red = x < 2;
      image.pixels.insert(image.pixels.end(),
                          {std::uint8_t(red ? 255 : 0), 0, std::uint8_t(red ? 0 : 255),
                           std::uint8_t(red ? 255 : 0)});
    }
  }
  RgbaImage one = scale_image(image, 1);
  EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{255, 0, 0, 128}));
  RgbaImage two = scale_image(image, 2);
  EXPECT_EQ(two.pixels,
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0}));
}

// The user's view: a click on the icon opens the menu; its labels; a choice.
// Runs on wine's desktop, which holds the notification area.
struct TrayOnTheDesktop : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  NotifyTrayHost host;

  void SetUp() override {
    app.platform().tray_host = &host;
    // The desktop comes up with this program; its notification area a moment later.
    for (int i = 0; i < 3000 && notification_area() == nullptr; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(notification_area(), nullptr) << "no notification area on wine's desktop";
  }
  // The tray goes before its host.
  void TearDown() override { app.platform().tray.set(nullptr); }

  // Without the desktop's task bar, wine keeps it in a message-only window.
  static HWND notification_area() {
    HWND shown = FindWindowW(L"Shell_TrayWnd", nullptr);
    return shown != nullptr ? shown
                            : FindWindowExW(HWND_MESSAGE, nullptr, L"Shell_TrayWnd", nullptr);
  }
  static HWND tray_window() {
    return FindWindowExW(HWND_MESSAGE, nullptr, L"tallyjot.message", nullptr);
  }

  // Clicks the icon and waits for the pop-up menu.
  static HWND open_menu(UINT click) {
    PostMessageW(tray_window(), kTrayCallbackMessage, 0, MAKELPARAM(click, 1));
    for (int i = 0; i < 1000; ++i) {
      if (HWND menu = FindWindowW(L"#32768", nullptr); menu != nullptr && IsWindowVisible(menu))
        return menu;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }

  static std::vector<std::string> labels(HWND menu_window) {
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menu_window, 0x01E1, 0, 0));  // MN_GETHMENU
    std::vector<std::string> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t text[128] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
      out.push_back(narrow(text));
    }
    return out;
  }

  // Picks the item at a position with the keyboard, as a user would.
  static void choose(HWND menu_window, int position) {
    for (int i = 0; i <= position; ++i) PostMessageW(menu_window, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu_window, WM_KEYDOWN, VK_RETURN, 0);
  }
};

TEST_F(TrayOnTheDesktop, MenuOpensOnEitherClickFollowsTheLanguageAndActs) {
  state.language.set("de");
  create_tray(app);
  ASSERT_NE(app.platform().tray.get(), nullptr);
  ASSERT_NE(tray_window(), nullptr);

  HWND menu = open_menu(WM_CONTEXTMENU);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labels(menu),
            (std::vector<std::string>{"tallyjot öffnen", "Einstellungen", "Beenden"}));
  choose(menu, 2);  // "Beenden"
  for (int i = 0; i < 1000 && !shell.exit_code(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(shell.exit_code(), 0);

  state.language.set("en");
  ASSERT_TRUE(rebuild_tray_menu(app).ok());
  menu = open_menu(NIN_SELECT);  // a left click
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labels(menu), (std::vector<std::string>{"Open tallyjot", "Settings", "Quit"}));
  choose(menu, 1);  // "Settings": the settings window is built
  for (int i = 0; i < 1000 && !shell.get_window("main"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(shell.get_window("main"), nullptr);
}

}  // namespace
}  // namespace tallyjot
