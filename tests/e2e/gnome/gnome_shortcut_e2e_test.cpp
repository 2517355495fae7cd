// The shortcut in a GNOME Shell session on Wayland without the portal's
// shortcuts (Debian's GNOME 43, headless): the program binds it as a GNOME
// custom keybinding, which the real gsd-media-keys serves from any focus.
// Keys go in through mutter's remote desktop, as a keyboard would.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSchema = R"({"object": "database", "id": "db1", "properties": {
  "Name": {"id": "title", "name": "Name", "type": "title", "title": {}}}})";
constexpr const char* kPrompt = "Add to tallyjot";
constexpr const char* kOwnPath =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tallyjot/";
constexpr guint32 kControl = 0xffe3, kShift = 0xffe1, kAlt = 0xffe9, kSuper = 0xffeb, kF12 = 0xffc9,
                  kEscape = 0xff1b;

std::string env_of(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A remote-desktop session of mutter's: key presses as the keyboard makes them.
class RemoteKeys {
 public:
  RemoteKeys() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                           "CreateSession", nullptr);
    if (reply == nullptr) return;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    session_ = path;
    g_variant_unref(reply);
    if (GVariant* started = call(session_, kSession, "Start", nullptr)) g_variant_unref(started);
    // Mutter drops the first key of a session.
    key(kShift, true);
    key(kShift, false);
  }
  ~RemoteKeys() {
    if (!session_.empty()) {
      if (GVariant* r = call(session_, kSession, "Stop", nullptr)) g_variant_unref(r);
    }
    if (bus_ != nullptr) g_object_unref(bus_);
  }
  RemoteKeys(const RemoteKeys&) = delete;
  RemoteKeys& operator=(const RemoteKeys&) = delete;

  bool ready() const { return !session_.empty(); }

  void key(guint32 keysym, bool down) {
    if (GVariant* r = call(session_, kSession, "NotifyKeyboardKeysym",
                           g_variant_new("(ub)", keysym, down ? TRUE : FALSE))) {
      g_variant_unref(r);
    }
  }
  void chord(std::initializer_list<guint32> modifiers, guint32 keysym) {
    for (guint32 m : modifiers) key(m, true);
    key(keysym, true);
    key(keysym, false);
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) key(*m, false);
  }
  void shortcut() { chord({kControl, kShift}, 'm'); }
  void type(const std::string& letters) {
    for (char c : letters) chord({}, static_cast<guint32>(c));
  }

 private:
  static constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
  GVariant* call(const std::string& path, const char* interface, const char* method,
                 GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.gnome.Mutter.RemoteDesktop", path.c_str(), interface, method, args, nullptr,
        G_DBUS_CALL_FLAGS_NONE, kPatienceMs, nullptr, &error);
    if (reply == nullptr) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    return reply;
  }
  GDBusConnection* bus_ = nullptr;
  std::string session_;
};

std::string gsettings(const std::string& args) {
  return trimmed(command_output("gsettings " + args + " 2>&1"));
}

bool overview_active() {
  std::string out = command_output(
      "gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method "
      "org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>&1");
  return out.find("<true>") != std::string::npos;
}

struct GnomeShortcut : ProgramTest {
  NotionStandin notion;
  std::unique_ptr<RemoteKeys> keys;
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Program> program;

  void SetUp() override {
    ASSERT_FALSE(env_of("GNOME_SHELL_LOG").empty()) << "run through with_gnome_shell.sh";
    notion.answer_path("GET", "/v1/databases/db1", {200, kDueSchema});
    keys = std::make_unique<RemoteKeys>();
    ASSERT_TRUE(keys->ready());
    wait_for_gsd_keys();
    // The session's own home and folders: dconf and the Wayland socket are there.
    const fs::path config = env_of("XDG_CONFIG_HOME");
    fs::create_directories(config / kIdentifier);
    std::ofstream(config / kIdentifier / "settings.json")
        << finished_settings("CommandOrControl+Shift+M", "Name");
    program = start_driven(driver,
                           {{"TALLYJOT_TEST_NOTION_BASE", notion.base_url()},
                            {"HOME", env_of("HOME")},
                            {"XDG_CONFIG_HOME", config.string()},
                            {"XDG_DATA_HOME", env_of("XDG_DATA_HOME")},
                            {"XDG_CACHE_HOME", env_of("XDG_CACHE_HOME")},
                            {"XDG_RUNTIME_DIR", env_of("XDG_RUNTIME_DIR")}},
                           kPatienceMs);
    ASSERT_TRUE(program->wait_for_out("App is ready")) << joined(program->out());
  }

  void TearDown() override {
    if (HasFailure() && program) {
      std::cerr << "program:\n" << joined(program->out()) << joined(program->err());
      std::cerr << "gsd-media-keys:\n" << command_output("cat \"$MEDIA_KEYS_LOG\"");
    }
  }

  // gsd-media-keys' keys work once the shell has seen its bus name: a probe
  // binding of the test's own, rewritten until a press runs it, then gone.
  void wait_for_gsd_keys() {
    const std::string probe =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/probe/";
    const std::string relocatable =
        "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:" + probe;
    const fs::path ran = temp.path() / "probe-ran";
    gsettings("set " + relocatable + " command 'touch " + ran.string() + "'");
    gsettings("set " + relocatable + " binding '<Control><Alt><Shift>F12'");
    bool done = false;
    for (int attempt = 0; attempt < 60 && !done; ++attempt) {
      gsettings("set org.gnome.settings-daemon.plugins.media-keys custom-keybindings \"['" + probe +
                "']\"");
      for (int press = 0; press < 5 && !done; ++press) {
        keys->chord({kControl, kAlt, kShift}, kF12);
        done = pump_until([&] { return fs::exists(ran); }, 400);
      }
      if (!done)
        gsettings("set org.gnome.settings-daemon.plugins.media-keys custom-keybindings []");
    }
    gsettings("reset org.gnome.settings-daemon.plugins.media-keys custom-keybindings");
    gsettings("reset-recursively " + relocatable);
    ASSERT_TRUE(done) << "gsd-media-keys ran no keybinding";
  }

  std::string field_text() {
    Json text = driver->script(
        "const e = document.activeElement;"
        "return e ? (e.value !== undefined ? e.value : e.textContent) : null");
    return text.is_string() ? text.get<std::string>() : "";
  }

  // One press opens the prompt with the keyboard in its field; what is typed
  // then lands there; a second press closes it.
  void press_type_and_close(const std::string& letters) {
    keys->shortcut();
    ASSERT_TRUE(wait_window(kPrompt, [](auto& w) { return w && w->viewable; }))
        << joined(program->out());
    ASSERT_TRUE(pump_until([] { return focused_window_title() == kPrompt; }, kPatienceMs))
        << focused_window_title();
    wait_for_quick_add_page(*driver);
    ASSERT_TRUE(pump_until(
        [&] {
          return driver->script("return document.activeElement.matches('input, textarea')") == true;
        },
        kPatienceMs))
        << driver->script("return document.activeElement.outerHTML").dump();
    keys->type(letters);
    EXPECT_TRUE(pump_until([&] { return field_text() == letters; }, kPatienceMs)) << field_text();
    keys->shortcut();
    EXPECT_TRUE(pump_until([] { return visible_windows(kPrompt).empty(); }, kPatienceMs));
  }
};

// Off: it passes alone (about 7 s), but in a whole parallel run it now and
// then hangs until ctest's time-out, with the session or its remote desktop
// not answering; the cause is not found yet.
TEST_F(GnomeShortcut, DISABLED_IsAKeybindingOfItsOwnThatOpensThePromptOverANativeWaylandWindow) {
  const std::string command = program_path() + " --quick-add";
  EXPECT_EQ(program->count_out("The shortcut Control+Shift+KeyM is held by a GNOME custom "
                               "keybinding that runs " +
                               command),
            1u)
      << joined(program->out());
  const std::string media = "org.gnome.settings-daemon.plugins.media-keys";
  const std::string own = media + ".custom-keybinding:" + kOwnPath;
  EXPECT_EQ(gsettings("get " + media + " custom-keybindings"), "['" + std::string(kOwnPath) + "']");
  EXPECT_EQ(gsettings("get " + own + " command"), "'" + command + "'");
  EXPECT_EQ(gsettings("get " + own + " binding"), "'<Control><Shift>m'");

  Program native(std::vector<std::string>{std::string(TALLYJOT_TEST_DIR) + "/native_window.py"},
                 {{"GDK_BACKEND", "wayland"}}, {"DISPLAY"});
  // The session starts in the overview, as after a login; leaving it gives
  // the window the keyboard.
  if (pump_until(overview_active, 5000)) keys->chord({}, kEscape);
  ASSERT_TRUE(native.wait_for_out("focus: in", kPatienceMs)) << joined(native.err());
  press_type_and_close("abc");
  EXPECT_GE(native.count_out("focus: out"), 1u);
  // The program grabbed nothing of its own on the way.
  EXPECT_EQ(program->count_out("X11 key grab"), 0u);
}

// Off: over the overview, mutter maps the prompt ("does focus on map") but
// gives it no keyboard focus, nor to its activation request.
TEST_F(GnomeShortcut, DISABLED_OpensThePromptOverTheOverview) {
  // As after a login; the Super key brings it back otherwise.
  if (!pump_until(overview_active, 5000)) keys->chord({}, kSuper);
  ASSERT_TRUE(pump_until(overview_active, kPatienceMs));
  press_type_and_close("def");
}

}  // namespace
}  // namespace tallyjot::testing
