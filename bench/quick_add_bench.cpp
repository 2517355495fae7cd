// Where the user waits, in one run: the program beside the floors that GTK and
// WebKitGTK set (bench/floor_page.cpp). Run it with scripts/bench.sh, which
// builds the bench preset and gives it a private X server and D-Bus session.
//
//   1 key press (XTest) -> quick-add window shown / its field ready for
//     typing, median of 20, both prompt styles, and the same from a run of
//     `tallyjot --quick-add` (default style); floor: the same key press opening a new view
//     related to a loaded one (and, for reference, a view in a new web process)
//   2 letters that reach the field of 20 typed right after the press, at
//     start delays of 0 to 400 ms, under a window manager
//   3 total PSS of the program and its children 20 s after a start in
//     background mode; floor: one window with one small page
//   4 the quick-add script: its size and its parse and evaluation time in a
//     warm web process, loaded as the pages load it; floor: an empty script
//   5 start to shortcut and tray in background mode; floor: the first page
//     load of a bare window
//   6 a day in the tray: the PSS of the program and its children after 100
//     prompt openings, 20 settings openings and 30 s idle, against its own
//     idle figure right after the start; then how much the program's own
//     process grows over 20 further settings and 100 further prompt openings
//   3 and 6 also give the anonymous dirty pages, which other processes on the
//     machine mapping the same libraries leave unchanged
//   7 idle: the CPU time and the wakeups of every thread of the program and
//     its children, over 60 s from 40 s after a start in background mode;
//     floor: one window with one small page, started beside it

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "anonymous_memory.hpp"
#include "shell/assets.hpp"
#include "support/notion_standin.hpp"
#include "support/program.hpp"
#include "support/sni_watcher.hpp"
#include "support/temp_dir.hpp"

// Xlib last: it defines Status as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status

namespace {

using tallyjot::bench::anonymous_dirty;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tallyjot::testing::pump_until;

constexpr int kRuns = 20;
constexpr const char* kLetters = "abcdefghijklmnopqrst";
constexpr int kDelays[] = {0, 50, 100, 200, 400};
constexpr int kTrials = 3;
constexpr int kControl = -1;           // typed only once the field is ready
constexpr int kPromptOpenings = 100;   // figure 6, each half
constexpr int kSettingsOpenings = 20;  // figure 6, each half

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void settle(int ms) {
  pump_until([] { return false; }, ms);
}

using tallyjot::testing::Program;

// The last lines of a program's standard output, for a report of what went
// wrong.
void dump_tail(Program& program, const char* what, std::size_t n = 20) {
  const std::vector<std::string> lines = program.out();
  std::fprintf(stderr, "%s; the program's last lines:\n", what);
  for (std::size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
    std::fprintf(stderr, "  %s\n", lines[i].c_str());
  }
}

std::vector<std::string> lines_with(Program& program, const std::string& text) {
  std::vector<std::string> out;
  for (auto& l : program.out()) {
    if (l.find(text) != std::string::npos) out.push_back(l);
  }
  return out;
}

constexpr const char* kAnonymous = "anonymous";

// Proportional set size of a process and all its descendants, in kB, by
// command name; with "Private_", their private pages instead; with
// kAnonymous, their anonymous dirty pages.
std::map<std::string, long> pss_tree(pid_t root, const std::string& field = "Pss:") {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (auto& entry : fs::directory_iterator("/proc")) {
    const std::string base = entry.path().filename();
    if (base.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    const pid_t pid = std::stoi(base);
    parent[pid] = ppid;
    name[pid] = text.substr(open + 1, close - open - 1);
  }
  std::map<std::string, long> out;
  for (auto& [pid, pp] : parent) {
    bool below = pid == root;
    for (pid_t p = pp; !below && p > 1; p = parent.count(p) ? parent[p] : 0) below = p == root;
    if (!below) continue;
    if (field == kAnonymous) {
      out[name[pid]] += anonymous_dirty(pid);
      continue;
    }
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
      if (line.rfind(field, 0) == 0) out[name[pid]] += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return out;
}

// The program's own process alone, in kB: its PSS, and its private pages;
// both change as other processes map or leave the same libraries.
struct Own {
  long pss = 0;
  long private_kb = 0;
  long anonymous = 0;  // dirty, as anonymous_dirty
  int threads = 0;
};
Own own_memory(pid_t pid) {
  Own own;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) own.pss = std::stol(line.substr(4));
    if (line.rfind("Private_", 0) == 0)
      own.private_kb += std::stol(line.substr(line.find(':') + 1));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) own.threads = std::stoi(line.substr(8));
  }
  own.anonymous = anonymous_dirty(pid);
  return own;
}

// A process and all its descendants.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (auto& entry : fs::directory_iterator("/proc")) {
    const std::string base = entry.path().filename();
    if (base.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(base)] = ppid;
  }
  std::vector<pid_t> out;
  for (auto& [pid, pp] : parent) {
    bool below = pid == root;
    for (pid_t p = pp; !below && p > 1; p = parent.count(p) ? parent[p] : 0) below = p == root;
    if (below) out.push_back(pid);
  }
  return out;
}

// Run time and context switches (each one a wakeup or a preemption) of one
// thread, by "process/thread" name and thread id.
struct ThreadUse {
  std::string name;
  double cpu_ns = 0;
  long switches = 0;
};
std::map<pid_t, ThreadUse> thread_use(pid_t root) {
  std::map<pid_t, ThreadUse> out;
  for (pid_t pid : process_tree(root)) {
    const fs::path dir = "/proc/" + std::to_string(pid);
    std::string process;
    std::getline(std::ifstream(dir / "comm"), process);
    std::error_code ec;
    for (auto& task : fs::directory_iterator(dir / "task", ec)) {
      ThreadUse use;
      std::getline(std::ifstream(task.path() / "comm"), use.name);
      use.name = process + "/" + use.name;
      std::ifstream(task.path() / "schedstat") >> use.cpu_ns;
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
          use.switches += std::stol(line.substr(line.find(':') + 1));
      }
      out[std::stoi(task.path().filename())] = use;
    }
  }
  return out;
}

// Per second between two samples: CPU (% of one core), wakeups, and the
// threads that woke most.
struct Idle {
  double cpu_percent = 0;
  double wakeups = 0;
  std::vector<std::pair<double, std::string>> busiest;  // wakeups/s, name
};
Idle idle_between(const std::map<pid_t, ThreadUse>& before, const std::map<pid_t, ThreadUse>& after,
                  double seconds) {
  Idle idle;
  for (auto& [tid, use] : after) {
    auto was = before.find(tid);
    const double cpu = use.cpu_ns - (was != before.end() ? was->second.cpu_ns : 0);
    const long switches = use.switches - (was != before.end() ? was->second.switches : 0);
    idle.cpu_percent += cpu / 1e9 / seconds * 100;
    idle.wakeups += switches / seconds;
    if (switches > 0) idle.busiest.emplace_back(switches / seconds, use.name);
  }
  std::sort(idle.busiest.rbegin(), idle.busiest.rend());
  if (idle.busiest.size() > 5) idle.busiest.resize(5);
  return idle;
}

long total(const std::map<std::string, long>& parts) {
  long sum = 0;
  for (auto& [n, kb] : parts) sum += kb;
  return sum;
}

// Every request of the program gets the schema of a small database.
const std::string kSchema =
    R"({"object":"database","id":"bench-db","title":[{"plain_text":"Bench"}],"properties":{)"
    R"("Name":{"id":"title","name":"Name","type":"title","title":{}},)"
    R"("Status":{"id":"st","name":"Status","type":"select","select":{"options":[{"id":"a","name":"Open","color":"blue"}]}}}})";

int base_port() {
  const std::string base = TALLYJOT_NOTION_API_BASE;
  const std::string loopback = "http://127.0.0.1:";
  return base.rfind(loopback, 0) == 0 ? std::atoi(base.c_str() + loopback.size()) : 0;
}

// A home of the program's own with the setup complete (background mode).
struct Home {
  tallyjot::testing::TempDir temp;
  explicit Home(const std::string& prompt_mode) {
    fs::path dir = temp.path() / "config" / "dev.tallyjot.app";
    fs::create_directories(dir);
    std::ofstream(dir / "settings.json")
        << R"({"notion_api_key": "secret_bench_key", "notion_database_id": "bench-db",)"
        << R"( "notion_database_title": "Bench", "shortcut": "CommandOrControl+Shift+M",)"
        << R"( "prompt_mode": ")" << prompt_mode << R"(", "selected_properties": ["Name"],)"
        << R"( "has_seen_tutorial": true, "setup_completed": true, "language": "en"})";
  }
  std::map<std::string, std::string> env() const {
    const fs::path& h = temp.path();
    return {{"HOME", h.string()},
            {"XDG_CONFIG_HOME", (h / "config").string()},
            {"XDG_DATA_HOME", (h / "data").string()},
            {"XDG_CACHE_HOME", (h / "cache").string()},
            {"XDG_RUNTIME_DIR", h.string()}};
  }
};

std::unique_ptr<Program> start_program(const Home& home) {
  return std::make_unique<Program>(std::vector<std::string>{TALLYJOT_PROGRAM}, home.env());
}

std::vector<double> floor_values(const std::vector<std::string>& args, const std::string& tag,
                                 int column = 1) {
  std::vector<std::string> argv = {TALLYJOT_FLOOR};
  argv.insert(argv.end(), args.begin(), args.end());
  Program floor(argv, {});
  std::vector<double> values;
  pump_until(
      [&] {
        values.clear();
        for (const auto& l : lines_with(floor, tag + " ")) {
          std::istringstream in(l.substr(tag.size()));
          double v = 0;
          for (int i = 0; i < column; ++i) in >> v;
          values.push_back(v);
        }
        return values.size() >= static_cast<std::size_t>(kRuns) || floor.wait_exit(0).has_value();
      },
      120000);
  return values;
}

// Keys by XTest.
struct Keyboard {
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  void tap(KeySym sym, std::initializer_list<KeySym> mods = {}) {
    for (KeySym m : mods) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
    for (KeySym m : mods) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), False, CurrentTime);
    XFlush(d);
  }
  void shortcut() { tap(XK_m, {XK_Control_L, XK_Shift_L}); }
  // Without a window manager the focus follows the pointer (PointerRoot): a
  // prompt mapped under it takes the focus by itself and loses it again when
  // it asks for it, so the pointer stays out of its way.
  void pointer_to_corner() {
    XTestFakeMotionEvent(d, -1, 0, 0, CurrentTime);
    XFlush(d);
  }
};

bool titled(Display* d, ::Window w, const char* title) {
  char* name = nullptr;
  bool same = XFetchName(d, w, &name) != 0 && name != nullptr && std::string(name) == title;
  if (name != nullptr) XFree(name);
  return same;
}

const char* title_of(const std::string& style) {
  return style == "minimal" ? "Quick Add" : "Add to tallyjot";
}
constexpr const char* kReady = "Window 'quick-add' is ready for typing";
constexpr const char* kGone = "Window 'quick-add' was destroyed.";

struct OpenTimes {
  std::vector<double> shown, ready;
};

// Figure 1 for one prompt style: press (or run `tallyjot --quick-add`, as a
// desktop's own keybinding does), wait for the page to show the window and
// for its field to take typing, press again to close.
OpenTimes open_runs(const std::string& style, bool by_command = false) {
  OpenTimes t;
  Home home(style);
  auto program = start_program(home);
  if (!program->wait_out_line("Global shortcut registered successfully")) {
    dump_tail(*program, "the program registered no shortcut");
    return t;
  }
  // The settings page loads in the background meanwhile; its first command
  // calls tell that it has.
  program->wait_out_line("Autostart status", 0, 30000);
  settle(500);
  Keyboard keys;
  keys.pointer_to_corner();
  Display* d = XOpenDisplay(nullptr);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  for (int i = 0; i < kRuns; ++i) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
    }
    const std::size_t from = program->out_count();
    std::optional<Clock::time_point> shown, ready;
    const auto t0 = Clock::now();
    std::unique_ptr<Program> command;
    if (by_command) {
      command = std::make_unique<Program>(std::vector<std::string>{TALLYJOT_PROGRAM, "--quick-add"},
                                          home.env());
    } else {
      keys.shortcut();
    }
    pump_until(
        [&] {
          while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && !shown && titled(d, e.xmap.window, title_of(style)))
              shown = Clock::now();
          }
          ready = program->wait_out_line(kReady, from, 0);
          return ready.has_value();
        },
        30000);
    if (!ready) {
      dump_tail(*program, "the quick-add field never took typing");
      break;
    }
    t.ready.push_back(ms_between(t0, *ready));
    if (shown) t.shown.push_back(ms_between(t0, *shown));
    if (command) command->wait_exit(30000);
    const std::size_t before_close = program->out_count();
    keys.shortcut();
    if (!program->wait_out_line(kGone, before_close, 30000)) break;
    // The hidden settings page reloads a second after the prompt took the
    // focus; each open is timed once that is over.
    settle(1200);
  }
  XCloseDisplay(d);
  return t;
}

// Figure 1's floor from the same key press: the bare related view that the
// floor program opens when it sees the press.
std::vector<double> floor_key_runs() {
  std::vector<double> times;
  Program floor(std::vector<std::string>{TALLYJOT_FLOOR, "key"}, {});
  if (!floor.wait_out_line("armed", 0, 30000)) return times;
  settle(500);
  Keyboard keys;
  keys.pointer_to_corner();
  for (int i = 0; i < kRuns; ++i) {
    const std::size_t from = floor.out_count();
    const auto t0 = Clock::now();
    keys.shortcut();
    auto ready = floor.wait_out_line("ready", from, 30000);
    if (!ready) break;
    times.push_back(ms_between(t0, *ready));
    settle(150);
  }
  return times;
}

// A window manager for figure 2; none when openbox is missing.
std::unique_ptr<Program> start_window_manager() {
  if (!fs::exists("/usr/bin/openbox")) return nullptr;
  auto wm = std::make_unique<Program>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                      std::map<std::string, std::string>{});
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  bool up = pump_until(
      [&] {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &n, &after, &data);
        if (data != nullptr) XFree(data);
        return n == 1;
      },
      30000);
  if (!up) return nullptr;
  settle(300);
  return wm;
}

std::string read_clipboard(const std::string& marker) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  std::string text = marker;
  pump_until(
      [&] {
        gchar* t = gtk_clipboard_wait_for_text(clipboard);
        text = t ? t : "";
        g_free(t);
        return text != marker;
      },
      2000);
  return text == marker ? std::string() : text;
}

struct Typed {
  int count = 0;
  bool in_order = false;
  bool prompt = false;  // the prompt took typing at all
};

// Figure 2 for one prompt style: letters typed right after the press, then
// what the field holds (copied out through the clipboard).
std::map<int, std::vector<Typed>> typing_runs(const std::string& style) {
  std::map<int, std::vector<Typed>> arrived;
  Home home(style);
  auto program = start_program(home);
  if (!program->wait_out_line("Global shortcut registered successfully")) return arrived;
  program->wait_out_line("Autostart status", 0, 30000);
  settle(500);
  Keyboard keys;
  keys.pointer_to_corner();
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  std::vector<int> delays(std::begin(kDelays), std::end(kDelays));
  delays.push_back(kControl);
  auto type_letters = [&] {
    for (const char* c = kLetters; *c != 0; ++c) {
      keys.tap(XK_a + (*c - 'a'));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  for (int delay : delays) {
    for (int trial = 0; trial < (delay == kControl ? 1 : kTrials); ++trial) {
      const std::size_t from = program->out_count();
      keys.shortcut();
      if (delay != kControl) {
        settle(delay);
        type_letters();
      }
      if (!program->wait_out_line(kReady, from, 30000)) {
        dump_tail(*program, "the quick-add field never took typing");
        arrived[delay].push_back(Typed{});
        continue;
      }
      if (delay == kControl) type_letters();
      settle(400);
      const std::string marker = "(nothing copied)";
      gtk_clipboard_set_text(clipboard, marker.c_str(), -1);
      settle(50);
      keys.tap(XK_a, {XK_Control_L});
      keys.tap(XK_c, {XK_Control_L});
      const std::string text = read_clipboard(marker);
      Typed typed{0, true, true};
      char last = 0;
      for (char ch : text) {
        if (ch < 'a' || ch > 't') continue;
        ++typed.count;
        typed.in_order = typed.in_order && ch > last;
        last = ch;
      }
      arrived[delay].push_back(typed);
      // Empty the field so the saved progress does not carry the letters on.
      keys.tap(XK_a, {XK_Control_L});
      keys.tap(XK_BackSpace);
      settle(100);
      const std::size_t before_close = program->out_count();
      keys.shortcut();
      program->wait_out_line(kGone, before_close, 30000);
      settle(200);
    }
  }
  return arrived;
}

std::string letters_text(const std::vector<Typed>& v) {
  std::string out;
  for (const Typed& t : v) {
    if (!out.empty()) out += ", ";
    out += t.prompt ? std::to_string(t.count) + "/20" + (t.in_order ? "" : " out of order")
                    : "no prompt";
  }
  return out;
}

// Figure 6: the program through a day's use, opened and closed through the
// shortcut and the tray as a user does.
struct DayInTray {
  std::map<std::string, long> idle, used, rested;  // PSS by process name, kB
  std::map<std::string, long> idle_private, used_private, rested_private;
  std::map<std::string, long> idle_anonymous, used_anonymous, rested_anonymous;
  Own own_before, own_after;      // the program's own process
  int prompts = 0, settings = 0;  // openings that went as they should
  bool ok = false;
};

// Maps and unmaps of top-level windows with a title, as the X server reports them.
class MapWatch {
 public:
  MapWatch() : d_(XOpenDisplay(nullptr)) {
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
  }
  ~MapWatch() { XCloseDisplay(d_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;
  void drain() {
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
    }
  }
  // Waits for a map (or unmap) of a window with one of the titles; its id, or 0.
  ::Window wait(int type, std::initializer_list<const char*> titles, int timeout_ms) {
    ::Window seen = 0;
    pump_until(
        [&] {
          while (XPending(d_) > 0) {
            XEvent e;
            XNextEvent(d_, &e);
            const ::Window w = type == MapNotify ? e.xmap.window : e.xunmap.window;
            if (e.type != type) continue;
            for (const char* title : titles) {
              if (titled(d_, w, title)) seen = w;
            }
          }
          return seen != 0;
        },
        timeout_ms);
    return seen;
  }
  Display* display() const { return d_; }

 private:
  Display* d_;
};

// The configured settings window, and the one the tray builds after a close.
constexpr std::initializer_list<const char*> kSettingsTitles = {"tallyjot", "tallyjot Settings"};

DayInTray day_in_tray(tallyjot::testing::SniWatcher& watcher) {
  DayInTray day;
  // Items of programs that figures 1 and 2 started are gone with them.
  watcher.forget_items();
  Home home("default");
  auto program = start_program(home);
  if (!program->wait_out_line("Global shortcut registered successfully") ||
      !watcher.wait_for_items(1, 15000)) {
    dump_tail(*program, "the program registered no shortcut or tray");
    return day;
  }
  const auto entries = watcher.menu(0);
  if (entries.size() != 3) {
    std::fprintf(stderr, "figure 6: the tray's menu has %zu entries, not 3\n", entries.size());
    return day;
  }
  const int open_prompt = entries[0].id, open_settings = entries[1].id;
  pump_until([&] { return Clock::now() - program->started() > std::chrono::seconds(20); }, 30000);
  day.idle = pss_tree(program->pid());
  day.idle_private = pss_tree(program->pid(), "Private_");
  day.idle_anonymous = pss_tree(program->pid(), kAnonymous);

  Keyboard keys;
  keys.pointer_to_corner();
  MapWatch maps;
  // One opening of the prompt, every other one from the tray; the shortcut
  // closes it.
  auto prompt = [&](int i) {
    maps.drain();
    const std::size_t from = program->out_count();
    if (i % 2 == 0) {
      keys.shortcut();
    } else {
      watcher.click(0, open_prompt);
    }
    const bool ready = program->wait_out_line(kReady, from, 15000).has_value();
    settle(150);
    const std::size_t before_close = program->out_count();
    keys.shortcut();
    const bool gone = program->wait_out_line(kGone, before_close, 15000).has_value();
    settle(150);
    if (ready && gone) ++day.prompts;
  };
  // One opening of the settings from the tray, closed by the page's own
  // close button (22 px round, 12 px from the right, in the 38 px title bar).
  auto settings = [&] {
    maps.drain();
    watcher.click(0, open_settings);
    const ::Window shown = maps.wait(MapNotify, kSettingsTitles, 15000);
    if (shown == 0) return;
    // The page reloads its settings and the schema when it gets the focus.
    settle(1500);
    XWindowAttributes attributes;
    int x = 0, y = 0;
    ::Window child;
    Display* d = maps.display();
    if (XGetWindowAttributes(d, shown, &attributes) == 0) return;
    XTranslateCoordinates(d, shown, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    Display* k = keys.d;
    XTestFakeMotionEvent(k, -1, x + attributes.width - 12 - 11, y + 19, CurrentTime);
    XTestFakeButtonEvent(k, 1, True, CurrentTime);
    XTestFakeButtonEvent(k, 1, False, CurrentTime);
    XFlush(k);
    const bool hidden = maps.wait(UnmapNotify, kSettingsTitles, 15000) != 0;
    keys.pointer_to_corner();
    settle(300);
    if (hidden) ++day.settings;
  };
  auto rest = [&] { pump_until([] { return false; }, 30000); };

  auto progress = [&](const char* what) {
    std::fprintf(stderr, "figure 6: %s (%d prompts, %d settings so far)\n", what, day.prompts,
                 day.settings);
  };
  for (int i = 0; i < kPromptOpenings; ++i) prompt(i);
  progress("100 prompt openings");
  for (int i = 0; i < kSettingsOpenings; ++i) settings();
  progress("20 settings openings");
  rest();
  day.used = pss_tree(program->pid());
  day.used_private = pss_tree(program->pid(), "Private_");
  day.used_anonymous = pss_tree(program->pid(), kAnonymous);
  day.own_before = own_memory(program->pid());
  for (int i = 0; i < kSettingsOpenings; ++i) settings();
  progress("20 further settings openings");
  for (int i = 0; i < kPromptOpenings; ++i) prompt(i);
  progress("100 further prompt openings");
  rest();
  day.rested = pss_tree(program->pid());
  day.rested_private = pss_tree(program->pid(), "Private_");
  day.rested_anonymous = pss_tree(program->pid(), kAnonymous);
  day.own_after = own_memory(program->pid());
  day.ok = true;
  watcher.forget_items();
  return day;
}

void row(const char* what, double program, double floor, const char* unit, const char* goal,
         int digits = 1) {
  char ratio[16] = "      -";
  if (floor > 0) std::snprintf(ratio, sizeof ratio, "%6.2fx", program / floor);
  std::printf("%-50s %10.*f %-3s %10.*f %-3s %s  %s\n", what, digits, program, unit, digits, floor,
              unit, ratio, goal);
}

std::string uptime() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  // Figures to measure (all by default), e.g. "quick_add_bench 1 2".
  std::set<int> figures;
  for (int i = 1; i < argc; ++i) figures.insert(std::atoi(argv[i]));
  if (figures.empty()) figures = {1, 2, 3, 4, 5, 6, 7};
  auto wanted = [&](int f) { return figures.count(f) != 0; };
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run through scripts/bench.sh\n");
    return 1;
  }
  const int port = base_port();
  if (port == 0) {
    std::fprintf(
        stderr,
        "this build talks to %s; build the bench preset (scripts/bench.sh), whose program asks a "
        "stand-in on the loopback\n",
        TALLYJOT_NOTION_API_BASE);
    return 1;
  }
  std::unique_ptr<tallyjot::testing::NotionStandin> notion;
  try {
    notion = std::make_unique<tallyjot::testing::NotionStandin>(port);
  } catch (const std::exception&) {
    std::fprintf(stderr, "port %d is taken; the stand-in for the Notion API cannot listen\n", port);
    return 1;
  }
  notion->answer({200, kSchema});
  tallyjot::testing::SniWatcher watcher;
  if (!watcher.ready()) {
    std::fprintf(stderr, "no session bus for the tray's watcher\n");
    return 1;
  }
  std::printf("load average at the start: %s\n", uptime().c_str());

  // 5 and 3: start, then idle memory, of the program and of the bare page.
  double start_ms = 0, floor_start_ms = 0;
  std::map<std::string, long> program_pss, floor_pss, program_anonymous, floor_anonymous;
  if (wanted(3) || wanted(5)) {
    Home home("default");
    auto program = start_program(home);
    auto shortcut = program->wait_out_line("Global shortcut registered successfully");
    bool tray = pump_until([&] { return watcher.items().size() == 1; }, 15000);
    auto tray_at = Clock::now();
    if (shortcut && tray) start_ms = ms_between(program->started(), std::max(*shortcut, tray_at));
    settle(3000);
    Program floor(std::vector<std::string>{TALLYJOT_FLOOR, "page"}, {});
    std::string line;
    // From the spawn, as the program's start is timed.
    if (auto loaded = floor.wait_out_line("loaded ", 0, 20000, &line))
      floor_start_ms = ms_between(floor.started(), *loaded);
    pump_until([&] { return Clock::now() - program->started() > std::chrono::seconds(20); }, 30000);
    program_pss = pss_tree(program->pid());
    program_anonymous = pss_tree(program->pid(), kAnonymous);
    pump_until([&] { return Clock::now() - floor.started() > std::chrono::seconds(20); }, 30000);
    floor_pss = pss_tree(floor.pid());
    floor_anonymous = pss_tree(floor.pid(), kAnonymous);
    watcher.forget_items();
  }

  // 7: idle, the program beside the bare page, both started together.
  Idle idle_program, idle_floor;
  std::string idle_load_before, idle_load_after;
  if (wanted(7)) {
    Home home("default");
    auto program = start_program(home);
    Program floor(std::vector<std::string>{TALLYJOT_FLOOR, "page"}, {});
    program->wait_out_line("Global shortcut registered successfully");
    floor.wait_out_line("loaded ", 0, 20000);
    pump_until([&] { return Clock::now() - program->started() > std::chrono::seconds(40); }, 60000);
    auto program_before = thread_use(program->pid());
    auto floor_before = thread_use(floor.pid());
    const auto from = Clock::now();
    idle_load_before = uptime();
    settle(60000);
    idle_load_after = uptime();
    const double seconds = ms_between(from, Clock::now()) / 1000;
    idle_program = idle_between(program_before, thread_use(program->pid()), seconds);
    idle_floor = idle_between(floor_before, thread_use(floor.pid()), seconds);
    watcher.forget_items();
  }

  // 4: the quick-add script.
  const tallyjot::Asset* script = nullptr;
  std::map<std::string, int> kinds;
  for (const tallyjot::Asset& a : tallyjot::generated_assets().entries) {
    const std::string path(a.path);
    if (path.rfind("/assets/QuickAddPromptPage-", 0) == 0 && path.ends_with(".js")) script = &a;
    kinds[path.substr(path.rfind('.') + 1)]++;
  }
  std::vector<double> script_run, empty_run, module_run;
  if (script != nullptr && wanted(4)) {
    script_run =
        floor_values({"script", std::to_string(kRuns), std::string(script->path)}, "script", 2);
    empty_run = floor_values({"script", std::to_string(kRuns), "-"}, "script", 2);
    module_run =
        floor_values({"module", std::to_string(kRuns), std::string(script->path)}, "script", 2);
  }

  // 1: shortcut to a typeable prompt.
  std::vector<double> keyed, related, process;
  OpenTimes by_default, by_minimal, by_command;
  if (wanted(1)) {
    keyed = floor_key_runs();
    related = floor_values({"related", std::to_string(kRuns)}, "view");
    process = floor_values({"process", std::to_string(kRuns)}, "view");
    by_default = open_runs("default");
    by_minimal = open_runs("minimal");
    by_command = open_runs("default", true);
  }

  // 2: letters typed at once, under a window manager.
  std::map<int, std::vector<Typed>> typed_default, typed_minimal;
  auto wm = wanted(2) ? start_window_manager() : nullptr;
  if (wm) {
    typed_default = typing_runs("default");
    typed_minimal = typing_runs("minimal");
    wm.reset();
  }

  // 6: a day in the tray.
  DayInTray day;
  if (wanted(6)) {
    day = day_in_tray(watcher);
    std::printf("load average after figure 6: %s\n", uptime().c_str());
  }

  std::printf("\n%-50s %14s %14s %7s  %s\n", "figure", "program", "floor", "ratio", "goal");
  if (wanted(1)) {
    row("1 key press -> field ready for typing, default", median(by_default.ready), median(keyed),
        "ms", "<= 1.6x");
    row("1 key press -> field ready for typing, minimal", median(by_minimal.ready), median(keyed),
        "ms", "<= 1.6x");
    row("  key press -> window shown, default", median(by_default.shown), median(keyed), "ms", "");
    row("  key press -> window shown, minimal", median(by_minimal.shown), median(keyed), "ms", "");
    row("  command (--quick-add) -> window shown, default", median(by_command.shown), median(keyed),
        "ms", "");
    row("  command (--quick-add) -> field ready, default", median(by_command.ready), median(keyed),
        "ms", "");
    std::printf(
        "  (medians of %zu/%zu/%zu runs; floor: a key press opening a new view related to a loaded "
        "one, its\n"
        "  field focused; the same view built without a key press: %.1f ms; in a new web process: "
        "%.1f ms)\n",
        by_default.ready.size(), by_minimal.ready.size(), keyed.size(), median(related),
        median(process));
  }
  if (wanted(2) && typed_default.empty()) {
    std::printf("2 letters arriving: not measured, no window manager (openbox) installed\n");
  }
  for (int delay : kDelays) {
    if (typed_default.empty()) break;
    std::printf(
        "2 letters arriving of 20 typed %3d ms after the press: default %s; minimal %s  (goal "
        "20/20)\n",
        delay, letters_text(typed_default[delay]).c_str(),
        letters_text(typed_minimal[delay]).c_str());
  }
  if (!typed_default.empty()) {
    std::printf("  control, typed once the field is ready: default %s; minimal %s\n",
                letters_text(typed_default[kControl]).c_str(),
                letters_text(typed_minimal[kControl]).c_str());
  }
  if (wanted(3)) {
    row("3 idle memory (PSS, 20 s after a background start)", total(program_pss) / 1024.0,
        total(floor_pss) / 1024.0, "MB", "<= 1.25x");
    row("  the same, anonymous dirty pages only", total(program_anonymous) / 1024.0,
        total(floor_anonymous) / 1024.0, "MB", "");
    for (auto* parts : {&program_pss, &floor_pss, &program_anonymous, &floor_anonymous}) {
      std::printf("  %s:", parts == &program_pss         ? "program"
                           : parts == &floor_pss         ? "floor  "
                           : parts == &program_anonymous ? "program, anonymous"
                                                         : "floor, anonymous  ");
      for (auto& [name, kb] : *parts) std::printf(" %s %.1f MB;", name.c_str(), kb / 1024.0);
      std::printf("\n");
    }
  }
  if (script != nullptr && wanted(4)) {
    row("4 quick-add script: parse + evaluation", median(script_run), median(empty_run), "ms",
        "(floor: empty script)");
    std::printf(
        "  (a classic script, as the pages load it, in a warm web process; its first load: %.1f "
        "ms; the same\n"
        "  file imported as a module script, parsed anew in every document: %.1f ms)\n",
        script_run.empty() ? 0.0 : script_run.front(), median(module_run));
    std::printf(
        "  %s: %.1f kB, %.1f kB as embedded (Brotli); page files: %d html, %d js, %d css, %d svg, "
        "%d png\n",
        std::string(script->path).c_str(), script->plain_size / 1024.0, script->size / 1024.0,
        kinds["html"], kinds["js"], kinds["css"], kinds["svg"], kinds["png"]);
  }
  if (wanted(5)) {
    row("5 start -> shortcut and tray (background mode)", start_ms, floor_start_ms, "ms",
        "<= 1.0x (floor: first page load)");
  }
  if (wanted(6) && !day.ok)
    std::printf("6 a day in the tray: not measured, the program did not start\n");
  if (wanted(6) && day.ok) {
    row("6 after use and 30 s idle (PSS; floor: idle)", total(day.used) / 1024.0,
        total(day.idle) / 1024.0, "MB", "<= 1.15x");
    row("  the same, private pages only", total(day.used_private) / 1024.0,
        total(day.idle_private) / 1024.0, "MB", "");
    row("  the same, anonymous dirty pages only", total(day.used_anonymous) / 1024.0,
        total(day.idle_anonymous) / 1024.0, "MB", "");
    std::printf("%-50s %+10.1f MB %+10.1f MB %7s  %s\n",
                "6 program's own process: growth (PSS; private)",
                (day.own_after.pss - day.own_before.pss) / 1024.0,
                (day.own_after.private_kb - day.own_before.private_kb) / 1024.0, "", "<= 2 MB");
    std::printf("%-50s %+10.1f MB %14s %7s  %s\n", "  the same, anonymous dirty pages only",
                (day.own_after.anonymous - day.own_before.anonymous) / 1024.0, "", "", "");
    std::printf(
        "  (over %d settings and %d prompt openings and 30 s idle: PSS %.1f -> %.1f MB, private "
        "%.1f -> %.1f MB,\n"
        "  anonymous %.1f -> %.1f MB, threads %d -> %d)\n",
        kSettingsOpenings, kPromptOpenings, day.own_before.pss / 1024.0, day.own_after.pss / 1024.0,
        day.own_before.private_kb / 1024.0, day.own_after.private_kb / 1024.0,
        day.own_before.anonymous / 1024.0, day.own_after.anonymous / 1024.0, day.own_before.threads,
        day.own_after.threads);
    const std::pair<const char*, std::map<std::string, long>*> moments[] = {
        {"idle after the start", &day.idle},
        {"prompts, then settings, 30 s idle", &day.used},
        {"then settings, prompts, 30 s idle", &day.rested},
        {"private: idle after the start", &day.idle_private},
        {"private: prompts, settings, 30 s idle", &day.used_private},
        {"private: settings, prompts, 30 s idle", &day.rested_private},
        {"anonymous: idle after the start", &day.idle_anonymous},
        {"anonymous: prompts, settings, 30 s idle", &day.used_anonymous},
        {"anonymous: settings, prompts, 30 s idle", &day.rested_anonymous}};
    for (auto& [what, parts] : moments) {
      std::printf("  %-42s %6.1f MB:", what, total(*parts) / 1024.0);
      for (auto& [name, kb] : *parts) std::printf(" %s %.1f MB;", name.c_str(), kb / 1024.0);
      std::printf("\n");
    }
    std::printf("  (openings that went as they should: %d/%d prompts, %d/%d settings)\n",
                day.prompts, 2 * kPromptOpenings, day.settings, 2 * kSettingsOpenings);
  }
  if (wanted(7)) {
    row("7 idle CPU (60 s, from 40 s after a start)", idle_program.cpu_percent,
        idle_floor.cpu_percent, "%", "<= 1.25x", 3);
    row("7 idle wakeups (every thread of the tree)", idle_program.wakeups, idle_floor.wakeups, "/s",
        "<= 1.25x", 2);
    for (const Idle* idle : {&idle_program, &idle_floor}) {
      std::printf("  %s woke most:", idle == &idle_program ? "program" : "floor  ");
      for (auto& [rate, name] : idle->busiest) std::printf(" %s %.2f/s;", name.c_str(), rate);
      std::printf("\n");
    }
    std::printf("  (load average as the 60 s began: %s; as they ended: %s)\n",
                idle_load_before.c_str(), idle_load_after.c_str());
  }
  std::printf("load average at the end: %s\n", uptime().c_str());
  return 0;
}
