// Presses keys in a KWin session through KWin's fake-input protocol. KWin
// grants the protocol only to a program whose desktop file names it
// (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input).
//   fake_input_keys combo ctrl+shift+m    press the keys together, release
//   fake_input_keys type abc [DELAY_MS]   type lower-case letters and digits
// Exits 0 once KWin has received every event.

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake-input-client-protocol.h"

namespace {

// Turns key names from the command line into Linux input key codes and sends them to the
// compositor as fake keyboard events. main checks every name before connecting, then binds the
// fake-input global through the registry listener, authenticates, and sends presses and releases
// through key. The bound global sits in this file-level pointer, which on_global fills and main
// and key read.
org_kde_kwin_fake_input* fake_input = nullptr;

void on_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
    fake_input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry = {on_global, on_global_remove};

// Named keys are looked up first. A single letter maps by its place in its row: "e" is at index 2
// of "qwertyuiop", so the result is KEY_Q + 2. Upper case, punctuation and unknown names give -1.
int code_of(const std::string& name) {
  static const std::map<std::string, int> named = {
      {"ctrl", KEY_LEFTCTRL},  {"shift", KEY_LEFTSHIFT}, {"alt", KEY_LEFTALT},
      {"super", KEY_LEFTMETA}, {"space", KEY_SPACE},     {"backspace", KEY_BACKSPACE},
      {"return", KEY_ENTER},   {"escape", KEY_ESC},
  };
  if (auto it = named.find(name); it != named.end()) return it->second;
  // The rows of a US keyboard, each from its first key code.
  static const std::vector<std::pair<int, std::string>> rows = {
      {KEY_Q, "qwertyuiop"}, {KEY_A, "asdfghjkl"}, {KEY_Z, "zxcvbnm"}};
  for (const auto& [first, row] : rows) {
    if (name.size() == 1 && row.find(name[0]) != std::string::npos)
      return first + static_cast<int>(row.find(name[0]));
  }
  // KEY_1 to KEY_9 are consecutive, but KEY_0 comes after KEY_9, so "0" needs its own case.
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') return KEY_1 + (name[0] - '1');
  if (name == "0") return KEY_0;
  return -1;
}

void key(wl_display* display, int code, bool down) {
  org_kde_kwin_fake_input_keyboard_key(
      fake_input, static_cast<uint32_t>(code),
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  // The roundtrip waits until the compositor has handled this event before the next one is sent.
  wl_display_roundtrip(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fake_input_keys combo KEYS | type TEXT [DELAY_MS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  std::vector<int> codes;
  if (mode == "combo") {
    std::string keys = argv[2];
    std::size_t start = 0;
    while (true) {
      const std::size_t plus = keys.find('+', start);
      // A length of npos takes the rest of the string, so "ctrl+shift+m" splits into ctrl, shift
      // and m. An empty piece, as in "ctrl++m", maps to -1 and is rejected below.
      codes.push_back(code_of(keys.substr(start, plus == std::string::npos ? plus : plus - start)));
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
  } else {
    // Any mode other than "combo" is treated as typing, one key per character.
    for (char c : std::string(argv[2])) codes.push_back(code_of(std::string(1, c)));
  }
  for (int code : codes) {
    if (code < 0) {
      std::fprintf(stderr, "fake_input_keys: a key of %s has no code here\n", argv[2]);
      return 2;
    }
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "fake_input_keys: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  // The roundtrip makes the registry announce its globals, so on_global has run before fake_input
  // is checked.
  wl_display_roundtrip(display);
  if (fake_input == nullptr) {
    std::fprintf(stderr, "fake_input_keys: the compositor offers no fake input to this program\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake_input, "tallyjot tests", "key presses of a test");
  wl_display_roundtrip(display);
  if (mode == "combo") {
    for (int code : codes) key(display, code, true);
    // Keys are released in reverse order, so the modifiers stay held until the last key is up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) key(display, *it, false);
  } else {
    // std::stoi throws if DELAY_MS is not a number.
    const int delay = argc > 3 ? std::stoi(argv[3]) : 30;
    for (int code : codes) {
      key(display, code, true);
      key(display, code, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
  }
  wl_display_disconnect(display);
  return 0;
}
