#include "platform/windows/win32_hotkeys.hpp"

#include "platform/windows/win_text.hpp"

namespace tallyjot {

std::optional<unsigned> virtual_key_of(const std::string& code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return unsigned(code[3]);
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return unsigned(code[5]);
  if (code == "Space") return VK_SPACE;
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (code[1] != '0' && n >= 1 && n <= 12) return unsigned(VK_F1 + n - 1);
  }
  return std::nullopt;
}

Win32Hotkeys::Win32Hotkeys()
    : window_(std::make_unique<MessageWindow>(
          [this](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
            return on_message(hwnd, message, wparam, lparam);
          })) {}

Win32Hotkeys::~Win32Hotkeys() {
  unregister_all();
  window_.reset();
}

Status Win32Hotkeys::install(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  return {};
}

Status Win32Hotkeys::register_hotkey(const Hotkey& hotkey) {
  auto vk = virtual_key_of(hotkey.key);
  if (!vk) return Error{"the key " + hotkey.key + " cannot be registered"};
  return window_->call([&]() -> Status {
    HWND hwnd = window_->hwnd();
    if (hwnd == nullptr) return Error{"the hotkey window could not be made"};
    UINT modifiers = MOD_NOREPEAT;
    if (hotkey.alt) modifiers |= MOD_ALT;
    if (hotkey.control) modifiers |= MOD_CONTROL;
    if (hotkey.shift) modifiers |= MOD_SHIFT;
    if (hotkey.meta) modifiers |= MOD_WIN;
    int id = static_cast<int>(registered_.size()) + 1;
    if (!RegisterHotKey(hwnd, id, modifiers, *vk)) {
      DWORD error = GetLastError();
      if (error == ERROR_HOTKEY_ALREADY_REGISTERED) {
        return Error{hotkey_text(hotkey, kMetaName) + " is already held by another program"};
      }
      return Error{"the system refused " + hotkey_text(hotkey, kMetaName) + ": " +
                   system_error_text(error)};
    }
    registered_.push_back(hotkey);
    return {};
  });
}

Status Win32Hotkeys::unregister_all() {
  return window_->call([&]() -> Status {
    std::string failed;
    for (std::size_t i = 0; i < registered_.size(); ++i) {
      if (!UnregisterHotKey(window_->hwnd(), static_cast<int>(i) + 1) && failed.empty()) {
        failed = system_error_text(GetLastError());
      }
    }
    registered_.clear();
    if (!failed.empty()) return Error{failed};
    return {};
  });
}

LRESULT Win32Hotkeys::on_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_HOTKEY) return DefWindowProcW(hwnd, message, wparam, lparam);
  auto index = static_cast<std::size_t>(wparam) - 1;
  if (index >= registered_.size()) return 0;
  Hotkey hotkey = registered_[index];
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) handler(hotkey, HotkeyState::pressed);
  return 0;
}

}  // namespace tallyjot
