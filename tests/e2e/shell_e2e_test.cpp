// The desktop shell in the real program: the settings window and its page,
// the bridge and its grant, the app scheme, links and the exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/linux/script_engine.hpp"
#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

// A missing file leaves the stream failed, so the result is an empty string rather than an error.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts lines that contain the text anywhere, not only as a prefix.
std::size_t count_lines(const std::vector<std::string>& lines, const std::string& text) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

struct Shell : ProgramTest {
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;

  // An ASSERT in a void helper returns only from the helper, so the calling test carries on with
  // program and driver already set.
  void launch(const std::map<std::string, std::string>& extra = {}) {
    program = start_driven(driver, extra);
    ASSERT_TRUE(driver->switch_to_label("main"));
  }
  void wait_shown() {
    // Polls for up to 60 s until exactly one visible X window belongs to tallyjot.
    ASSERT_TRUE(pump_until([] { return visible_windows("tallyjot").size() == 1; }, 60000));
  }
  // Width and height are read together as one array, so both must match in the same read; it gives
  // false after 60 s.
  bool page_size_is(int width, int height) {
    return pump_until(
        [&] {
          return driver->script("return [innerWidth, innerHeight]") == Json({width, height});
        },
        60000);
  }
};

TEST_F(Shell, StartsWithBannerAndAFramelessMainThatItsPageShowsFocusesAndHides) {
  launch();
  auto lines = program->out();
  // By the time the driver is connected, the banner and at least two more lines have been printed.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], kBanner);
  // The page is served from the program's own scheme, not from a file or an http address.
  EXPECT_EQ(driver->script("return location.href"), "tallyjot://localhost/index.html");
  wait_shown();
  const std::string xid = visible_windows("tallyjot").front();
  EXPECT_EQ(driver->call("window.__TALLYJOT__.currentWindow.isVisible()"), Json({{"ok", true}}));
  EXPECT_NE(command_output("xdotool getwindowgeometry " + xid).find("Geometry: 620x640"),
            std::string::npos);
  // Decorations flag set and off; not resizable by the user; a visual with
  // alpha, so the page can be transparent.
  EXPECT_NE(command_output("xprop -id " + xid + " _MOTIF_WM_HINTS").find("= 0x2, 0x0,"),
            std::string::npos);
  // Equal minimum and maximum sizes in the normal hints are how X11 marks a window the user cannot
  // resize; both must be 620 by 640.
  std::string sizes = command_output("xprop -id " + xid + " WM_NORMAL_HINTS");
  EXPECT_NE(sizes.find("minimum size: 620 by 640"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("maximum size: 620 by 640"), std::string::npos) << sizes;
  // Depth 32 is the visual with alpha that the comment above refers to.
  EXPECT_NE(command_output("xwininfo -id " + xid).find("Depth: 32"), std::string::npos);
  EXPECT_TRUE(page_size_is(620, 640));

  EXPECT_EQ(driver->call("window.__TALLYJOT__.currentWindow.hide()"), Json({{"ok", nullptr}}));
  // isVisible reports the hidden state at once. The X window itself is polled below, because
  // unmapping it does not happen synchronously.
  EXPECT_EQ(driver->call("window.__TALLYJOT__.currentWindow.isVisible()"), Json({{"ok", false}}));
  EXPECT_TRUE(pump_until([] { return visible_windows("tallyjot").empty(); }, 60000));

  // The listener is added before show and setFocus, so the focus-changed event they cause is
  // collected in window.seen.
  driver->call(
      "window.__TALLYJOT__.listen('focus-changed', e => (window.seen = window.seen || "
      "[]).push(e))");
  EXPECT_EQ(driver->call("window.__TALLYJOT__.currentWindow.show()"), Json({{"ok", nullptr}}));
  EXPECT_EQ(driver->call("window.__TALLYJOT__.currentWindow.isVisible()"), Json({{"ok", true}}));
  EXPECT_EQ(driver->call("window.__TALLYJOT__.currentWindow.setFocus()"), Json({{"ok", nullptr}}));
  // Focus reaches the page through the window manager only after setFocus has answered, so
  // hasFocus is polled.
  EXPECT_TRUE(
      pump_until([&] { return driver->script("return document.hasFocus()") == true; }, 60000));
  EXPECT_TRUE(pump_until(
      [&] {
        Json seen = driver->script("return window.seen || []");
        for (const auto& e : seen) {
          // Other events, such as a loss of focus, are skipped; only one carrying payload true
          // from source main ends the wait.
          if (e == Json({{"event", "focus-changed"}, {"payload", true}, {"source", "main"}}))
            return true;
        }
        return false;
      },
      60000));

  EXPECT_EQ(driver->call("window.__TALLYJOT__.currentWindow.hide()"), Json({{"ok", nullptr}}));
  EXPECT_TRUE(pump_until([] { return visible_windows("tallyjot").empty(); }, 60000));
}

// The environment of the web process the program started for its pages.
std::vector<std::string> web_process_environment(pid_t program) {
  // Scans /proc for a child of the program whose name starts with "WebKitWebProces", the form the
  // kernel's 15-character name limit leaves. The first match's environ is split on NUL bytes.
  std::vector<std::string> entries;
  pump_until(
      [&] {
        // A process that exits between the listing and the reads yields empty streams, so parent
        // stays 0 and the entry is skipped.
        for (const auto& entry : fs::directory_iterator("/proc")) {
          std::ifstream status(entry.path() / "status");
          std::string line, name;
          pid_t parent = 0;
          while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
            // stoi skips the whitespace that follows "PPid:".
            if (line.rfind("PPid:", 0) == 0) parent = std::stoi(line.substr(5));
          }
          if (parent != program || name.rfind("WebKitWebProces", 0) != 0) continue;
          std::ifstream in(entry.path() / "environ", std::ios::binary);
          for (std::string e; std::getline(in, e, '\0');) entries.push_back(e);
          return true;
        }
        return false;
      },
      60000);
  // The list is empty if no web process appeared within 60 s, and callers assert against that.
  return entries;
}

// The pages' script engine gets the program's options through the web
// process's environment; an option the caller gave stays as given.
TEST_F(Shell, TheWebProcessRunsWithTheScriptEngineOptionsUnlessTheCallerChoseOtherwise) {
  // Each option is written as NAME=value, the form it takes in environ.
  std::vector<std::string> chosen;
  for (const auto& option : script_engine_options())
    chosen.push_back(std::string(option.name) + "=" + option.value);
  ASSERT_FALSE(chosen.empty());
  // The first option's name with the value true stands for the caller's own choice. The assertion
  // makes sure this differs from the program's value, so the two cases can tell which one won.
  const std::string given = script_engine_options()[0].name;
  ASSERT_NE(chosen[0], given + "=true");
  struct Case {
    std::map<std::string, std::string> given;
    std::vector<std::string> seen;
  };
  std::vector<std::string> with_given = chosen;
  with_given[0] = given + "=true";
  // Case one passes no environment and expects every option at the program's value. Case two
  // passes the first option as true and expects it in place of the default, with the rest
  // unchanged.
  const Case cases[] = {{{}, chosen}, {{{given, "true"}}, with_given}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seen[0]);
    launch(c.given);
    const auto entries = web_process_environment(program->pid());
    ASSERT_FALSE(entries.empty());
    for (const auto& seen : c.seen)
      EXPECT_EQ(std::count(entries.begin(), entries.end(), seen), 1) << seen;
    // A complete readyState shows the page still loads under these options.
    EXPECT_EQ(driver->script("return document.readyState"), "complete");
    // Both are released before the next case's launch assigns new ones.
    driver.reset();
    program.reset();
  }
}

TEST_F(Shell, PageDragsItsWindowFromAPress) {
  launch();
  // The window is shown explicitly; wait_shown then confirms the X window is mapped.
  driver->call("window.__TALLYJOT__.currentWindow.show()");
  wait_shown();
  const std::string xid = visible_windows("tallyjot").front();
  // Parses xdotool's "Position: X,Y" text. If nothing matches, the result is an empty string.
  auto position = [&] {
    std::string out = command_output("xdotool getwindowgeometry " + xid);
    std::smatch m;
    return std::regex_search(out, m, std::regex("Position: (\\S+)")) ? m[1].str() : std::string();
  };
  const std::string before = position();
  // startDragging runs inside the page's own mousedown handler, so it follows a real pointer
  // press. window.dragging records that its promise resolved.
  driver->script(
      "document.addEventListener('mousedown', () => "
      "window.__TALLYJOT__.currentWindow.startDragging()"
      ".then(() => { window.dragging = true; }))");
  // The press lands 100 px into the window, wherever it was placed.
  int x = 0, y = 0;
  // Both numbers must be read. For example, "312,210" gives x 312 and y 210, so the press lands at
  // 412,310.
  ASSERT_EQ(std::sscanf(before.c_str(), "%d,%d", &x, &y), 2) << before;
  auto move_to = [&](int dx, int dy) {
    return "xdotool mousemove " + std::to_string(x + dx) + " " + std::to_string(y + dy);
  };
  ASSERT_EQ(std::system((move_to(100, 100) + " mousedown 1").c_str()), 0);
  ASSERT_TRUE(
      pump_until([&] { return driver->script("return window.dragging === true") == true; }, 60000));
  // The pointer moves twice, each time 50 px right and 30 px down. After each move, a 100 ms pump
  // whose predicate never passes just lets events run.
  for (auto [dx, dy] : {std::pair(150, 130), std::pair(200, 160)}) {
    ASSERT_EQ(std::system(move_to(dx, dy).c_str()), 0);
    pump_until([] { return false; }, 100);
  }
  ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
  // Only a change of position is asserted, not the exact 100,60 offset.
  EXPECT_TRUE(pump_until([&] { return position() != before; }, 60000)) << before;
}

TEST_F(Shell, PageCallsCommandsAndTheGrantRefusesWhatPagesMayNotDo) {
  launch();
  // Called without arguments; a fresh home gives the default shortcut and no selected properties.
  Json snapshot = driver->call("window.__TALLYJOT__.invoke('load_settings')")["ok"];
  EXPECT_EQ(snapshot["shortcut"], "CommandOrControl+Shift+M");
  EXPECT_EQ(snapshot["selected_properties"], Json::array());
  // The internals object reaches the same command and returns an identical snapshot.
  EXPECT_EQ(driver->call("window.__TALLYJOT_INTERNALS__.invoke('load_settings')")["ok"], snapshot);
  // Each call must come back as an err answer with exactly this text. The causes are an unknown
  // command, a missing apiKey, a byte payload where a keyed value is needed, and an array in place
  // of an object.
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"invoke('close_window')", "Command close_window not found"},
      {"invoke('debug_parameters', {})",
       "invalid args `apiKey` for command `debug_parameters`: command debug_parameters missing "
       "required key apiKey"},
      {"invoke('debug_parameters', new Uint8Array([1, 2]))",
       "invalid args `apiKey` for command `debug_parameters`: command debug_parameters expected a "
       "value for key "
       "apiKey but the IPC call used a bytes payload"},
      {"invoke('load_settings', [1])", "command arguments must be an object"},
  };
  for (const auto& [call, error] : answers) {
    EXPECT_EQ(driver->call("window.__TALLYJOT__." + call), Json({{"err", error}})) << call;
  }
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"shell:window.set_size", "{width: 10, height: 10}"},
      {"shell:window.set_always_on_top", "{alwaysOnTop: true}"},
      {"shell:window.set_decorations", "{decorations: true}"},
      {"shell:window.set_position", "{x: 0, y: 0}"},
      {"shell:window.create", "{label: 'other'}"},
      {"shell:store.set", "{key: 'k', value: 1}"},
      {"shell:dialog.open", "{}"},
      {"shell:positioner.move_window", "{position: 0}"},
  };
  for (const auto& [op, args] : refused) {
    // op.substr(6) drops "shell:", so "shell:window.set_size" is refused as "window.set_size not
    // allowed on window main".
    EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('" + op + "', " + args + ")"),
              Json({{"err", op.substr(6) + " not allowed on window main"}}))
        << op;
  }
  // Nothing changed, and what the pages use keeps working.
  wait_shown();
  // The size and visibility still match after the refusals, so none of the refused window
  // operations took effect.
  EXPECT_TRUE(page_size_is(620, 640));
  EXPECT_EQ(driver->call("window.__TALLYJOT__.currentWindow.isVisible()"), Json({{"ok", true}}));
  // listen still resolves to a function, so event subscription remains granted.
  EXPECT_EQ(
      driver->call("window.__TALLYJOT__.listen('settings-reset', () => {}).then(f => typeof f)"),
      Json({{"ok", "function"}}));
}

TEST_F(Shell, MessagesNotSentByThePageScriptAreDroppedWithALogLine) {
  launch();
  // These go straight to the message handler, bypassing the bridge script: non-JSON, a JSON array,
  // a well-formed command, an object without cmd, and a number. All five are dropped, the
  // well-formed one included.
  for (const char* message :
       {"'not json'", "'[1, 2]'", "JSON.stringify({id: 1, cmd: 'load_settings'})",
        "JSON.stringify({id: 1})", "42"}) {
    driver->script(std::string("window.webkit.messageHandlers.tallyjot.postMessage(") + message +
                   ")");
  }
  EXPECT_TRUE(pump_until(
      [&] {
        return count_lines(program->err(),
                           "Dropped a page message from outside the program's own "
                           "document in window main") == 5;
      },
      60000))
      << joined(program->err());
  // The bridge still answers afterwards, and wait_exit(0) reports no exit, so the bad messages did
  // not end the process.
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('test_command')"),
            Json({{"ok", "GTK3 (app.cpp) is working!"}}));
  EXPECT_FALSE(program->wait_exit(0).has_value());
}

TEST_F(Shell, APageOfAnotherOriginGetsNothing) {
  NotionStandin other;
  other.answer({.body = "<!doctype html><title>other</title><p>other origin</p>",
                .content_type = "text/html"});
  const std::string url = other.base_url() + "/";

  // Test builds only: windows may show pages of this origin in place.
  launch({{"TALLYJOT_TEST_FOREIGN_ORIGIN", other.base_url()}});
  wait_shown();
  // The navigation goes through the WebDriver url command, so the view leaves the program's own
  // scheme.
  driver->command("POST", "/url", {{"url", url}});
  ASSERT_TRUE(pump_until([&] { return driver->script("return location.href") == url; }, 60000));
  // Neither bridge object exists on a page of another origin.
  EXPECT_EQ(
      driver->script("return [typeof window.__TALLYJOT__, typeof window.__TALLYJOT_INTERNALS__]"),
      Json({"undefined", "undefined"}));
  // Even raw posts naming a window operation or a command are dropped; together with the next post
  // they make the two log lines counted below.
  driver->script(
      "window.webkit.messageHandlers.tallyjot.postMessage(JSON.stringify({id: 1, cmd: "
      "'shell:window.show'}))");
  driver->script(
      "window.webkit.messageHandlers.tallyjot.postMessage(JSON.stringify({id: 2, cmd: "
      "'load_settings'}))");
  EXPECT_TRUE(pump_until(
      [&] {
        return count_lines(program->err(),
                           "Dropped a page message from outside the program's own "
                           "document in window main") == 2;
      },
      60000))
      << joined(program->err());
}

TEST_F(Shell, AppSchemeServesThePagesWithTheLookupRule) {
  launch();
  // index.html is fetched once as the body every fallback is compared against, and its first src
  // attribute is taken as the script asset.
  const std::string index =
      driver->call("fetch('/index.html').then(r => r.text())")["ok"].get<std::string>();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(index, m, std::regex("src=\"([^\"]+)\"")));
  const std::string script = m[1];
  // Every one of these paths gets the body of index.html. The content type follows the extension,
  // so the malformed percent escape ending in .css is labelled text/css while still serving
  // index.html.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "text/html"},
      {"/?window=quick-add", "text/html"},
      {"/index.html#top", "text/html"},
      {"/assets/", "text/html"},
      {"/no/such/page", "text/html"},
      {"/%69ndex.html", "text/html"},
      {"/%E0%A4%A.css", "text/css"},
      {"/index", "text/html"},
  };
  for (const auto& [path, kind] : cases) {
    Json answer = driver->call(
        "fetch(" + Json(path).dump() +
        ").then(r => r.text().then(t => [t === " + Json(index).dump() +
        ", r.headers.get('content-type'), r.headers.get('access-control-allow-origin')]))");
    // Every answer also carries the program's own origin in Access-Control-Allow-Origin.
    EXPECT_EQ(answer, Json({{"ok", {true, kind, "tallyjot://localhost"}}})) << path;
  }
  // The real script asset keeps a JavaScript content type.
  EXPECT_EQ(
      driver->call("fetch(" + Json(script).dump() + ").then(r => r.headers.get('content-type'))"),
      Json({{"ok", "text/javascript"}}));
}

TEST_F(Shell, LinkToAnotherOriginOpensInTheSystemHandlerNeverInTheView) {
  // The record file collects every URL the stub handler is launched with, one per line.
  const fs::path record = home / "opened.txt";
  fs::create_directories(home / "data/applications");
  fs::create_directories(home / "config");
  // The desktop entry's Exec appends %u to the record file, and mimeapps.list makes it the default
  // for https and file URLs.
  std::ofstream(home / "data/applications/record-url.desktop")
      << "[Desktop Entry]\nType=Application\nName=Record\nExec=sh -c 'echo \"$1\" >> "
      << record.string() << "' sh %u\nMimeType=x-scheme-handler/https;x-scheme-handler/file;\n";
  std::ofstream(home / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=record-url.desktop\n"
         "x-scheme-handler/file=record-url.desktop\n";
  launch();
  // Adds two target=_blank links, one file and one https, and one plain https link meant for a
  // Control-held click.
  driver->script(R"(
    for (const [id, href] of [['file', 'file:///etc/hostname'], ['web', 'https://example.invalid/page']]) {
      const a = document.createElement('a');
      a.id = id; a.href = href; a.target = '_blank'; a.textContent = id;
      document.body.appendChild(a);
    }
    const a = document.createElement('a');
    a.id = 'ctrl'; a.href = 'https://example.invalid/held'; a.textContent = 'ctrl';
    document.body.appendChild(a);)");
  // The user's own clicks: only those open a link.
  auto element = [&](const std::string& id) {
    Json found =
        driver->command("POST", "/element", {{"using", "css selector"}, {"value", "#" + id}});
    EXPECT_TRUE(found.contains("value") && found["value"].is_object()) << found.dump();
    return found["value"].is_object() ? found["value"].begin().value().get<std::string>()
                                      : std::string();
  };
  // WebDriver clicks count as the user's own. The file link is clicked too, but the final list
  // holds only https URLs.
  driver->command("POST", "/element/" + element("file") + "/click");
  driver->command("POST", "/element/" + element("web") + "/click");
  // The origin refers to the #ctrl element, so the pointer moves to its centre.
  const Json origin = {{"element-6066-11e4-a52e-4f735466cecf", element("ctrl")}};
  // The key and pointer sources advance tick by tick together. Control goes down on tick one, the
  // pointer moves, presses and releases on ticks two to four, and Control comes up on tick five,
  // so the click happens with Control held.
  driver->command("POST", "/actions",
                  {{"actions",
                    {{{"type", "key"},
                      {"id", "keyboard"},
                      {"actions",
                       {{{"type", "keyDown"}, {"value", "\uE009"}},
                        {{"type", "pause"}, {"duration", 0}},
                        {{"type", "pause"}, {"duration", 0}},
                        {{"type", "pause"}, {"duration", 0}},
                        {{"type", "keyUp"}, {"value", "\uE009"}}}}},
                     {{"type", "pointer"},
                      {"id", "mouse"},
                      {"parameters", {{"pointerType", "mouse"}}},
                      {"actions",
                       {{{"type", "pause"}, {"duration", 0}},
                        {{"type", "pointerMove"}, {"origin", origin}, {"x", 0}, {"y", 0}},
                        {{"type", "pointerDown"}, {"button", 0}},
                        {{"type", "pointerUp"}, {"button", 0}},
                        {{"type", "pause"}, {"duration", 0}}}}}}}});
  // The URLs are sorted because each launch of the handler appends on its own, so their order in
  // the file can vary.
  auto opened = [&] {
    std::istringstream in(slurp(record));
    std::vector<std::string> urls;
    for (std::string u; in >> u;) urls.push_back(u);
    std::sort(urls.begin(), urls.end());
    return urls;
  };
  // After waiting for two URLs, the test requires exactly the two https links, so the file link
  // never reached the handler.
  ASSERT_TRUE(pump_until([&] { return opened().size() >= 2; }, 60000));
  EXPECT_EQ(opened(), (std::vector<std::string>{"https://example.invalid/held",
                                                "https://example.invalid/page"}));
  // The view never navigated: every link went to the system handler.
  EXPECT_EQ(driver->script("return location.href"), "tallyjot://localhost/index.html");
  // When asked directly, the opener refuses a file URL with an err answer.
  EXPECT_EQ(
      driver->call(
          "window.__TALLYJOT__.invoke('shell:opener.open_url', {url: 'file:///etc/hostname'})"),
      Json({{"err", "opening file:///etc/hostname is not allowed"}}));
}

TEST_F(Shell, ClosingMainEndsTheProcessWithCode0AndLocalStorageSurvives) {
  launch();
  // The second launch in this test uses the same home, so this value must be read back there.
  driver->script("localStorage.setItem('e2e-probe', 'written in the first run')");
  driver->command("DELETE", "/window");
  EXPECT_EQ(program->wait_exit(60000), 0);
  // Exactly one destroy line on stdout, and no panic text on stderr.
  EXPECT_EQ(count_lines(program->out(), "Window 'main' was destroyed."), 1u);
  EXPECT_EQ(count_lines(program->err(), "panicked"), 0u);
  // Driver and program are released before the relaunch.
  driver.reset();
  program.reset();

  launch();
  EXPECT_EQ(driver->script("return localStorage.getItem('e2e-probe')"), "written in the first run");
}

TEST_F(Shell, WithoutADisplayRunFailsWithOneErrorLineAndCode0) {
  // The second list names the variables removed from the environment, so the program sees neither
  // display.
  auto bare = start({}, {"DISPLAY", "WAYLAND_DISPLAY"});
  // The run fails, yet the exit code is still 0.
  EXPECT_EQ(bare->wait_exit(60000), 0);
  auto out = bare->out();
  // Stdout holds exactly three lines, the banner first; the failure goes to stderr as a single
  // line.
  ASSERT_EQ(out.size(), 3u) << joined(out);
  EXPECT_EQ(out[0], kBanner);
  EXPECT_EQ(count_lines(bare->err(), "Application error: "), 1u) << joined(bare->err());
  EXPECT_EQ(count_lines(bare->err(), "panicked"), 0u);
}

}  // namespace
}  // namespace tallyjot::testing
