#include "platform/linux/desktop_app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/files/private_tree.hpp"
#include "core/log.hpp"
#include "platform/linux/app_scheme.hpp"
#include "platform/linux/child_processes.hpp"
#include "platform/linux/display_backend.hpp"
#include "platform/linux/gerror_text.hpp"
#include "platform/linux/loop_guard.hpp"
#include "platform/linux/memory_pressure.hpp"
#include "platform/linux/monitor_watch.hpp"
#include "platform/linux/termination_signals.hpp"
#include "platform/linux/webdriver_automation.hpp"
#include "platform/linux/webkit_shell.hpp"

namespace tallyjot {

void panic_exit(std::string_view info) {
  report_panic(info);
  end_child_processes(SIGKILL, 0);
  std::fflush(nullptr);
  std::_Exit(101);
}

namespace {

// GLib's fatal errors become a panic line instead of their own report.
GLogWriterOutput log_writer(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if ((level & G_LOG_LEVEL_ERROR) != 0 || (level & G_LOG_FLAG_FATAL) != 0) {
    std::string message = "fatal error";
    for (gsize i = 0; i < n; ++i) {
      if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].value) {
        message = fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                       : std::string(static_cast<const char*>(fields[i].value),
                                                     static_cast<size_t>(fields[i].length));
      }
    }
    panic_exit(message);
  }
  return g_log_writer_default(level, fields, n, nullptr);
}

Status open_with_system(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    return fail("failed to open " + url + ": " + take_error_text(error));
  }
  return {};
}

WebKitWebContext* make_context(const std::string& identifier) {
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  // The pages' storage is the user's alone, also where an earlier run left
  // it open to others; the process umask keeps what WebKit adds so.
  make_private_tree(data_dir);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  // Every prompt is a new document in the shared web process, and what a
  // closed one leaves (its script heap, compiled code, decoded resources)
  // would stay until the process is short of memory by the machine's
  // measure. The web process releases it once its own footprint passes
  // 70 MB, some 20 MB above the settings page alone: it collects, drops
  // compiled code and prunes its caches, and so returns near its idle size.
  // It is never ended for its size.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 200);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.25);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.35);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 3);
  WebKitWebContext* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  return context;
}

}  // namespace

// How long a termination request waits for the running commands and their
// saves, and when the watchdog ends a program that no longer gets there. Tests
// on a loaded machine wait longer (TALLYJOT_TEST_END_BOUND_MS), so that their
// outcome does not hang on how fast the pages answer.
namespace {
gint64 end_bound_us() {
  static const gint64 bound = [] {
    const char* text = std::getenv("TALLYJOT_TEST_END_BOUND_MS");
    const long long ms = text != nullptr ? std::atoll(text) : 0;
    return ms > 0 ? ms * 1000 : 2 * G_USEC_PER_SEC;
  }();
  return bound;
}
unsigned watchdog_seconds() {
  return static_cast<unsigned>(end_bound_us() / G_USEC_PER_SEC) + 10;
}
}  // namespace

// The orderly end after a termination request: every page is asked for a
// round trip, so that what it already sent has arrived; then the calls in
// flight and the runtime's work (saves, timers due before the bound) are
// waited for; a round that let new calls in is followed by another.
struct OrderlyEnd {
  int signal_number = 0;
  gint64 deadline = 0;
  std::shared_ptr<int> pings = std::make_shared<int>(0);
  std::uint64_t taken_at_ping = 0;
  guint timer = 0;
  std::string line;  // said as the process ends
};

struct DesktopApp::Impl {
  OrderlyEnd ending;
  AppManifest manifest;
  ShellBuilder builder;
  AppState fallback_state;
  WebkitShell shell;
  std::unique_ptr<App> app;
  std::unique_ptr<Bridge> bridge;
  GdkPixbuf* icon = nullptr;
  gulong composited_changed = 0;
  ~Impl() {
    if (composited_changed != 0)
      g_signal_handler_disconnect(gdk_screen_get_default(), composited_changed);
  }
};

namespace {

void ping_pages(DesktopApp::Impl& impl) {
  impl.ending.taken_at_ping = impl.bridge->calls_taken();
  for (const WindowPtr& window : impl.shell.windows()) {
    WebKitWebView* view = native_view(window);
    if (view == nullptr) continue;
    ++*impl.ending.pings;
    webkit_web_view_evaluate_javascript(
        view, "0", 1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* pings = static_cast<std::shared_ptr<int>*>(data);
          --**pings;
          delete pings;
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value != nullptr) g_object_unref(value);
          if (error != nullptr) g_error_free(error);
        },
        new std::shared_ptr<int>(impl.ending.pings));
  }
}

void finish_end(DesktopApp::Impl& impl, bool settled) {
  OrderlyEnd& end = impl.ending;
  if (end.timer != 0) g_source_remove(end.timer);
  end.timer = 0;
  const std::string name = termination_signal_name(end.signal_number);
  if (settled) {
    end.line = "Ended on " + name + " after the running commands and their saves finished";
  } else {
    const std::size_t left = impl.bridge->calls_in_flight();
    end.line = "Ended on " + name + " with " + std::to_string(left) +
               (left == 1 ? " call" : " calls") + " or saves still running after " +
               std::to_string(end_bound_us() / G_USEC_PER_SEC) + " s";
  }
  impl.shell.exit(0);
}

gboolean end_step(gpointer data) {
  auto& impl = *static_cast<DesktopApp::Impl*>(data);
  OrderlyEnd& end = impl.ending;
  const gint64 now = g_get_monotonic_time();
  if (now >= end.deadline) {
    end.timer = 0;
    finish_end(impl, false);
    return G_SOURCE_REMOVE;
  }
  if (*end.pings > 0) return G_SOURCE_CONTINUE;
  const auto horizon = std::chrono::milliseconds((end.deadline - now) / 1000);
  const bool quiet =
      impl.bridge->calls_in_flight() == 0 && impl.app->runtime().quiet_within(horizon);
  if (!quiet) return G_SOURCE_CONTINUE;
  if (impl.bridge->calls_taken() != end.taken_at_ping) {
    ping_pages(impl);
    return G_SOURCE_CONTINUE;
  }
  end.timer = 0;
  finish_end(impl, true);
  return G_SOURCE_REMOVE;
}

void request_end(DesktopApp::Impl& impl, int signal_number) {
  OrderlyEnd& end = impl.ending;
  if (end.signal_number != 0) {
    // A second request does not wait.
    if (end.line.empty()) finish_end(impl, false);
    return;
  }
  end.signal_number = signal_number;
  end.deadline = g_get_monotonic_time() + end_bound_us();
  ping_pages(impl);
  end.timer = g_timeout_add(10, end_step, &impl);
}

}  // namespace

DesktopApp::DesktopApp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DesktopApp::~DesktopApp() = default;

App& DesktopApp::app() {
  return *impl_->app;
}

Result<std::unique_ptr<DesktopApp>> DesktopApp::build(ShellBuilder builder, AppManifest manifest) {
  static bool writer_set = false;
  if (!writer_set) {
    g_log_set_writer_func(log_writer, nullptr, nullptr);
    writer_set = true;
  }
  choose_display_backend();
  // The windows' class and instance (X11) and application id (Wayland) are
  // the identifier, as are the desktop entry's name and StartupWMClass.
  const std::string& identifier = manifest.package.identifier;
  // GTK's start makes the class from the name, capitalised: set it after.
  if (!identifier.empty()) g_set_prgname(identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr))
    return fail("failed to initialise GTK: cannot open the display");
  if (!identifier.empty()) gdk_set_program_class(identifier.c_str());
  report_display_backend();

  auto impl = std::make_unique<Impl>();
  impl->manifest = std::move(manifest);
  impl->builder = std::move(builder);
  AppState& state = impl->builder.state ? *impl->builder.state : impl->fallback_state;
  impl->app = std::make_unique<App>(state, impl->shell, Runtime::shared());
  impl->bridge = std::make_unique<Bridge>(*impl->app, impl->manifest.grant, impl->manifest.package,
                                          impl->builder.commands, open_with_system);
  // The icon theme's icon of an installed program; the built-in image for a
  // run from the build folder.
  const char* icon_name = impl->manifest.package.identifier.c_str();
  if (*icon_name != '\0' && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name)) {
    gtk_window_set_default_icon_name(icon_name);
  } else if (impl->manifest.window_icon.size() == 16 * 16 * 4) {
    impl->icon = gdk_pixbuf_new_from_data(impl->manifest.window_icon.data(), GDK_COLORSPACE_RGB,
                                          TRUE, 8, 16, 16, 64, nullptr, nullptr);
    gtk_window_set_default_icon(impl->icon);
  }

  WebKitWebContext* context = make_context(impl->manifest.package.identifier);
  register_app_scheme(context, impl->manifest.assets);
  // Short of memory, the web processes drop their decoded resources.
  on_memory_pressure([context] {
    webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(context),
                                      WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr,
                                      nullptr);
  });
  allow_automation(context, impl->shell);
  WindowServices services;
  services.app = impl->app.get();
  services.bridge = impl->bridge.get();
  services.opener = open_with_system;
  services.test_origin = foreign_origin_for_tests();
  services.alert_title = impl->manifest.package.name;
  services.listeners = impl->builder.window_listeners;
  impl->shell.start(std::move(services), context);
  keep_windows_on_screen(impl->shell);
  impl->composited_changed = g_signal_connect(
      gdk_screen_get_default(), "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer data) {
        guarded([&] { static_cast<WebkitShell*>(data)->follow_compositing(); });
      }),
      &impl->shell);

  Impl* ending = impl.get();
  watch_termination_signals([ending](int sig) { request_end(*ending, sig); }, watchdog_seconds());

  for (auto& plugin : impl->builder.plugins) {
    if (!plugin.init) continue;
    auto ready = plugin.init(*impl->app);
    if (!ready) return fail("plugin " + plugin.name + " failed to initialise: " + ready.error());
  }
  return std::unique_ptr<DesktopApp>(new DesktopApp(std::move(impl)));
}

int DesktopApp::run_loop() {
  return impl_->shell.run_loop();
}

void DesktopApp::run() {
  guarded([&] {
    WebkitShell& shell = impl_->shell;
    shell.hold_loads();
    for (const WindowRecipe& recipe : impl_->manifest.windows) {
      auto built = shell.build_window(recipe);
      if (!built) panic_exit("failed to create window " + recipe.label + ": " + built.error());
    }
    if (impl_->builder.setup) {
      auto setup = impl_->builder.setup(*impl_->app);
      if (!setup) panic_exit("Failed to setup app: " + setup.error());
    }
    shell.release_loads();
  });
  const int code = run_loop();
  // WebKit's processes write the pages' local storage as their views and
  // their context go: let them end by themselves first, then end the rest.
  impl_->shell.close_all();
  const gint64 deadline = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
  while (running_child_processes() > 0 && g_get_monotonic_time() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
  }
  end_child_processes(SIGTERM, 1000);
  if (!impl_->ending.line.empty()) log_out(impl_->ending.line);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tallyjot
