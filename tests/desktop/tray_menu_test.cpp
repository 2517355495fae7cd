#include "desktop/tray_menu.hpp"

#include <gtest/gtest.h>

#include "core/locale.hpp"
#include "core/log.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/tray_icon.hpp"
#include "support/fakes.hpp"
#include "support/log_capture.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

TEST(TrayTranslations, OnlyExactDeIsGerman) {
  EXPECT_EQ(tray_translations("de"),
            (std::array<std::string, 3>{"tallyjot öffnen", "Einstellungen", "Beenden"}));
  for (const char* code : {"en", "DE", "de-AT", "fr", ""}) {
    EXPECT_EQ(tray_translations(code),
              (std::array<std::string, 3>{"Open tallyjot", "Settings", "Quit"}))
        << code;
  }
}

struct Rebuild : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  testing::FixedLocale locale;
  std::vector<std::pair<Stream, std::string>> lines;
  LogSink previous;

  void SetUp() override {
    app.platform().locale = &locale;
    previous = set_log_sink([this](Stream s, std::string_view l) { lines.emplace_back(s, l); });
  }
  void TearDown() override { set_log_sink(previous); }
};

TEST_F(Rebuild, WithoutATrayFails) {
  app.platform().tray.set(nullptr);
  auto s = rebuild_tray_menu(app);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Tray icon not found in static ref for update.");
  EXPECT_EQ(lines.back(), (std::pair<Stream, std::string>{
                              Stream::err, "Tray icon not found in static ref for update."}));
}

TEST_F(Rebuild, FollowsTheStoredLanguageThenTheSystem) {
  auto tray = std::make_shared<testing::FakeTray>();
  app.platform().tray.set(tray);
  state.language.set("de");
  ASSERT_TRUE(rebuild_tray_menu(app).ok());
  ASSERT_EQ(tray->menu.size(), 3u);
  EXPECT_EQ(tray->menu[0].id, "open_prompt");
  EXPECT_EQ(tray->menu[0].label, "tallyjot öffnen");
  EXPECT_EQ(tray->menu[2].id, "quit");
  EXPECT_EQ(lines.back().second, "✅ Tray menu updated successfully for language: de");

  state.language.set("");
  locale.tags = {"de-CH", "en-US"};
  ASSERT_TRUE(rebuild_tray_menu(app).ok());
  EXPECT_EQ(tray->menu[1].label, "Einstellungen");

  tray->refuse = "menu busy";
  auto s = rebuild_tray_menu(app);
  EXPECT_EQ(s.error(), "Failed to set new tray menu: menu busy");
  EXPECT_EQ(tray->menu[1].label, "Einstellungen");
}

struct CreateTray : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  testing::FixedLocale locale;
  testing::FakeTrayHost host;
  testing::LogCapture log;

  void SetUp() override {
    app.platform().locale = &locale;
    app.platform().tray_host = &host;
    host.image = RgbaImage{518, 518, std::vector<std::uint8_t>(518 * 518 * 4)};
    tray_init_guard() = false;
  }
  void TearDown() override { tray_init_guard() = false; }
};

TEST_F(CreateTray, OnceWithTheStoredLanguageAndTheBuiltInIcon) {
  state.language.set("de");
  EXPECT_TRUE(init_tray_once(app));
  ASSERT_TRUE(host.built);
  ASSERT_EQ(host.built->menu.size(), 3u);
  EXPECT_EQ(host.built->menu[0].id, "open_prompt");
  EXPECT_EQ(host.built->menu[0].label, "tallyjot öffnen");
  EXPECT_EQ(host.built->menu[1].id, "open_settings");
  EXPECT_EQ(host.built->menu[2].label, "Beenden");
  ASSERT_TRUE(host.built->icon);
  EXPECT_EQ(host.built->icon->width, 518);
  EXPECT_EQ(host.decoded_bytes, tray_icon_png().size());
  EXPECT_EQ(*app.platform().tray.lock(), host.tray);
  auto lines = log.lines(Stream::out);
  EXPECT_EQ(lines.front(), "Creating tray with translation support...");
  EXPECT_NE(
      std::find(
          lines.begin(), lines.end(),
          "Tray translations - Quick Add: tallyjot öffnen, Settings: Einstellungen, Quit: Beenden"),
      lines.end());
  EXPECT_EQ(lines.back(), "System tray created successfully with de translations");

  host.built.reset();
  EXPECT_FALSE(init_tray_once(app));
  EXPECT_FALSE(host.built);
}

TEST_F(CreateTray, ABadIconStillGivesATrayAFailedBuildNone) {
  state.language.set("fr");
  host.refuse_decode = "not a PNG";
  create_tray(app);
  ASSERT_TRUE(host.built);
  EXPECT_FALSE(host.built->icon);
  EXPECT_EQ(host.built->menu[0].label, "Open tallyjot");
  EXPECT_EQ(log.lines(Stream::err),
            (std::vector<std::string>{"Failed to load tray icon: not a PNG"}));
  EXPECT_EQ(log.lines(Stream::out).back(), "System tray created successfully with fr translations");

  app.platform().tray.set(nullptr);
  log.clear();
  host.refuse_build = "no session bus";
  create_tray(app);
  EXPECT_EQ(*app.platform().tray.lock(), nullptr);
  EXPECT_EQ(log.lines(Stream::err).back(), "Failed to create tray: no session bus");
  EXPECT_EQ(rebuild_tray_menu(app).error(), "Tray icon not found in static ref for update.");
}

TEST_F(CreateTray, WithNoTrayHostRunningItSaysSoAndKeepsTheTrayForWhenOneStarts) {
  host.tray->shown = false;
  create_tray(app);
  EXPECT_EQ(*app.platform().tray.lock(), host.tray);
  EXPECT_EQ(log.lines(Stream::err),
            (std::vector<std::string>{
                "No system tray host is running (no StatusNotifierWatcher on the session bus): "
                "the tray, with en translations, will appear when one starts"}));
  for (const auto& line : log.lines(Stream::out))
    EXPECT_EQ(line.find("created successfully"), std::string::npos) << line;
  EXPECT_TRUE(rebuild_tray_menu(app).ok());
}

TEST_F(CreateTray, MenuItems) {
  create_tray(app);
  auto choose = host.built->on_menu;

  // open_settings with main present: raised and focused, not left on top.
  WindowRecipe hidden = settings_window_recipe();
  hidden.visible = false;
  ASSERT_TRUE(shell.build_window(hidden).ok());
  choose("open_settings");
  auto main = shell.test_window("main");
  EXPECT_TRUE(main->visible());
  EXPECT_FALSE(main->always_on_top());
  std::vector<std::string> ops;
  for (const auto& e : shell.events()) {
    if (e.rfind("main:", 0) == 0) ops.push_back(e);
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"main:build", "main:show", "main:unminimize",
                                           "main:focus", "main:always_on_top true",
                                           "main:always_on_top false", "main:focus"}));

  // open_settings without main builds it by the recipe.
  shell.forget("main");
  choose("open_settings");
  ASSERT_NE(shell.test_window("main"), nullptr);
  EXPECT_EQ(shell.test_window("main")->recipe().title, "tallyjot Settings");

  // open_prompt runs the open flow on the runtime: the window is built hidden.
  choose("open_prompt");
  runtime.settle();
  ASSERT_NE(shell.get_window("quick-add"), nullptr);

  choose("nothing_here");
  EXPECT_FALSE(shell.exit_code());
  choose("quit");
  EXPECT_EQ(shell.exit_code(), 0);
}

struct RefusingShell : testing::TestShell {
  Result<WindowPtr> build_window(const WindowRecipe&) override { return Error{"no display"}; }
};

TEST_F(CreateTray, AFailedOpenGoesToStandardError) {
  RefusingShell refusing;
  App other(state, refusing, runtime);
  tray_open_prompt_task(other);
  EXPECT_EQ(log.lines(Stream::err),
            (std::vector<std::string>{
                "Failed to open quick add prompt: Failed to create prompt window: no display"}));
}

}  // namespace
}  // namespace tallyjot
