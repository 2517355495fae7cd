// Where the user waits inside the pages, in the real program's webview, with
// the pages timing their own events. Run it with bench/pages.sh, which builds
// the optimised program that WebKitWebDriver may drive (bench-driven preset)
// and gives it a private X server and D-Bus session.
//
//   1 a keystroke: from its key event to its input event handled, typed by
//     XTest into the settings key field, the prompt's title and notes fields
//     and the people search; floor: a plain input added to the same page
//   2 a large workspace (a database of 200 properties with a select of
//     10,000 options, 100 users, 100 databases): from the answer's arrival
//     in the page, and from the key or click that asked, to the step drawn
//     with the keyboard in it, for the properties step, the option list in
//     both prompt styles and the people picker
//   3 the web process's memory with the prompt open on that database, against
//     the same with a database of 100 properties
//
// With "idle": what the hidden settings page runs while the program idles.

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "anonymous_memory.hpp"
#include "support/e2e_session.hpp"
#include "support/loopback.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

using namespace tallyjot::testing;
using tallyjot::Json;

namespace {

namespace fs = std::filesystem;

constexpr int kLetters = 20;
constexpr int kRepeats = 5;
constexpr int kWaitMs = 30000;

// Where the run is, on standard error.
void note(const char* what) {
  std::fprintf(stderr, "page_bench: %s\n", what);
}

void settle(int ms) {
  pump_until([] { return false; }, ms);
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double high(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[(v.size() * 9) / 10 < v.size() ? (v.size() * 9) / 10 : v.size() - 1];
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

void xdotool(const std::string& args) {
  if (std::system(("xdotool " + args).c_str()) != 0)
    std::fprintf(stderr, "failed: xdotool %s\n", args.c_str());
}

// The page's own clock: each key's time from its keydown to its input event
// (the page's handlers have run by then: the listener is the window's, the
// last one the event reaches); the last Ctrl+Enter or Escape; when each
// command's answer arrived (the pages log it); and a wait for a part of the
// page drawn with the keyboard in it.
constexpr const char* kProbe = R"JS(
if (!window.__bench) {
  const b = window.__bench = { keys: [], answers: {}, pressed: undefined, moved: undefined };
  addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === 'Escape') b.moved = e.timeStamp;
    else if (e.key.length === 1) b.pressed = e.timeStamp;
  }, true);
  addEventListener('input', () => {
    if (b.pressed === undefined) return;
    b.keys.push(performance.now() - b.pressed);
    b.pressed = undefined;
  });
  const log = console.log;
  console.log = function (...args) {
    const m = typeof args[0] === 'string' && /^\[DEBUG\] Command '([a-z_]+)' succeeded/.exec(args[0]);
    if (m) b.answers[m[1]] = performance.now();
    return log.apply(this, args);
  };
  // Resolves once `box` holds `content` and the focus is in the step (or,
  // with `anywhere`, on the page), two frames later (the second one is drawn
  // with it).
  b.ready = (box, content, anywhere) => new Promise((resolve) => {
    let done = false;
    const check = () => {
      if (done) return;
      const el = document.querySelector(box);
      const a = document.activeElement;
      if (!el || !el.querySelector(content) || !a || a === document.body) return;
      if (!anywhere && !el.contains(a) && !a.closest('[data-testid=step-area]')) return;
      done = true;
      observer.disconnect();
      clearInterval(timer);
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())));
    };
    const observer = new MutationObserver(check);
    observer.observe(document, { subtree: true, childList: true, attributes: true });
    document.addEventListener('focusin', check, true);
    const timer = setInterval(check, 4);
    check();
  });
}
return true;
)JS";

// Waits until the page's timers come on time (100 ms in a row), so that keys
// are timed against the page's own handling of them, not its opening work.
void quiet(WebDriver& driver) {
  driver.call(
      "(async () => { let calm = 0; for (let i = 0; i < 500 && calm < 10; i++) {"
      "const t = performance.now(); await new Promise((r) => setTimeout(r, 10));"
      "calm = performance.now() - t < 15 ? calm + 1 : 0; } return calm; })()");
}

struct Keys {
  std::vector<double> field, plain;
};

// Letters typed into the focused field, at a quick typist's pace; their times.
std::vector<double> type_letters(WebDriver& driver, int count) {
  quiet(driver);
  driver.script("window.__bench.keys = []; return true;");
  std::string letters;
  for (int i = 0; i < count; ++i) letters += static_cast<char>('a' + i % 26);
  xdotool("type --delay 60 " + letters);
  pump_until([&] { return driver.script("return window.__bench.keys.length").get<int>() >= count; },
             5000);
  std::vector<double> out;
  for (auto& v : driver.script("return window.__bench.keys")) out.push_back(v.get<double>());
  return out;
}

// The same letters into a plain input added to the page, then removed.
std::vector<double> plain_letters(WebDriver& driver, int count) {
  driver.script(
      "const i = document.createElement('input'); i.id = 'bench-plain';"
      "i.style = 'position:fixed;left:0;top:0;z-index:99999;width:80px';"
      "document.body.appendChild(i); i.focus(); return true;");
  auto out = type_letters(driver, count);
  driver.script("document.getElementById('bench-plain').remove(); return true;");
  return out;
}

struct Reached {
  double from_key = -1;     // the key that asked -> drawn
  double from_answer = -1;  // the answer's arrival in the page -> drawn (-1: none asked)
};

// Presses keys that move the prompt on and waits for the step `box` with
// `content`; the answer of `command` (if any) times the second figure.
Reached reach(WebDriver& driver, const std::string& keys, const std::string& box,
              const std::string& content, const std::string& command = "") {
  driver.script(
      "const b = window.__bench; b.answers = {}; b.drawn = undefined; b.moved = undefined;"
      "b.ready(" +
      Json(box).dump() + ", " + Json(content).dump() +
      ").then((t) => { b.drawn = t; }); return true;");
  xdotool("key " + keys);
  Reached r;
  if (!pump_until(
          [&] { return driver.script("return window.__bench.drawn !== undefined") == true; },
          kWaitMs)) {
    std::fprintf(stderr, "never drawn: %s\n", box.c_str());
    return r;
  }
  Json t = driver.script("const b = window.__bench; return [b.drawn, b.moved ?? null, b.answers[" +
                         Json(command).dump() + "] ?? null];");
  if (!t[1].is_null()) r.from_key = t[0].get<double>() - t[1].get<double>();
  if (!t[2].is_null()) r.from_answer = t[0].get<double>() - t[2].get<double>();
  return r;
}

// Proportional set size and anonymous dirty pages of the program's web
// processes, in MB.
struct WebMemory {
  double pss = 0, anonymous = 0;
};
WebMemory web_memory(pid_t program) {
  WebMemory m;
  for (auto& entry : fs::directory_iterator("/proc")) {
    const std::string base = entry.path().filename();
    if (base.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm;
    std::getline(std::ifstream(entry.path() / "comm"), comm);
    if (comm != "WebKitWebProces") continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != program) continue;
    std::ifstream rollup(entry.path() / "smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Pss:", 0) == 0) m.pss += std::stol(line.substr(4)) / 1024.0;
    }
    m.anonymous += tallyjot::bench::anonymous_dirty(std::stoi(base)) / 1024.0;
  }
  return m;
}

// A schema of `count` properties: the title Name, the people Owner, the
// select Tag with `options` options, the rest text, numbers and checkboxes.
std::string schema(int count, int options) {
  Json p = Json::object();
  p["Name"] = {{"id", "title"}, {"name", "Name"}, {"type", "title"}, {"title", Json::object()}};
  p["Owner"] = {{"id", "own"}, {"name", "Owner"}, {"type", "people"}, {"people", Json::object()}};
  Json list = Json::array();
  for (int i = 0; i < options; ++i) {
    list.push_back({{"id", "o" + std::to_string(i)},
                    {"name", "Option " + std::to_string(i)},
                    {"color", i % 2 ? "blue" : "green"}});
  }
  p["Tag"] = {{"id", "tag"}, {"name", "Tag"}, {"type", "select"}, {"select", {{"options", list}}}};
  static const char* kinds[] = {"rich_text", "number", "checkbox"};
  for (int i = 3; i < count; ++i) {
    const std::string name = "Field " + std::to_string(i);
    const char* kind = kinds[i % 3];
    p[name] = {
        {"id", "f" + std::to_string(i)}, {"name", name}, {"type", kind}, {kind, Json::object()}};
  }
  return p.dump();
}

// One page of users, as Notion answers a list of at most 100.
std::string users(int count) {
  Json results = Json::array();
  for (int i = 0; i < count; ++i) {
    results.push_back({{"object", "user"},
                       {"id", "user-" + std::to_string(i)},
                       {"type", "person"},
                       {"name", "Person " + std::to_string(i)},
                       {"avatar_url", nullptr},
                       {"person", {{"email", "p" + std::to_string(i) + "@example.com"}}}});
  }
  return Json{
      {"object", "list"}, {"results", results}, {"has_more", false}, {"next_cursor", nullptr}}
      .dump();
}

struct Run {
  Keys title, notes, search, key;
  std::vector<Reached> properties, options, people;
  WebMemory memory;
  bool ok = false;
};

// One program on a workspace whose database "db" has this schema, the
// prompt in this style.
Run run(const std::string& style, int properties, int options, bool settings_figures) {
  Run out;
  TempDir temp;
  const auto home = temp.path();
  fs::create_directories(home / "config" / kIdentifier);
  std::ofstream(home / "config" / kIdentifier / "settings.json")
      << R"({"notion_api_key": "secret_bench", "notion_database_id": "db", "notion_database_title": "Big",
             "shortcut": "CommandOrControl+Shift+M", "prompt_mode": ")"
      << style << R"(", "selected_properties": ["Name", "Owner", "Tag"],
             "setup_completed": true, "has_seen_tutorial": true, "language": "en"})";
  NotionStandin notion;
  notion.add_database("db", "Big", {{"db-source", "Big"}}, schema(properties, options));
  for (int i = 0; i < 99; ++i) {
    notion.add_database("other-" + std::to_string(i), "Database " + std::to_string(i),
                        {{"other-source-" + std::to_string(i), "Database " + std::to_string(i)}},
                        schema(10, 5));
  }
  notion.answer_path("GET", "/v1/users", {200, users(100)});
  const int inspector = free_port();
  const std::map<std::string, std::string> env = {{"HOME", home.string()},
                                                  {"XDG_CONFIG_HOME", (home / "config").string()},
                                                  {"XDG_DATA_HOME", (home / "data").string()},
                                                  {"XDG_CACHE_HOME", (home / "cache").string()},
                                                  {"XDG_RUNTIME_DIR", home.string()},
                                                  {"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}};
  auto with_inspector = env;
  with_inspector["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
  Program program(program_path(), with_inspector);
  if (!program.wait_for_out("Global shortcut registered successfully", kPatienceMs)) {
    std::fprintf(stderr, "the program registered no shortcut\n%s\n", joined(program.err()).c_str());
    return out;
  }
  WebDriver driver(program_path(), inspector);
  if (!driver.connected()) return out;
  xdotool("mousemove 0 0");
  settle(2000);

  if (settings_figures) {
    // The settings window, brought up as a second start does.
    Program again(std::vector<std::string>{program_path(), "--settings"}, env);
    again.wait_exit(kWaitMs);
    if (!wait_window("tallyjot", [](auto& w) { return w && w->viewable; }) ||
        !driver.switch_to_label("main") ||
        !pump_until(
            [&] {
              return driver.script("return !!document.querySelector('[data-testid=overview]')") ==
                     true;
            },
            kWaitMs)) {
      std::fprintf(stderr, "no settings overview\n");
      return out;
    }
    note("settings overview shown");
    driver.script(kProbe);
    auto click = [&](const std::string& js) {
      return pump_until(
          [&] {
            return driver.script("const e = " + js + "; if (e) e.click(); return !!e;") == true;
          },
          kWaitMs);
    };
    auto button = [](const std::string& text) {
      return "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === " +
             Json(text).dump() + ")";
    };
    // The key field, past the overview's "Update API Key", in a settings
    // window just opened.
    click("document.getElementById('overview-tab-connection')");
    click(button("Update API Key"));
    if (pump_until(
            [&] {
              return driver.script(
                         "return document.activeElement?.dataset?.testid === 'api-key-input'") ==
                     true;
            },
            kWaitMs)) {
      note("key field focused");
      settle(500);
      out.key.field = type_letters(driver, kLetters);
      out.key.plain = plain_letters(driver, kLetters);
    }
    click(button("← Back to Overview"));
    // The properties step, its list read anew by Sync.
    click("document.getElementById('overview-tab-connection')");
    pump_until(
        [&] {
          return driver.script(
                     "return !!document.querySelector('[data-testid=overview-properties]')") ==
                 true;
        },
        kWaitMs);
    settle(1500);  // the overview's own read of the schema
    click(
        "[...document.querySelectorAll('[data-testid=overview] button')].filter((b) => "
        "b.textContent.trim() === 'Edit').pop()");
    pump_until(
        [&] {
          return driver.script(
                     "return !!document.querySelector('[data-testid=properties-list] "
                     "[data-testid^=property-]')") == true;
        },
        kWaitMs);
    note("properties step shown");
    settle(500);
    for (int i = 0; i < kRepeats; ++i) {
      Json t = driver.call(
          "(async () => { const b = window.__bench; b.answers = {};"
          "const sync = " +
          button("Sync") +
          "; const t0 = performance.now(); sync.click();"
          "while (document.querySelector('[data-testid=properties-list]')) await new Promise((r) "
          "=> setTimeout(r, 1));"
          "const drawn = await b.ready('[data-testid=properties-list]', "
          "'[data-testid^=property-]', true);"
          "return [drawn - t0, drawn - (b.answers.fetch_database_schema ?? drawn)]; })()");
      if (!t.contains("ok")) continue;
      out.properties.push_back({t["ok"][0].get<double>(), t["ok"][1].get<double>()});
      settle(300);
    }
    note("properties timed");
    click(button("← Back to Overview"));
    click("document.querySelector('.modern-titlebar-button.close')");
    wait_window("tallyjot", [](auto& w) { return !w || !w->viewable; });
    settle(500);
  }

  // The prompt: title, people, options, notes.
  for (int round = 0; round < 3; ++round) {
    const std::string title = style == "minimal" ? "Quick Add" : "Add to tallyjot";
    xdotool("key ctrl+shift+m");
    if (!wait_window(title, [](auto& w) { return w && w->viewable; }) ||
        !driver.switch_to_label("quick-add") ||
        !pump_until(
            [&] {
              return driver.script(
                         "return document.activeElement?.dataset?.testid === 'step-input'") == true;
            },
            kWaitMs)) {
      std::fprintf(stderr, "no prompt\n");
      return out;
    }
    note("prompt open");
    driver.script(kProbe);
    settle(300);
    auto typed = type_letters(driver, kLetters);
    out.title.field.insert(out.title.field.end(), typed.begin(), typed.end());
    if (round == 0) out.title.plain = plain_letters(driver, kLetters);
    driver.script("document.querySelector('[data-testid=step-input]').focus(); return true;");
    out.people.push_back(reach(driver, "ctrl+Return", "[data-testid=picker-people]", "button",
                               "fetch_workspace_users"));
    note("people picker reached");
    settle(300);
    if (round == 0) {
      typed = type_letters(driver, 5);
      out.search.field = typed;
      xdotool("key ctrl+a BackSpace");
      out.search.plain = plain_letters(driver, 5);
      driver.script(
          "document.querySelector('[data-testid=picker-people] input')?.focus(); return true;");
    }
    out.options.push_back(reach(driver, "ctrl+Return", "[role=group][aria-label=Tag]", "button"));
    note("option list reached");
    settle(300);
    if (round == 0) out.memory = web_memory(program.pid());
    reach(driver, "ctrl+Return", "[data-testid=notes-editor]", "input");
    settle(300);
    typed = type_letters(driver, kLetters);
    out.notes.field.insert(out.notes.field.end(), typed.begin(), typed.end());
    if (round == 0) out.notes.plain = plain_letters(driver, kLetters);
    // Emptied and closed, so that the next opening starts anew.
    xdotool("key ctrl+a BackSpace Escape");
    if (!wait_window(title, [](auto& w) { return !w || !w->viewable; })) return out;
    settle(500);
    if (driver.switch_to_label("main")) {
      driver.script("localStorage.removeItem('notion_quickadd_state'); return true;");
    }
  }
  out.ok = true;
  return out;
}

void keys_row(const char* what, const Keys& k) {
  std::printf("%-46s %8.1f ms  p90 %6.1f  (%2zu keys)   %8.1f ms  p90 %6.1f  %s\n", what,
              median(k.field), high(k.field), k.field.size(), median(k.plain), high(k.plain),
              "<= 16 ms");
}

void reached_row(const char* what, const std::vector<Reached>& r) {
  std::vector<double> key, answer;
  for (auto& x : r) {
    if (x.from_key >= 0) key.push_back(x.from_key);
    if (x.from_answer >= 0) answer.push_back(x.from_answer);
  }
  std::printf("%-46s %8.1f ms  %14.1f ms  (%zu runs)  <= 300 ms\n", what, median(key),
              answer.empty() ? -1.0 : median(answer), r.size());
}

}  // namespace

// Counts the page's timers and frames from now on, by where they were asked.
constexpr const char* kIdleProbe = R"JS(
const c = window.__idle = { timeouts: 0, intervals: 0, frames: 0, where: {} };
const note = (kind) => {
  const at = kind + ' ' + String(new Error().stack).split('\n').slice(2, 4).join(' | ');
  c.where[at] = (c.where[at] || 0) + 1;
};
const st = window.setTimeout, si = window.setInterval, raf = window.requestAnimationFrame;
window.setTimeout = function (...a) { c.timeouts++; note('timeout'); return st.apply(window, a); };
window.setInterval = function (...a) { c.intervals++; note('interval'); return si.apply(window, a); };
window.requestAnimationFrame = function (...a) { c.frames++; note('frame'); return raf.apply(window, a); };
return document.visibilityState;
)JS";

// The page's running animations: name, state, target, iterations.
constexpr const char* kAnimations = R"JS(
return JSON.stringify(document.getAnimations().map((a) => {
  const target = a.effect && a.effect.target;
  return [a.animationName || a.transitionProperty || 'script', a.playState,
          target ? target.tagName + '.' + String(target.getAttribute('class')) : '',
          a.effect && a.effect.getTiming ? String(a.effect.getTiming().iterations) : ''];
}));
)JS";

// What the hidden settings page runs while the program idles in the tray:
// its timers, animation frames and the page's own task count, over 20 s from
// 40 s after a start in background mode.
int idle_page() {
  TempDir temp;
  const auto home = temp.path();
  fs::create_directories(home / "config" / kIdentifier);
  std::ofstream(home / "config" / kIdentifier / "settings.json")
      << R"({"notion_api_key": "secret_bench", "notion_database_id": "db", "notion_database_title": "Big",
             "shortcut": "CommandOrControl+Shift+M", "prompt_mode": "default", "selected_properties": ["Name"],
             "setup_completed": true, "has_seen_tutorial": true, "language": "en"})";
  NotionStandin notion;
  notion.add_database("db", "Big", {{"db-source", "Big"}}, schema(10, 5));
  const int inspector = free_port();
  Program program(program_path(),
                  {{"HOME", home.string()},
                   {"XDG_CONFIG_HOME", (home / "config").string()},
                   {"XDG_DATA_HOME", (home / "data").string()},
                   {"XDG_CACHE_HOME", (home / "cache").string()},
                   {"XDG_RUNTIME_DIR", home.string()},
                   {"TALLYJOT_TEST_NOTION_BASE", notion.base_url()},
                   {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector)}});
  if (!program.wait_for_out("Global shortcut registered successfully", kPatienceMs)) return 1;
  WebDriver driver(program_path(), inspector);
  if (!driver.connected() || !driver.switch_to_label("main")) return 1;
  settle(40000);
  const Json armed = driver.script(kIdleProbe);
  std::printf("armed: %s\n", armed.dump().c_str());
  settle(20000);
  std::printf("hidden settings page over 20 s: %s\n",
              driver.script("return JSON.stringify(window.__idle);").dump().c_str());
  std::printf("its animations: %s\n", driver.script(kAnimations).dump().c_str());
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "idle") return idle_page();
  std::printf("load average at the start: %s\n", load().c_str());
  Run big = run("default", 200, 10000, true);
  std::printf("load average after the default prompt: %s\n", load().c_str());
  Run minimal = run("minimal", 200, 10000, false);
  std::printf("load average after the minimal prompt: %s\n", load().c_str());
  Run hundred = run("default", 100, 10, false);
  std::printf("load average at the end: %s\n", load().c_str());
  if (!big.ok || !minimal.ok || !hundred.ok)
    std::printf("(some runs did not finish: figures may be missing)\n");

  std::printf("\n%-46s %24s %28s  %s\n", "1 key event -> input event handled",
              "field (median, p90)", "plain input on the page", "goal");
  keys_row("  settings: API key field", big.key);
  keys_row("  default prompt: title field", big.title);
  keys_row("  default prompt: notes field", big.notes);
  keys_row("  default prompt: people search", big.search);
  keys_row("  minimal prompt: title field", minimal.title);
  keys_row("  minimal prompt: notes field", minimal.notes);
  keys_row("  minimal prompt: people search", minimal.search);

  std::printf("\n%-46s %11s %17s\n", "2 200 properties, 10,000 options, 100 users", "from the key",
              "from the answer");
  reached_row("  properties step (Sync), settings", big.properties);
  reached_row("  option list, default prompt", big.options);
  reached_row("  option list, minimal prompt", minimal.options);
  reached_row("  people picker, default prompt", big.people);
  reached_row("  people picker, minimal prompt", minimal.people);
  reached_row("  option list, default prompt, 100 properties", hundred.options);
  std::printf(
      "  (from the key: the click on Sync, or the Ctrl+Enter that moved the prompt on; drawn: the\n"
      "  step's entries in the page with the keyboard in it, two frames later)\n");

  std::printf("\n3 web process memory, prompt open at the option list:\n");
  std::printf("  200 properties, 10,000 options: PSS %.1f MB, anonymous dirty %.1f MB\n",
              big.memory.pss, big.memory.anonymous);
  std::printf("  100 properties, 10 options:     PSS %.1f MB, anonymous dirty %.1f MB\n",
              hundred.memory.pss, hundred.memory.anonymous);
  return 0;
}
