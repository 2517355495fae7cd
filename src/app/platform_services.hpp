#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/key_protector.hpp"
#include "core/shortcut_routes.hpp"
#include "notion/endpoint.hpp"
#include "platform/linux/appindicator_tray.hpp"
#include "platform/linux/env_locale.hpp"
#include "platform/linux/gnome_keybinding.hpp"
#include "platform/linux/portal_hotkeys.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/linux/x11_keyboard_hold.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "settings/store.hpp"

namespace tallyjot {

// The platform services of one run, for the application identifier. Each is
// made when it is handed to the application, by a plug-in or the setup hook,
// and lives as long as this object.
class PlatformServices {
 public:
  explicit PlatformServices(std::string identifier);
  PlatformServices(const PlatformServices&) = delete;
  PlatformServices& operator=(const PlatformServices&) = delete;

  // The key-value store plug-in: the settings files in the configuration
  // folder of the identifier, the API key's protection and the user's
  // languages. The test build may send the Notion requests to a stand-in
  // named by TALLYJOT_TEST_NOTION_BASE; the shipped build reads no variables
  // of its own.
  Status install_settings(App& app);
  // The start-at-login plug-in: an XDG autostart entry for this executable.
  Status install_autostart(App& app);
  // For the setup hook: the tray host, the global shortcut and the keyboard
  // hold. The shortcut's route: in a Wayland session the desktop portal where
  // it offers shortcuts; else, where GNOME runs, a GNOME custom keybinding;
  // else the X11 grab.
  void install_desktop(App& app);

 private:
  const std::string identifier_;
  std::optional<SettingsStore> store_;
  std::unique_ptr<KeyProtector> protector_;
  std::optional<EnvLocale> locale_;
  std::optional<NotionEndpoint> notion_;
  std::optional<XdgAutostart> autostart_;
  std::optional<AppIndicatorTrayHost> trays_;
  std::optional<X11Hotkeys> x11_hotkeys_;
  std::optional<GnomeKeybinding> gnome_binding_;
  std::optional<NotedRoute> fallback_;
  std::optional<PortalHotkeys> portal_hotkeys_;
  std::optional<ShortcutRoutes> routes_;
  std::optional<X11KeyboardHold> hold_;
};

}  // namespace tallyjot
