#include "app/run.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "app/command_table.hpp"
#include "app/panic_hook.hpp"
#include "app/platform_services.hpp"
#include "app/setup_hook.hpp"
#include "core/log.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/shortcut.hpp"
#include "desktop/tray_menu.hpp"
#include "platform/linux/debug_environment.hpp"
#include "platform/linux/desktop_app.hpp"
#include "platform/linux/memory_pressure.hpp"
#include "platform/linux/script_engine.hpp"
#include "platform/linux/single_instance.hpp"
#include "shell/manifest.hpp"

namespace tallyjot {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<AppManifest> manifest;
};

void* context_thread_main(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->manifest = context_thread_body();
  } catch (const std::exception& e) {
    report_panic(e.what());
  } catch (...) {
    report_panic("the manifest builder threw a non-standard exception");
  }
  return nullptr;
}

// Builds the manifest on a thread with an 8 MiB stack and waits for it.
AppManifest build_manifest_on_context_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    panic_exit("unable to create thread with 8MiB stack: Os { code: " + std::to_string(rc) +
               ", message: \"" + std::strerror(rc) + "\" }");
  }
  pthread_setname_np(thread, "tallyjot-ctx");
  pthread_join(thread, nullptr);
  if (!job.manifest) {
    log_err("The generated application manifest panicked while it was created");
    std::fflush(nullptr);
    std::_Exit(101);
  }
  return std::move(*job.manifest);
}

// A request of a start, this one or a later one, on the event-loop thread.
void carry_out(App& app, const std::string& action) {
  if (action == "quick-add") {
    // As a press does, without the keyboard hold: no keys come with a command.
    app.runtime().spawn([&app] { shortcut_toggle_task(app); });
  } else if (action == "quit") {
    tray_menu_handler(app, "quit");
  } else {
    tray_menu_handler(app, "open_settings");
  }
}

}  // namespace

Status run(const StartRequest& request) {
  log_out("Starting the shell application with the tallyjot command handlers");
  AppManifest manifest = build_manifest_on_context_thread();
  // A second start in the session hands over to the running program.
  auto claim = claim_single_instance(manifest.package.identifier, start_actions(), request.action);
  if (!claim) return Error{claim.error()};
  if (*claim != InstanceClaim::first) return {};

  AppState state;
  PlatformServices services(manifest.package.identifier);
  ShellBuilder builder;
  builder.plugin(
      ShellPlugin{"store", [&services](App& app) { return services.install_settings(app); }});
  builder.plugin(
      ShellPlugin{"autostart", [&services](App& app) { return services.install_autostart(app); }});
  // The setup hook (once, on the event-loop thread, after the configured
  // window `main` exists). The tray and the global-shortcut plug-in are its
  // to add.
  builder.setup_hook([&services](App& app) {
    services.install_desktop(app);
    return setup_hook(app);
  });
  builder.manage(state);
  builder.command_handler(command_dispatcher);
  builder.on_window_event(window_event_handler);

  auto app = DesktopApp::build(std::move(builder), std::move(manifest));
  if (!app) return Error{app.error()};
  on_second_start(
      [&shell_app = (*app)->app()](const std::string& action) { carry_out(shell_app, action); });
  (*app)->run();
}

int app_main(int argc, char** argv) {
  // Answered before anything else starts: no display or bus is needed.
  const ParsedCommandLine line =
      parse_command_line(std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (line.answer) {
    std::fputs(line.answer->text.c_str(), line.answer->error ? stderr : stdout);
    return line.answer->code;
  }
#if !TALLYJOT_AUTOMATION
  // The test build keeps them: WebDriver reaches it through the inspector.
  remove_debugging_variables();
#endif
  choose_script_engine_options();
  open_memory_pressure_trigger();
  // Files and folders the program and its web processes make are the
  // user's alone, whatever the umask it was started with.
  ::umask(077);
  panic_hook();
  log_out("========== STARTING tallyjot APPLICATION ==========");
  log_out("Initialising the desktop shell application...");
  auto result = run(*line.request);
  int code = 0;
  if (!result) {
    log_err("Application error: " + result.error());
    // A plain start ends quietly; a request that did not reach the program fails.
    if (!line.request->action.empty()) code = 1;
  }
  // GLib's threads (the bus's among them) still run: end without tearing
  // down what they may use.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tallyjot
