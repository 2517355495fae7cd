#pragma once

#include <mutex>
#include <string>

#include "core/hotkeys.hpp"

namespace tallyjot {

// The shortcut as a GNOME custom keybinding of this program's own, which
// gsd-media-keys serves from any focus: the relocatable path kGnomeBindingPath
// in the media-keys plug-in's custom-keybindings list, with a name, the
// command and the accelerator. Presses do not come back through the handler:
// the command reaches the running program (or starts it). The binding stays
// when the program ends, so that the keys start it again. Other entries of
// the list are never changed; a clash with any binding GNOME holds (another
// custom one, gsd's, mutter's or the shell's) is refused.
class GnomeKeybinding : public Hotkeys {
 public:
  // command: what the binding runs.
  explicit GnomeKeybinding(std::string command) : command_(std::move(command)) {}

  // Whether this session is GNOME's (XDG_CURRENT_DESKTOP names it) and its
  // keybinding settings are installed.
  static bool available();

  Status install(Handler handler) override;
  Status register_hotkey(const Hotkey& hotkey) override;
  // Takes the path out of the list and resets its keys.
  Status unregister_all() override;

 private:
  const std::string command_;
  std::mutex mutex_;
};

inline constexpr const char* kGnomeBindingPath =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tallyjot/";

// The running program's path with --quick-add, quoted for a shell where it
// needs to be: the command a binding runs.
std::string quick_add_command(const std::string& executable);

}  // namespace tallyjot
