#include "platform/linux/gnome_keybinding.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kTerminal =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
constexpr const char* kCommand = "/usr/bin/tallyjot --quick-add";
const Hotkey kKeys{.control = true, .shift = true, .key = "KeyM"};

// GNOME's settings as the test lays them out: its own compiled schemas, kept
// in memory, read and written through GSettings as gsd-media-keys reads them.
struct GnomeKeybindingTest : ::testing::Test {
  static inline TempDir* schemas = nullptr;

  static void SetUpTestSuite() {
    schemas = new TempDir;
    fs::copy_file(fs::path(TALLYJOT_TEST_AREA_DIR) / "gnome" / "keybindings.gschema.xml",
                  schemas->path() / "keybindings.gschema.xml");
    const std::string compile = "glib-compile-schemas " + schemas->path().string();
    ASSERT_EQ(std::system(compile.c_str()), 0);
    setenv("GSETTINGS_SCHEMA_DIR", schemas->path().c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
  }
  static void TearDownTestSuite() {
    delete schemas;
    schemas = nullptr;
  }

  EnvGuard env;

  void SetUp() override {
    env.set("XDG_CURRENT_DESKTOP", "GNOME");
    // The user's own shortcut, there before the program.
    set_custom(kTerminal, "Terminal", "gnome-terminal", "<Super>t");
    set_list({kTerminal});
  }
  void TearDown() override {
    for (const std::string& path : list()) {
      for (const char* key : {"name", "command", "binding"}) {
        with_custom(path, [&](GSettings* s) { g_settings_reset(s, key); });
      }
    }
    with_media([](GSettings* s) { g_settings_reset(s, "custom-keybindings"); });
    with_schema("org.gnome.shell.keybindings",
                [](GSettings* s) { g_settings_reset(s, "toggle-overview"); });
  }

  template <class F>
  static void with_schema(const char* id, F fn, const char* path = nullptr) {
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(g_settings_schema_source_get_default(), id, TRUE);
    ASSERT_NE(schema, nullptr) << id;
    GSettings* s = g_settings_new_full(schema, nullptr, path);
    fn(s);
    g_object_unref(s);
    g_settings_schema_unref(schema);
  }
  template <class F>
  static void with_media(F fn) {
    with_schema(kMediaKeys, fn);
  }
  template <class F>
  static void with_custom(const std::string& path, F fn) {
    with_schema(kCustom, fn, path.c_str());
  }

  static std::vector<std::string> list() {
    std::vector<std::string> out;
    with_media([&](GSettings* s) {
      gchar** paths = g_settings_get_strv(s, "custom-keybindings");
      for (gchar** p = paths; *p != nullptr; ++p) out.emplace_back(*p);
      g_strfreev(paths);
    });
    return out;
  }
  static void set_list(const std::vector<std::string>& paths) {
    std::vector<const gchar*> v;
    for (const auto& p : paths) v.push_back(p.c_str());
    v.push_back(nullptr);
    with_media([&](GSettings* s) { g_settings_set_strv(s, "custom-keybindings", v.data()); });
  }
  static void set_custom(const std::string& path, const char* name, const char* command,
                         const char* binding) {
    with_custom(path, [&](GSettings* s) {
      g_settings_set_string(s, "name", name);
      g_settings_set_string(s, "command", command);
      g_settings_set_string(s, "binding", binding);
    });
  }
  // name, command, binding
  static std::vector<std::string> custom(const std::string& path) {
    std::vector<std::string> out;
    with_custom(path, [&](GSettings* s) {
      for (const char* key : {"name", "command", "binding"}) {
        gchar* v = g_settings_get_string(s, key);
        out.emplace_back(v);
        g_free(v);
      }
    });
    return out;
  }
};

TEST_F(GnomeKeybindingTest, BindsItsOwnPathBesideTheUsersAndTakesOnlyThatOut) {
  GnomeKeybinding binding(kCommand);
  ASSERT_TRUE(binding.register_hotkey(kKeys));
  EXPECT_EQ(list(), (std::vector<std::string>{kTerminal, kGnomeBindingPath}));
  EXPECT_EQ(custom(kGnomeBindingPath),
            (std::vector<std::string>{"Add to tallyjot", kCommand, "<Control><Shift>m"}));

  // A later run finds its binding there: it is reused, with the new keys.
  GnomeKeybinding later(kCommand);
  ASSERT_TRUE(later.register_hotkey({.alt = true, .meta = true, .key = "Space"}));
  EXPECT_EQ(list(), (std::vector<std::string>{kTerminal, kGnomeBindingPath}));
  EXPECT_EQ(custom(kGnomeBindingPath)[2], "<Alt><Super>space");

  ASSERT_TRUE(later.unregister_all());
  EXPECT_EQ(list(), std::vector<std::string>{kTerminal});
  EXPECT_EQ(custom(kGnomeBindingPath), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(custom(kTerminal),
            (std::vector<std::string>{"Terminal", "gnome-terminal", "<Super>t"}));
}

TEST_F(GnomeKeybindingTest, KeysThatGnomeHoldsElsewhereAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* name;
    Hotkey hotkey;
    std::string error;
  };
  with_schema("org.gnome.shell.keybindings", [](GSettings* s) {
    const gchar* overview[] = {"<Super>s", "<Primary><Shift>F9", nullptr};
    g_settings_set_strv(s, "toggle-overview", overview);
  });
  const Case cases[] = {
      {"a custom shortcut of the user's",
       {.meta = true, .key = "KeyT"},
       "Super+KeyT is already bound in GNOME to the custom shortcut \"Terminal\" (" +
           std::string(kTerminal) + ")"},
      {"gsd's own, as a list",
       {.meta = true, .key = "KeyL"},
       "Super+KeyL is already bound in GNOME to org.gnome.settings-daemon.plugins.media-keys "
       "screensaver"},
      {"the shell's, spelt otherwise",
       {.control = true, .shift = true, .key = "F9"},
       "Control+Shift+F9 is already bound in GNOME to org.gnome.shell.keybindings "
       "toggle-overview"},
      {"mutter's",
       {.meta = true, .key = "Space"},
       "Super+Space is already bound in GNOME to org.gnome.desktop.wm.keybindings "
       "switch-input-source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GnomeKeybinding binding(kCommand);
    auto registered = binding.register_hotkey(c.hotkey);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), c.error);
    EXPECT_EQ(list(), std::vector<std::string>{kTerminal});
    EXPECT_EQ(custom(kGnomeBindingPath)[2], "");
  }
  // Its own binding from before is no clash.
  set_custom(kGnomeBindingPath, "Add to tallyjot", kCommand, "<Control><Shift>m");
  set_list({kTerminal, kGnomeBindingPath});
  GnomeKeybinding binding(kCommand);
  EXPECT_TRUE(binding.register_hotkey(kKeys));
  EXPECT_EQ(list(), (std::vector<std::string>{kTerminal, kGnomeBindingPath}));
}

TEST_F(GnomeKeybindingTest, IsTheRouteOnlyWhereGnomeRuns) {
  struct Case {
    std::optional<std::string> desktop;
    bool gnome;
  };
  const Case cases[] = {
      {"GNOME", true},          {"ubuntu:GNOME", true}, {"GNOME-Flashback:GNOME", true},
      {"GNOME-Classic", false}, {"KDE", false},         {"sway", false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    env.set("XDG_CURRENT_DESKTOP", c.desktop);
    EXPECT_EQ(GnomeKeybinding::available(), c.gnome) << c.desktop.value_or("(unset)");
  }
}

TEST(QuickAddCommand, QuotesAPathOnlyWhereAShellWouldSplitIt) {
  EXPECT_EQ(quick_add_command("/usr/bin/tallyjot"), "/usr/bin/tallyjot --quick-add");
  EXPECT_EQ(quick_add_command("/home/ann/my builds/tallyjot"),
            "'/home/ann/my builds/tallyjot' --quick-add");
  EXPECT_EQ(quick_add_command("/home/ann/it's/tallyjot"),
            "'/home/ann/it'\\''s/tallyjot' --quick-add");
}

}  // namespace
}  // namespace tallyjot::testing
