#include "app/run.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/panic_hook.hpp"
#include "app/command_table.hpp"
#include "core/log.hpp"
#include "app/setup_hook.hpp"
#include "desktop/settings_window.hpp"
#include "notion/endpoint.hpp"
#include "desktop/tray_menu.hpp"
#include "platform/linux/appindicator_tray.hpp"
#include "platform/linux/debug_environment.hpp"
#include "platform/linux/display_backend.hpp"
#include "platform/linux/env_locale.hpp"
#include "platform/linux/portal_hotkeys.hpp"
#include "platform/linux/secret_key_protector.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/webkit_shell.hpp"
#include "platform/linux/webkit_windows.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/linux/x11_keyboard_hold.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/xdg_dirs.hpp"
#include "settings/store.hpp"
#include "shell/manifest.hpp"

namespace tallyjot {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The start-at-login plug-in: an XDG autostart entry for this executable.
Status install_autostart(App& app) {
  static XdgAutostart autostart(running_executable());
  app.platform().autostart = &autostart;
  return {};
}

// The setup hook (once, on the event-loop thread, after the configured window
// `main` exists). The tray and the global-shortcut plug-in are its to add.
Status run_setup_hook(App& app) {
  static AppIndicatorTrayHost trays;
  static X11Hotkeys x11_hotkeys;
  // A Wayland session takes the desktop portal's shortcut, else the X11 grab.
  static PortalHotkeys portal_hotkeys(x11_hotkeys);
  static X11KeyboardHold hold([&app](const std::string& label) { return native_toplevel(app.shell().get_window(label)); });
  app.platform().tray_host = &trays;
  app.platform().hotkeys = wayland_session() ? static_cast<Hotkeys*>(&portal_hotkeys) : &x11_hotkeys;
  app.platform().keyboard_hold = &hold;
  return setup_hook(app);
}

// The key-value store plug-in: the settings files in the configuration
// folder of the application identifier, the API key's protection and the
// user's languages.
Status install_settings_platform(App& app, const std::string& identifier) {
  static SettingsStore store([identifier] { return xdg_config_dir(identifier); }, app.runtime());
  static std::unique_ptr<KeyProtector> protector = make_key_protector(identifier);
  static EnvLocale locale;
  app.platform().settings_store = &store;
  app.platform().key_protector = protector.get();
  app.platform().locale = &locale;
  return {};
}

// The test build may send the Notion requests to a stand-in named by
// TALLYJOT_TEST_NOTION_BASE; the shipped build reads no variables of its own.
void wire_test_notion_endpoint([[maybe_unused]] App& app) {
#if TALLYJOT_AUTOMATION
  static NotionEndpoint endpoint;
  const char* base = std::getenv("TALLYJOT_TEST_NOTION_BASE");
  if (base != nullptr && *base != '\0') {
    endpoint.base_url = base;
    app.platform().notion = &endpoint;
  }
#endif
}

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

}  // namespace

Status run() {
  log_out("Starting the shell application with the tallyjot command handlers");
  static AppState state;
  ShellBuilder builder;
  // Set from the manifest before the plug-ins are initialised.
  static std::string identifier;
  // Dialog and window positioner join after the URL opener, in that order, as
  // their subsystems land.
  builder.plugin(ShellPlugin{"store", [](App& app) {
                               wire_test_notion_endpoint(app);
                               return install_settings_platform(app, identifier);
                             }});
  builder.plugin(ShellPlugin{"opener", nullptr});
  builder.plugin(ShellPlugin{"autostart", install_autostart});
  builder.setup_hook(run_setup_hook);
  builder.manage(state);
  builder.command_handler(command_dispatcher);
  builder.on_window_event(window_event_handler);

  AppManifest manifest = build_manifest_on_context_thread();
  identifier = manifest.package.identifier;
  // A second start in the session hands over to the running program.
  auto claim = claim_single_instance(identifier);
  if (!claim) return Error{claim.error()};
  if (*claim == InstanceClaim::handed_over) return {};
  auto app = DesktopApp::build(std::move(builder), std::move(manifest));
  if (!app) return Error{app.error()};
  on_second_start([&shell_app = (*app)->app()] { tray_menu_handler(shell_app, "open_settings"); });
  (*app)->run();
}

void app_main() {
#if !TALLYJOT_AUTOMATION
  // The test build keeps them: WebDriver reaches it through the inspector.
  remove_debugging_variables();
#endif
  // Files and folders the program and its web processes make are the
  // user's alone, whatever the umask it was started with.
  ::umask(077);
  panic_hook();
  log_out("========== STARTING tallyjot APPLICATION ==========");
  log_out("Initialising the desktop shell application...");
  auto result = run();
  if (!result) log_err("Application error: " + result.error());
}

}  // namespace tallyjot
