// The real GTK shell, under an X server (the tests run under xvfb-run).
#include "platform/linux/webkit_shell.hpp"
#include "platform/linux/desktop_app.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "core/log.hpp"
#include "desktop/settings_window.hpp"
#include "platform/linux/child_processes.hpp"
#include "support/asset_fixture.hpp"

namespace tallyjot {
namespace {

struct Recorded {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::string> lines;
};

Recorded& recorded() {
  static Recorded r;
  return r;
}

std::vector<std::string> take_events() {
  std::lock_guard lock(recorded().mutex);
  return std::exchange(recorded().events, {});
}

const char* kind_name(WindowEventKind k) {
  switch (k) {
    case WindowEventKind::close_requested:
      return "close_requested";
    case WindowEventKind::destroyed:
      return "destroyed";
    case WindowEventKind::focused:
      return "focused";
    case WindowEventKind::unfocused:
      return "unfocused";
  }
  return "?";
}

// The test program ends as the program does: WebKit's processes are ended
// and the process exits at once, so that no child, leftover thread or exit
// handler of a library keeps it alive after the last test.
struct EndLikeTheProgram : ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    end_child_processes(SIGTERM, 1000);
    std::fflush(nullptr);
    std::_Exit(unit.Passed() ? 0 : 1);
  }
};
[[maybe_unused]] const bool kEndsLikeTheProgram = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EndLikeTheProgram);
  return true;
}();

AppManifest small_manifest() {
  static testing::AssetFixture* pages = [] {
    auto* f = new testing::AssetFixture();
    f->add("/index.html", "<!doctype html><title>t</title><p>page</p>");
    f->add("/alert.html",
           "<!doctype html><meta charset=utf-8><script>alert('Failed to save to Notion: « 400 »'); "
           "alert('second');</script>");
    return f;
  }();
  AppManifest m;
  m.package = {"tallyjot", "0.2.0", "", "", "dev.tallyjot.test"};
  m.assets = pages->table();
  m.grant.origin = "tallyjot://localhost";
  return m;
}

ShellBuilder recording_builder() {
  ShellBuilder b;
  b.on_window_event([](App&, const WindowEvent& e) {
    std::lock_guard lock(recorded().mutex);
    recorded().events.push_back(e.window->label() + ":" + kind_name(e.kind));
  });
  b.on_window_event(window_event_handler);
  return b;
}

DesktopApp& desktop() {
  static DesktopApp* app = [] {
    set_log_sink([](Stream, std::string_view l) {
      std::lock_guard lock(recorded().mutex);
      recorded().lines.emplace_back(l);
    });
    auto built = DesktopApp::build(recording_builder(), small_manifest());
    if (!built) {
      std::fprintf(stderr, "%s\n", built.error().c_str());
      std::abort();
    }
    return built->release();
  }();
  return *app;
}

// Runs the loop until pred holds (or a deadline passes).
template <class Pred>
bool spin_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

WindowRecipe recipe(const std::string& label, bool visible) {
  WindowRecipe r;
  r.label = label;
  r.url = "/";
  r.title = label;
  r.width = 300;
  r.height = 200;
  r.visible = visible;
  return r;
}

struct GtkShell : ::testing::Test {
  Shell& shell = desktop().app().shell();

  void TearDown() override {
    // Leave no window behind; keep one so the loop is not asked to end.
    for (auto& w : shell.windows()) {
      if (w->label() != "keeper") (void)w->destroy();
    }
    spin_until([&] { return shell.windows().size() <= 1; });
    take_events();
    std::lock_guard lock(recorded().mutex);
    recorded().lines.clear();
  }
  void SetUp() override {
    if (!shell.get_window("keeper")) {
      ASSERT_TRUE(shell.build_window(recipe("keeper", false)));
    }
  }
};

TEST_F(GtkShell, OneWindowPerLabelBuiltFromItsRecipe) {
  auto built = shell.build_window(recipe("quick-add", false));
  ASSERT_TRUE(built);
  EXPECT_EQ(shell.get_window("quick-add"), *built);
  auto again = shell.build_window(recipe("quick-add", true));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a window with label `quick-add` already exists");
  EXPECT_EQ(*(*built)->is_visible(), false);
  EXPECT_EQ(shell.get_window("nothing"), nullptr);
}

TEST_F(GtkShell, OperationsOnTheLoopThreadActAtOnceCloseAndDestroyAfterTheCall) {
  auto w = *shell.build_window(recipe("quick-add", false));
  ASSERT_TRUE(w->show());
  EXPECT_TRUE(*w->is_visible());
  ASSERT_TRUE(w->hide());
  EXPECT_FALSE(*w->is_visible());
  EXPECT_TRUE(w->set_size(400, 300));
  EXPECT_TRUE(w->set_always_on_top(true));
  EXPECT_TRUE(w->set_decorations(false));
  EXPECT_TRUE(w->unminimize());

  ASSERT_TRUE(w->destroy());
  EXPECT_EQ(shell.get_window("quick-add"), w) << "destroyed only after the call has returned";
  ASSERT_TRUE(spin_until([&] { return shell.get_window("quick-add") == nullptr; }));
  EXPECT_EQ(take_events(), (std::vector<std::string>{"quick-add:destroyed"}));
  EXPECT_FALSE(w->show());
  EXPECT_EQ(w->is_visible().error(), "window quick-add no longer exists");
}

// The GTK window titled so, and its size as the X server has it.
GtkWindow* toplevel(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t != nullptr && title == t) found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

std::pair<int, int> x_size(GtkWindow* window) {
  int x = 0, y = 0, w = 0, h = 0;
  gdk_window_get_geometry(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y, &w, &h);
  return {w, h};
}

TEST_F(GtkShell, TheWindowGrowsAndShrinksToTheSizeAskedRoundedAndRefusesSizesBelowOne) {
  for (bool resizable : {false, true}) {
    WindowRecipe r = recipe("quick-add", true);
    r.width = 620;
    r.height = 260;
    r.resizable = resizable;
    auto w = *shell.build_window(r);
    GtkWindow* native = toplevel("quick-add");
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(spin_until([&] { return x_size(native) == std::pair(620, 260); }))
        << x_size(native).second;
    struct Case {
      double width, height;
      std::pair<int, int> seen;
    };
    for (const Case& c : {Case{620, 350, {620, 350}}, Case{560, 220, {560, 220}},
                          Case{620.6, 259.5, {621, 260}}, Case{300.4, 200.2, {300, 200}}}) {
      ASSERT_TRUE(w->set_size(c.width, c.height));
      EXPECT_TRUE(spin_until([&] { return x_size(native) == c.seen; }))
          << resizable << " " << c.width << "x" << c.height << " is " << x_size(native).first << "x"
          << x_size(native).second;
    }
    for (auto [width, height] : {std::pair(0.0, 0.0), std::pair(0.4, 300.0), std::pair(300.0, -1.0),
                                 std::pair(40000.0, 300.0)}) {
      auto refused = w->set_size(width, height);
      ASSERT_FALSE(refused) << width << "x" << height;
      EXPECT_NE(refused.error().find("each side must be between 1 and 32767 pixels"),
                std::string::npos)
          << refused.error();
    }
    spin_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(x_size(native), std::pair(300, 200));
    ASSERT_TRUE(w->destroy());
    ASSERT_TRUE(spin_until([&] { return shell.get_window("quick-add") == nullptr; }));
  }
}

// The visible message dialogs, newest last.
std::vector<GtkWindow*> message_dialogs() {
  std::vector<GtkWindow*> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      out.push_back(GTK_WINDOW(l->data));
    }
  }
  g_list_free(all);
  return out;
}

std::string message_of(GtkWindow* dialog) {
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

TEST_F(GtkShell, APageAlertIsTheProgramsOwnModalDialogAboveItsWindow) {
  WindowRecipe r = recipe("quick-add", true);
  r.url = "/alert.html";
  r.always_on_top = true;
  auto w = *shell.build_window(r);
  ASSERT_TRUE(spin_until([] { return message_dialogs().size() == 1; }, std::chrono::seconds(60)));
  GtkWindow* dialog = message_dialogs().front();
  EXPECT_STREQ(gtk_window_get_title(dialog), "tallyjot");
  EXPECT_EQ(message_of(dialog), "Failed to save to Notion: « 400 »");
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  EXPECT_EQ(gtk_window_get_transient_for(dialog), toplevel("quick-add"));
  // Showing it is no focus loss of the window.
  spin_until([] { return false; }, std::chrono::milliseconds(200));
  for (const auto& e : take_events()) EXPECT_NE(e, "quick-add:unfocused");

  // Answered, the page goes on to its next alert.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  ASSERT_TRUE(spin_until([] {
    auto open = message_dialogs();
    return open.size() == 1 && message_of(open.front()) == "second";
  }));
  gtk_dialog_response(GTK_DIALOG(message_dialogs().front()), GTK_RESPONSE_OK);
  EXPECT_TRUE(spin_until([] { return message_dialogs().empty(); }));
}

TEST_F(GtkShell, OtherThreadsPostTheirOperationsAndWaitForTheVisibilityAnswer) {
  auto w = *shell.build_window(recipe("quick-add", false));
  std::optional<Result<bool>> seen;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    (void)w->show();         // posted
    seen = w->is_visible();  // waits for the loop, which has shown it by then
    done = true;
  });
  ASSERT_TRUE(spin_until([&] { return done.load(); }));
  worker.join();
  ASSERT_TRUE(seen && seen->ok());
  EXPECT_TRUE(**seen);

  // A build from another thread runs on the loop too.
  std::optional<Result<WindowPtr>> other;
  done = false;
  std::thread builder([&] {
    other = shell.build_window(recipe("other", false));
    done = true;
  });
  ASSERT_TRUE(spin_until([&] { return done.load(); }));
  builder.join();
  ASSERT_TRUE(other && other->ok());
  EXPECT_EQ(shell.get_window("other"), **other);
}

TEST_F(GtkShell, FocusChangesReachTheHandlers) {
  auto a = *shell.build_window(recipe("a", true));
  auto b = *shell.build_window(recipe("b", true));
  ASSERT_TRUE(a->set_focus());
  ASSERT_TRUE(spin_until([&] {
    std::lock_guard lock(recorded().mutex);
    auto& e = recorded().events;
    return std::find(e.begin(), e.end(), "a:focused") != e.end();
  }));
  ASSERT_TRUE(b->set_focus());
  ASSERT_TRUE(spin_until([&] {
    std::lock_guard lock(recorded().mutex);
    auto& e = recorded().events;
    return std::find(e.begin(), e.end(), "a:unfocused") != e.end() &&
           std::find(e.begin(), e.end(), "b:focused") != e.end();
  }));
}

TEST_F(GtkShell, AClosePassesTheHandlerThenDestroys) {
  auto w = *shell.build_window(recipe("quick-add", false));
  ASSERT_TRUE(w->close());
  EXPECT_TRUE(take_events().empty()) << "nothing happens before the call returns";
  ASSERT_TRUE(spin_until([&] { return shell.get_window("quick-add") == nullptr; }));
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{"quick-add:close_requested", "quick-add:destroyed"}));
}

// The widgets that become children of a web view while fn runs.
std::vector<GtkWidget*> parented_to_views(const std::function<void()>& fn) {
  static std::vector<GtkWidget*> seen;
  seen.clear();
  const guint parent_set = g_signal_lookup("parent-set", GTK_TYPE_WIDGET);
  const gulong hook = g_signal_add_emission_hook(
      parent_set, 0,
      +[](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
        GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
        GtkWidget* parent = gtk_widget_get_parent(widget);
        if (parent != nullptr && WEBKIT_IS_WEB_VIEW(parent)) seen.push_back(widget);
        return TRUE;
      },
      nullptr, nullptr);
  fn();
  g_signal_remove_emission_hook(parent_set, hook);
  return std::exchange(seen, {});
}

// Each opening of a window builds a new GTK window and web view; once it is
// closed or destroyed none of them may stay alive, nor what the view holds as
// its children (WebKit keeps a text view for its key bindings there), or each
// opening leaves them behind.
TEST_F(GtkShell, AClosedOrDestroyedWindowLeavesNoLiveWindowOrView) {
  for (bool by_close : {true, false}) {
    SCOPED_TRACE(by_close ? "close" : "destroy");
    WindowPtr w;
    std::vector<GtkWidget*> inner =
        parented_to_views([&] { w = *shell.build_window(recipe("quick-add", true)); });
    GtkWidget* native = native_toplevel(w);
    ASSERT_NE(native, nullptr);
    std::vector<GObject*> objects = {G_OBJECT(native),
                                     G_OBJECT(gtk_bin_get_child(GTK_BIN(native)))};
    for (GtkWidget* widget : inner) objects.push_back(G_OBJECT(widget));
    for (GObject*& o : objects) g_object_add_weak_pointer(o, reinterpret_cast<gpointer*>(&o));
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(native); }));
    ASSERT_TRUE(by_close ? w->close() : w->destroy());
    ASSERT_TRUE(spin_until([&] { return shell.get_window("quick-add") == nullptr; }));
    w.reset();
    auto alive = [&] {
      std::string names;
      for (GObject* o : objects) {
        if (o != nullptr) names += std::string(G_OBJECT_TYPE_NAME(o)) + " ";
      }
      return names;
    };
    EXPECT_TRUE(spin_until([&] { return alive().empty(); })) << "alive: " << alive();
    for (GObject*& o : objects) {
      if (o != nullptr) g_object_remove_weak_pointer(o, reinterpret_cast<gpointer*>(&o));
    }
  }
}

TEST_F(GtkShell, ClosingMainTakesQuickAddAndTheLastWindowEndsTheLoopWithCode0) {
  shell.get_window("keeper")->destroy();
  ASSERT_TRUE(spin_until([&] { return shell.windows().empty(); }));
  take_events();
  auto main = *shell.build_window(recipe("main", true));
  ASSERT_TRUE(shell.build_window(recipe("quick-add", true)));
  ASSERT_TRUE(main->close());
  // Stops a stuck loop; the expected end comes well before.
  guint stuck = g_timeout_add_seconds(
      10,
      [](gpointer) -> gboolean {
        desktop().app().shell().exit(99);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  EXPECT_EQ(desktop().run_loop(), 0);
  g_source_remove(stuck);
  EXPECT_TRUE(shell.windows().empty());
  auto events = take_events();
  EXPECT_EQ(events.front(), "main:close_requested");
  EXPECT_NE(std::find(events.begin(), events.end(), "quick-add:destroyed"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "main:destroyed"), events.end());
  std::lock_guard lock(recorded().mutex);
  auto& lines = recorded().lines;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Window 'quick-add' was destroyed."),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Window 'main' was destroyed."), lines.end());
}

TEST(GtkShellStart, ConfiguredWindowsExistForTheSetupHookAndItsFailureIsAPanic) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ShellBuilder b;
        b.setup_hook([](App& app) -> Status {
          auto main = app.shell().get_window("main");
          if (!main || *main->is_visible()) return fail("main missing or visible");
          return fail("nope");
        });
        AppManifest m = small_manifest();
        WindowRecipe r = recipe("main", false);
        m.windows.push_back(r);
        auto app = DesktopApp::build(std::move(b), std::move(m));
        if (app) (*app)->run();
      },
      ::testing::ExitedWithCode(101), "^Application panicked: Failed to setup app: nope\n$");
}

TEST(GtkShellStart, AnExceptionOnTheEventLoopIsAPanic) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ShellBuilder b;
        b.setup_hook([](App& app) -> Status {
          app.shell().post([] { throw std::runtime_error("posted work failed"); });
          return {};
        });
        AppManifest m = small_manifest();
        m.windows.push_back(recipe("main", false));
        auto app = DesktopApp::build(std::move(b), std::move(m));
        if (app) (*app)->run();
      },
      ::testing::ExitedWithCode(101), "^Application panicked: posted work failed\n$");
}

}  // namespace
}  // namespace tallyjot
