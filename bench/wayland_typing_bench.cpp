// How many of 20 letters typed 0 to 400 ms after a desktop-portal activation
// reach the quick-add field, in a Wayland session: weston with XWayland and a
// keyboard seat, the portal's real frontend over the test backend stand-in;
// or KWin with XWayland, its kglobalaccel and KDE's portal backend, the
// shortcut and the letters pressed through KWin's fake input.
// A figure, not a test; run it with bench/wayland_typing.sh [kwin].

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_session.hpp"
#include "support/loopback.hpp"
#include "support/notion_standin.hpp"
#include "support/portal_standin_client.hpp"
#include "support/sni_watcher.hpp"

using namespace tallyjot::testing;

namespace {

constexpr const char* kLetters = "abcdefghijklmnopqrst";
constexpr int kDelays[] = {0, 50, 100, 200, 400};
constexpr int kTrials = 3;
constexpr const char* kSchema = R"({"object": "database", "id": "db1", "properties": {
  "Name": {"id": "title", "name": "Name", "type": "title", "title": {}}}})";
constexpr const char* kField =
    "const e = document.activeElement; return !!e && (e.matches('input, textarea') || "
    "e.getAttribute('contenteditable') === 'true')";
constexpr const char* kValue =
    "const e = document.activeElement; return e ? String(e.value ?? e.textContent ?? '') : ''";

void settle(int ms) {
  pump_until([] { return false; }, ms);
}

// KWin's fake input, when the session is KWin's.
const char* fake_input() {
  return std::getenv("TALLYJOT_TEST_FAKE_INPUT");
}

void fake(const std::string& args) {
  const std::string command = std::string(fake_input()) + " " + args;
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

void on_seat(const std::string& xdotool) {
  const std::string command =
      "DISPLAY=" + std::string(std::getenv("OUTER_DISPLAY")) + " xdotool " + xdotool;
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

int count_in_order(const std::string& text) {
  int n = 0;
  char last = 0;
  for (char c : text) {
    if (c < 'a' || c > 't' || c <= last) continue;
    ++n;
    last = c;
  }
  return n;
}

}  // namespace

int main() {
  const bool kwin = fake_input() != nullptr;
  if (!kwin && (std::getenv("OUTER_DISPLAY") == nullptr ||
                std::getenv("TALLYJOT_TEST_PORTAL_STANDIN") == nullptr)) {
    std::fprintf(stderr, "run me through bench/wayland_typing.sh\n");
    return 2;
  }
  TempDir temp;
  const auto home = temp.path();
  std::filesystem::create_directories(home / "config" / kIdentifier);
  std::ofstream(home / "config" / kIdentifier / "settings.json")
      << R"({"notion_api_key": "secret_bench", "notion_database_id": "db1", "notion_database_title": "Inbox",
             "shortcut": "CommandOrControl+Shift+M", "prompt_mode": "default", "selected_properties": ["Name"],
             "setup_completed": true, "has_seen_tutorial": true, "language": "en"})";
  NotionStandin notion;
  notion.answer_path("GET", "/v1/databases/db1", {200, kSchema});
  PortalStandin portal;
  if (!kwin) on_seat("search --classname '^weston' windowfocus --sync");
  // The shortcut's press and its release.
  auto press = [&] {
    if (kwin) {
      fake("combo ctrl+shift+m");
    } else {
      portal.activate("bench");
    }
  };
  auto let_go = [&] {
    if (!kwin) portal.deactivate();
  };

  const int inspector = free_port();
  Program program(program_path(),
                  {{"HOME", home.string()},
                   {"XDG_CONFIG_HOME", (home / "config").string()},
                   {"XDG_DATA_HOME", (home / "data").string()},
                   {"XDG_CACHE_HOME", (home / "cache").string()},
                   {"XDG_RUNTIME_DIR", home.string()},
                   {"TALLYJOT_TEST_NOTION_BASE", notion.base_url()},
                   {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector)}});
  if (!program.wait_for_out("Global shortcut registered successfully", kPatienceMs)) {
    std::fprintf(stderr, "the program registered no shortcut\n%s\n", joined(program.err()).c_str());
    return 1;
  }
  WebDriver driver(program_path(), inspector);
  // The settings page loads in the background meanwhile; its first command
  // calls tell that it has.
  program.wait_for_out("Autostart status", 30000);
  settle(500);

  std::printf("letters arriving of 20 typed N ms after a portal activation (%s, default prompt):\n",
              kwin ? "KWin + XWayland, KDE's portal" : "weston + XWayland");
  for (int delay : kDelays) {
    std::vector<int> counts;
    for (int trial = 0; trial < kTrials; ++trial) {
      press();
      settle(delay);
      if (kwin) {
        fake(std::string("type ") + kLetters + " 10");
      } else {
        on_seat(std::string("type --delay 10 ") + kLetters);
      }
      let_go();
      bool ready = wait_window("Add to tallyjot", [](auto& w) { return w && w->viewable; }) &&
                   driver.switch_to_label("quick-add") &&
                   pump_until([&] { return driver.script(kField) == true; }, kPatienceMs);
      // The letters that come have come once the last one has; bounded, for
      // a last one lost.
      std::string text;
      auto read = [&] { return text = driver.script(kValue).get<std::string>(); };
      if (ready) pump_until([&] { return read().find('t') != std::string::npos; }, 3000);
      counts.push_back(ready ? count_in_order(text) : -1);
      // Emptied, so that the saved progress does not carry the letters on.
      if (kwin) {
        fake("combo ctrl+a");
        fake("combo backspace");
      } else {
        on_seat("key ctrl+a BackSpace");
      }
      if (ready) pump_until([&] { return read().empty(); }, 3000);
      press();
      let_go();
      wait_window("Add to tallyjot", [](auto& w) { return !w || !w->viewable; });
      settle(300);
    }
    std::printf("  %3d ms:", delay);
    for (int c : counts) std::printf(" %d/20", c);
    std::printf("\n");
  }
  return 0;
}
