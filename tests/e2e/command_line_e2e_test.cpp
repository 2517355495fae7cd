// The command line: answers that need no desktop, and requests that reach
// the running program through its session bus name (or start it).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <iostream>

#include "platform/linux/gerror_text.hpp"
#include "support/e2e_session.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

constexpr const char* kPrompt = "Add to tallyjot";

struct Ended {
  std::optional<int> code;
  std::vector<std::string> out, err;
};

struct CommandLine : ProgramTest {
  // A start with these arguments, to its end.
  Ended run(const std::vector<std::string>& args,
            const std::map<std::string, std::string>& extra = {},
            const std::vector<std::string>& unset = {}) {
    auto program = start_with(args, extra, unset);
    Ended ended;
    ended.code = program->wait_exit(kPatienceMs);
    program->wait_output_end(kPatienceMs);
    ended.out = program->out();
    ended.err = program->err();
    return ended;
  }

  static bool shown(const std::string& title) {
    return wait_window(title, [](auto& w) { return w && w->viewable; });
  }
  static bool focused(const std::string& title) {
    return pump_until([&] { return focused_window_title() == title; }, kPatienceMs);
  }
};

TEST_F(CommandLine, HelpVersionAndMistakesAnswerWithoutADisplayOrABus) {
  const std::vector<std::string> bare = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
  auto help = run({"--help"}, {}, bare);
  EXPECT_EQ(help.code, std::optional<int>(0));
  EXPECT_TRUE(help.err.empty()) << joined(help.err);
  const std::string text = joined(help.out);
  for (const char* option : {"--quick-add", "--settings", "--quit", "--help", "--version"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option << " in " << text;
  }
  EXPECT_EQ(text.find(kBanner), std::string::npos);

  auto version = run({"--version"}, {}, bare);
  EXPECT_EQ(version.code, std::optional<int>(0));
  EXPECT_EQ(version.out, std::vector<std::string>{"tallyjot " TALLYJOT_VERSION});

  auto wrong = run({"--toggle"}, {}, bare);
  EXPECT_EQ(wrong.code, std::optional<int>(2));
  EXPECT_TRUE(wrong.out.empty()) << joined(wrong.out);
  EXPECT_EQ(wrong.err,
            std::vector<std::string>{"tallyjot: unknown option '--toggle'; see 'tallyjot --help'"});
}

TEST_F(CommandLine, QuitWithNoProgramRunningSaysSoAndStartsNothing) {
  auto quit = run({"--quit"});
  EXPECT_EQ(quit.code, std::optional<int>(0));
  EXPECT_NE(joined(quit.out).find("tallyjot is not running in this session"), std::string::npos)
      << joined(quit.out);
  EXPECT_EQ(joined(quit.out).find("Registering shortcut"), std::string::npos);
}

// With no program running, a request starts it and is carried out once it is up.
TEST_F(CommandLine, QuickAddAndSettingsStartTheProgramFirst) {
  store(finished_settings());
  for (const auto& [option, title] :
       {std::pair{"--quick-add", kPrompt}, std::pair{"--settings", "tallyjot"}}) {
    SCOPED_TRACE(option);
    auto program = start_with({option});
    ASSERT_TRUE(program->wait_for_out("App is ready")) << joined(program->out());
    EXPECT_TRUE(shown(title)) << joined(program->out());
    EXPECT_TRUE(focused(title)) << focused_window_title() << joined(program->out());
    auto quit = run({"--quit"});
    EXPECT_EQ(quit.code, std::optional<int>(0)) << joined(quit.err);
    EXPECT_EQ(program->wait_exit(kPatienceMs), std::optional<int>(0));
  }
}

struct RunningProgram : CommandLine {
  SniWatcher watcher;
  std::unique_ptr<Program> first;

  void SetUp() override {
    ASSERT_TRUE(watcher.ready());
    store(finished_settings());
    first = start();
    ASSERT_TRUE(
        first->wait_for_out("App is ready. Use the global shortcut to open quick add prompt."))
        << joined(first->out());
    ASSERT_TRUE(watcher.wait_for_items(1, 20000)) << joined(first->err());
  }

  void TearDown() override {
    if (HasFailure() && first) {
      std::cerr << "The running program's output:\n"
                << joined(first->out()) << joined(first->err());
    }
  }

  // A later start with one option: it hands over and ends with code 0.
  void ask(const std::string& option, const std::string& action,
           const std::map<std::string, std::string>& extra = {}) {
    const std::size_t heard = first->count_out("asks for the action '" + action + "'");
    auto later = run({option}, extra);
    EXPECT_EQ(later.code, std::optional<int>(0)) << joined(later.err);
    EXPECT_NE(joined(later.out).find("it was asked for '" + action + "', and this start ends"),
              std::string::npos)
        << joined(later.out);
    EXPECT_EQ(joined(later.out).find("Registering shortcut"), std::string::npos);
    EXPECT_TRUE(
        pump_until([&] { return first->count_out("asks for the action '" + action + "'") > heard; },
                   kPatienceMs));
  }

  // A call to the running program's object, as a launcher makes it; the
  // error text when it fails.
  static std::string call(const char* interface, const char* method, GVariant* args,
                          GVariant** reply = nullptr) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GError* error = nullptr;
    GVariant* answer =
        g_dbus_connection_call_sync(bus, kIdentifier, "/dev/tallyjot/app", interface, method, args,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_object_unref(bus);
    if (answer == nullptr) return take_error_text(error);
    if (reply != nullptr) {
      *reply = answer;
    } else {
      g_variant_unref(answer);
    }
    return {};
  }
};

TEST_F(RunningProgram, QuickAddTogglesThePromptAsTheShortcutDoesAndQuitEndsIt) {
  EXPECT_TRUE(visible_windows(kPrompt).empty());
  ask("--quick-add", "quick-add", {{"DESKTOP_STARTUP_ID", "e2e-launcher_TIME0"}});
  EXPECT_TRUE(shown(kPrompt)) << joined(first->out());
  EXPECT_TRUE(focused(kPrompt)) << focused_window_title();

  ask("--quick-add", "quick-add");
  EXPECT_TRUE(pump_until([] { return visible_windows(kPrompt).empty(); }, kPatienceMs));

  // The shortcut and the command are one toggle.
  press("ctrl+shift+m");
  EXPECT_TRUE(shown(kPrompt));
  ask("--quick-add", "quick-add");
  EXPECT_TRUE(pump_until([] { return visible_windows(kPrompt).empty(); }, kPatienceMs));

  ask("--settings", "settings");
  EXPECT_TRUE(shown("tallyjot"));
  EXPECT_TRUE(focused("tallyjot")) << focused_window_title();

  ask("--quit", "quit");
  EXPECT_EQ(first->wait_exit(kPatienceMs), std::optional<int>(0));
}

TEST_F(RunningProgram, ItsBusObjectListsTheActionsAndRefusesOthers) {
  GVariant* reply = nullptr;
  ASSERT_EQ(call("org.gtk.Actions", "List", nullptr, &reply), "");
  gchar* listed = g_variant_print(reply, FALSE);
  EXPECT_STREQ(listed, "(['quick-add', 'settings', 'quit'],)");
  g_free(listed);
  g_variant_unref(reply);

  ASSERT_EQ(call("org.gtk.Actions", "Describe", g_variant_new("(s)", "quick-add"), &reply), "");
  listed = g_variant_print(reply, FALSE);
  EXPECT_STREQ(listed, "((true, '', []),)");
  g_free(listed);
  g_variant_unref(reply);

  auto empty = [] { return g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0); };
  auto data = [] { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); };
  EXPECT_NE(call("org.freedesktop.Application", "ActivateAction",
                 g_variant_new("(s@av@a{sv})", "toggle", empty(), data()))
                .find("no action named 'toggle'"),
            std::string::npos);
  EXPECT_NE(call("org.gtk.Actions", "Describe", g_variant_new("(s)", "toggle"))
                .find("no action named 'toggle'"),
            std::string::npos);
  // Refused calls did nothing; a proper one still works.
  EXPECT_TRUE(visible_windows(kPrompt).empty());
  EXPECT_EQ(call("org.freedesktop.Application", "ActivateAction",
                 g_variant_new("(s@av@a{sv})", "quick-add", empty(), data())),
            "");
  EXPECT_TRUE(shown(kPrompt));
}

}  // namespace
}  // namespace tallyjot::testing
