// The shortcut parser on arbitrary text, and the start-up registration that
// falls back when the stored text does not parse.
#include <cstddef>
#include <cstdint>

#include "desktop/shortcut.hpp"
#include "support/fuzz_app.hpp"

using namespace tallyjot;
using namespace tallyjot::fuzzing;

namespace {

// The hotkey's own text with the key as a shortcut text names it ("M", not
// "KeyM").
std::string canonical(Hotkey h) {
  if (h.key.rfind("Key", 0) == 0 || h.key.rfind("Digit", 0) == 0)
    h.key = h.key.substr(h.key.size() - 1);
  return hotkey_text(h);
}

bool known_key(const std::string& key) {
  if (key.size() == 4 && key.rfind("Key", 0) == 0) return key[3] >= 'A' && key[3] <= 'Z';
  if (key.size() == 6 && key.rfind("Digit", 0) == 0) return key[5] >= '0' && key[5] <= '9';
  if (key == "Space") return true;
  for (int n = 1; n <= 12; ++n) {
    if (key == "F" + std::to_string(n)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LogCapture logs;
  static FuzzProgram program(scratch_dir("shortcut"));
  const std::string text(as_text(data, size));

  auto parsed = parse_shortcut(text);
  if (parsed) {
    if (!known_key(parsed->key)) fault("parsed to an unknown key: " + parsed->key);
    if (!parsed->alt && !parsed->control && !parsed->meta && !parsed->shift)
      fault("parsed without a modifier");
    if (text.find('+') == std::string::npos) fault("parsed without a '+'");
    auto again = parse_shortcut(canonical(*parsed));
    if (!again || !(*again == *parsed))
      fault("the canonical form parses differently: " + canonical(*parsed));
  }

  program.hotkeys.unregister_all();
  program.state.shortcut.set(text);
  register_stored_shortcut(program.app);
  const Hotkey want = parsed ? *parsed : FALLBACK_SHORTCUT;
  if (want.key != "F12") {
    std::lock_guard lock(program.hotkeys.mutex);
    if (program.hotkeys.registered.size() != 1 || !(program.hotkeys.registered[0] == want)) {
      fault("the registered hotkey is not the parsed one or the fallback");
    }
  }
  logs.take();
  return 0;
}
