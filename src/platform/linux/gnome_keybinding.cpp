#include "platform/linux/gnome_keybinding.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace tallyjot {
namespace {

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kListKey = "custom-keybindings";
constexpr const char* kName = "Add to tallyjot";
// Where GNOME's other keybindings are kept.
constexpr const char* kBindingSchemas[] = {
    kMediaKeys,
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.shell.keybindings",
};

// Owns a reference for its scope.
template <class T, void (*Unref)(T*)>
struct Ref {
  T* p;
  explicit Ref(T* ptr) : p(ptr) {}
  ~Ref() {
    if (p != nullptr) Unref(p);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  explicit operator bool() const { return p != nullptr; }
};
void unref_object(GSettings* s) {
  g_object_unref(s);
}
using SchemaRef = Ref<GSettingsSchema, g_settings_schema_unref>;
using SettingsRef = Ref<GSettings, unref_object>;
using VariantRef = Ref<GVariant, g_variant_unref>;

GSettingsSchema* lookup(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  return source != nullptr ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

std::vector<std::string> custom_paths(GSettings* media) {
  std::vector<std::string> out;
  gchar** paths = g_settings_get_strv(media, kListKey);
  for (gchar** p = paths; *p != nullptr; ++p) out.emplace_back(*p);
  g_strfreev(paths);
  return out;
}

Status set_paths(GSettings* media, const std::vector<std::string>& paths) {
  std::vector<const gchar*> list;
  for (const auto& p : paths) list.push_back(p.c_str());
  list.push_back(nullptr);
  if (!g_settings_set_strv(media, kListKey, list.data())) {
    return Error{"GNOME's keybinding settings are not writable"};
  }
  return {};
}

bool names(GVariant* value, const Hotkey& hotkey) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    return parse_gnome_accelerator(g_variant_get_string(value, nullptr)) == hotkey;
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
    for (gsize i = 0, n = g_variant_n_children(value); i < n; ++i) {
      VariantRef item(g_variant_get_child_value(value, i));
      if (parse_gnome_accelerator(g_variant_get_string(item.p, nullptr)) == hotkey) return true;
    }
  }
  return false;
}

// The binding GNOME already holds for the keys, as the user would find it.
std::optional<std::string> holder(const Hotkey& hotkey, GSettings* media) {
  for (const std::string& path : custom_paths(media)) {
    if (path == kGnomeBindingPath) continue;
    SchemaRef schema(lookup(kCustom));
    if (!schema) break;
    SettingsRef other(g_settings_new_full(schema.p, nullptr, path.c_str()));
    VariantRef binding(g_settings_get_value(other.p, "binding"));
    if (!names(binding.p, hotkey)) continue;
    gchar* name = g_settings_get_string(other.p, "name");
    std::string text = "the custom shortcut \"" + std::string(name) + "\" (" + path + ")";
    g_free(name);
    return text;
  }
  for (const char* id : kBindingSchemas) {
    SchemaRef schema(lookup(id));
    if (!schema) continue;
    SettingsRef settings(g_settings_new_full(schema.p, nullptr, nullptr));
    gchar** keys = g_settings_schema_list_keys(schema.p);
    std::optional<std::string> found;
    for (gchar** key = keys; *key != nullptr && !found; ++key) {
      if (std::string_view(*key) == kListKey) continue;
      VariantRef value(g_settings_get_value(settings.p, *key));
      if (names(value.p, hotkey)) found = std::string(id) + " " + *key;
    }
    g_strfreev(keys);
    if (found) return found;
  }
  return std::nullopt;
}

}  // namespace

bool GnomeKeybinding::available() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (desktop == nullptr) return false;
  bool gnome = false;
  for (std::string_view rest = desktop; !gnome;) {
    const auto colon = rest.find(':');
    gnome = rest.substr(0, colon) == "GNOME";
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (!gnome) return false;
  SchemaRef media(lookup(kMediaKeys));
  SchemaRef custom(lookup(kCustom));
  if (!media || !custom || !g_settings_schema_has_key(media.p, kListKey)) return false;
  // The settings' types and their backend (dconf, a GIO module) are made
  // here, on the event-loop thread, before any worker registers the keys.
  g_type_ensure(G_TYPE_SETTINGS);
  SettingsRef first(g_settings_new_full(media.p, nullptr, nullptr));
  return true;
}

Status GnomeKeybinding::install(Handler) {
  return {};
}

Status GnomeKeybinding::register_hotkey(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  SchemaRef media_schema(lookup(kMediaKeys));
  SchemaRef custom_schema(lookup(kCustom));
  if (!media_schema || !custom_schema)
    return Error{"GNOME's keybinding settings are not installed"};
  SettingsRef media(g_settings_new_full(media_schema.p, nullptr, nullptr));
  if (auto other = holder(hotkey, media.p)) {
    return Error{hotkey_text(hotkey) + " is already bound in GNOME to " + *other};
  }
  SettingsRef own(g_settings_new_full(custom_schema.p, nullptr, kGnomeBindingPath));
  const std::string accelerator = gnome_accelerator(hotkey);
  if (!g_settings_set_string(own.p, "name", kName) ||
      !g_settings_set_string(own.p, "command", command_.c_str()) ||
      !g_settings_set_string(own.p, "binding", accelerator.c_str())) {
    return Error{"GNOME's keybinding settings are not writable"};
  }
  std::vector<std::string> paths = custom_paths(media.p);
  bool listed = false;
  for (const auto& p : paths) listed = listed || p == kGnomeBindingPath;
  if (!listed) {
    paths.emplace_back(kGnomeBindingPath);
    if (auto set = set_paths(media.p, paths); !set) return set;
  }
  g_settings_sync();
  return {};
}

Status GnomeKeybinding::unregister_all() {
  std::lock_guard lock(mutex_);
  SchemaRef media_schema(lookup(kMediaKeys));
  SchemaRef custom_schema(lookup(kCustom));
  if (!media_schema || !custom_schema) return {};
  SettingsRef media(g_settings_new_full(media_schema.p, nullptr, nullptr));
  std::vector<std::string> paths = custom_paths(media.p);
  std::vector<std::string> kept;
  for (auto& p : paths) {
    if (p != kGnomeBindingPath) kept.push_back(std::move(p));
  }
  if (kept.size() != paths.size()) {
    if (auto set = set_paths(media.p, kept); !set) return set;
  }
  SettingsRef own(g_settings_new_full(custom_schema.p, nullptr, kGnomeBindingPath));
  for (const char* key : {"name", "command", "binding"}) g_settings_reset(own.p, key);
  g_settings_sync();
  return {};
}

std::string quick_add_command(const std::string& executable) {
  const bool plain =
      !executable.empty() && executable.find_first_not_of(
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                 "/._-+") == std::string::npos;
  if (plain) return executable + " --quick-add";
  gchar* quoted = g_shell_quote(executable.c_str());
  std::string out = std::string(quoted) + " --quick-add";
  g_free(quoted);
  return out;
}

}  // namespace tallyjot
