#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tallyjot {

// A system-wide key combination: modifiers and one physical key, named by its
// UI Events code ("KeyM", "Digit0", "F1", "Space").
struct Hotkey {
  bool alt = false;
  bool control = false;
  bool meta = false;  // the Windows logo / Super key
  bool shift = false;
  std::string key;

  bool operator==(const Hotkey&) const = default;
};

// "Control+Alt+Shift+Super+KeyM": how a hotkey is named in messages, the
// meta key by the name the platform gives it ("Super", "Win").
std::string hotkey_text(const Hotkey& hotkey, std::string_view meta_name = "Super");

// "<Control><Shift>m": a hotkey in the accelerator form GNOME's keybinding
// settings hold.
std::string gnome_accelerator(const Hotkey& hotkey);
// A GNOME accelerator as a hotkey, whatever its spelling ("<Primary><Shift>M",
// "<Ctrl><shift>m"); nothing for an empty or disabled text, or for a key no
// hotkey can name.
std::optional<Hotkey> parse_gnome_accelerator(std::string_view text);

enum class HotkeyState { pressed, released };

// What holds the registered shortcut: the desktop portal, a GNOME custom
// keybinding, an X11 key grab; or nothing.
enum class ShortcutRoute { none, portal, gnome_binding, x11_grab };

// "portal", "gnome_binding", "x11_grab", "none".
std::string_view route_name(ShortcutRoute route);

// System-wide hotkeys. One handler receives every press and release of every
// registered hotkey on the event-loop thread. Register and unregister may be
// called from any thread; they are carried out on the event-loop thread and
// the caller waits for the answer.
class Hotkeys {
 public:
  using Handler = std::function<void(const Hotkey&, HotkeyState)>;

  virtual ~Hotkeys() = default;
  // Installs the handler; done once, before any registration.
  virtual Status install(Handler handler) = 0;
  // Refused when the system will not grant the combination (for instance
  // because another program holds it).
  virtual Status register_hotkey(const Hotkey& hotkey) = 0;
  virtual Status unregister_all() = 0;
  // The keys that work for the latest registration when the system holds
  // other keys than the ones asked for (a binding the desktop kept from
  // before), as the system names them; empty otherwise.
  virtual std::string other_keys_held() const { return {}; }
  // The route that holds the registered hotkey; none while nothing is
  // registered.
  virtual ShortcutRoute route() const { return ShortcutRoute::none; }
};

}  // namespace tallyjot
