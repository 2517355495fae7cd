#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/hotkeys.hpp"
#include "platform/windows/message_window.hpp"

namespace tallyjot {

// System-wide hotkeys with RegisterHotKey on a message-only window of their
// own thread, which also calls the handler. The system reports presses only
// (auto-repeat left out), so the handler never sees a release.
class Win32Hotkeys : public Hotkeys {
 public:
  Win32Hotkeys();
  ~Win32Hotkeys() override;

  Status install(Handler handler) override;
  Status register_hotkey(const Hotkey& hotkey) override;
  Status unregister_all() override;

 private:
  LRESULT on_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  std::mutex mutex_;
  Handler handler_;
  std::vector<Hotkey> registered_;  // index + 1 is the hotkey's id; window thread only
  std::unique_ptr<MessageWindow> window_;
};

// The virtual-key code of a key named by its UI Events code ("KeyM",
// "Digit0", "F1" to "F12", "Space"); nothing for other names.
std::optional<unsigned> virtual_key_of(const std::string& code);

// How Windows names the meta key in messages ("Win+Space").
inline constexpr std::string_view kMetaName = "Win";

}  // namespace tallyjot
