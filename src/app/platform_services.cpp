#include "app/platform_services.hpp"

#include <cstdlib>

#include "desktop/autostart.hpp"
#include "platform/linux/display_backend.hpp"
#include "platform/linux/secret_key_protector.hpp"
#include "platform/linux/webkit_shell.hpp"
#include "platform/linux/xdg_dirs.hpp"

namespace tallyjot {

PlatformServices::PlatformServices(std::string identifier) : identifier_(std::move(identifier)) {}

Status PlatformServices::install_settings(App& app) {
#if TALLYJOT_AUTOMATION
  const char* base = std::getenv("TALLYJOT_TEST_NOTION_BASE");
  if (base != nullptr && *base != '\0') {
    notion_.emplace().base_url = base;
    app.platform().notion = &*notion_;
  }
#endif
  store_.emplace([identifier = identifier_] { return xdg_config_dir(identifier); }, app.runtime());
  protector_ = make_key_protector(identifier_);
  app.platform().settings_store = &*store_;
  app.platform().key_protector = protector_.get();
  app.platform().locale = &locale_.emplace();
  return {};
}

Status PlatformServices::install_autostart(App& app) {
  app.platform().autostart = &autostart_.emplace(running_executable(), identifier_);
  follow_moved_program(app);
  return {};
}

void PlatformServices::install_desktop(App& app) {
  app.platform().tray_host = &trays_.emplace(std::string(), identifier_ + "-symbolic");
  app.platform().quick_add_command = quick_add_command(running_executable());
  X11Hotkeys& grab = x11_hotkeys_.emplace();
  NotedRoute& fallback =
      GnomeKeybinding::available()
          ? fallback_.emplace(gnome_binding_.emplace(app.platform().quick_add_command),
                              ShortcutRoute::gnome_binding)
          : fallback_.emplace(grab, ShortcutRoute::x11_grab);
  if (wayland_session()) {
    PortalHotkeys& portal = fallback.kind() == ShortcutRoute::gnome_binding
                                ? portal_hotkeys_.emplace(fallback, "a GNOME custom keybinding")
                                : portal_hotkeys_.emplace(fallback);
    routes_.emplace(portal, ShortcutRoute::portal, &fallback, app.platform().quick_add_command);
  } else {
    routes_.emplace(fallback, fallback.kind(), nullptr, app.platform().quick_add_command);
  }
  app.platform().hotkeys = &*routes_;
  app.platform().keyboard_hold = &hold_.emplace(
      [&app](const std::string& label) { return native_toplevel(app.shell().get_window(label)); });
}

}  // namespace tallyjot
