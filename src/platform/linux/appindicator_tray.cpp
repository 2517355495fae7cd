#include "platform/linux/appindicator_tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include "platform/linux/gerror_text.hpp"
#include "platform/linux/loop_call.hpp"
#include "platform/linux/x11_user_time.hpp"

namespace tallyjot {
namespace {

using MenuHandler = std::function<void(const std::string&)>;

struct ItemData {
  std::shared_ptr<MenuHandler> handler;
  std::string id;
};

GtkWidget* build_menu(const std::vector<MenuItem>& items,
                      const std::shared_ptr<MenuHandler>& handler) {
  GtkWidget* menu = gtk_menu_new();
  for (const MenuItem& item : items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* d = static_cast<ItemData*>(data);
          // The panel saw the click; its windows take the focus all the same.
          note_user_time(0);
          if (d->handler && *d->handler) (*d->handler)(d->id);
        }),
        new ItemData{handler, item.id},
        +[](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// Named by its pixels, so that every start and every tray with the same
// image shares one file instead of leaving one behind each time.
std::string icon_name_for(const RgbaImage& image) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ULL; };
  for (int side : {image.width, image.height}) {
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(side >> shift));
  }
  for (std::uint8_t byte : image.pixels) mix(byte);
  char name[32];
  std::snprintf(name, sizeof name, "tray-icon-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// Written beside its place and renamed, so that a running program never
// reads half a file.
Status write_icon(const RgbaImage& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() !=
          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return Error{"the icon image is empty or malformed"};
  }
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                               image.height, image.width * 4, nullptr, nullptr);
  GError* error = nullptr;
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  gboolean saved = gdk_pixbuf_save(pixbuf, temporary.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::string text = saved ? std::strerror(errno) : take_error_text(error, "unknown error");
    std::remove(temporary.c_str());
    return Error{"cannot write the icon file: " + text};
  }
  return {};
}

class AppIndicatorTray : public Tray {
 public:
  AppIndicatorTray(AppIndicator* indicator, std::shared_ptr<MenuHandler> handler, bool host_running)
      : indicator_(indicator), handler_(std::move(handler)), host_running_(host_running) {}

  ~AppIndicatorTray() override {
    // Released on the event loop when it can be had; at the very end of the
    // process it is left to the system.
    GMainContext* context = g_main_context_default();
    if (g_main_context_acquire(context)) {
      g_object_unref(indicator_);
      g_main_context_release(context);
    }
  }
  AppIndicatorTray(const AppIndicatorTray&) = delete;
  AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

  Status set_menu(const std::vector<MenuItem>& items) override {
    return call_on_loop([this, &items]() -> Status {
      app_indicator_set_menu(indicator_, GTK_MENU(build_menu(items, handler_)));
      return {};
    });
  }

  bool host_running() const override { return host_running_; }

 private:
  AppIndicator* indicator_;
  std::shared_ptr<MenuHandler> handler_;
  bool host_running_;
};

// Whether a StatusNotifierWatcher is on the bus; the item registers with one
// that starts later by itself.
bool watcher_running(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply == nullptr) return true;  // unknown: not reported as missing
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// Whether the process of a pid written in a file name still runs.
bool running(const std::string& pid) {
  const long number = std::strtol(pid.c_str(), nullptr, 10);
  return number > 0 && (::kill(static_cast<pid_t>(number), 0) == 0 || errno == EPERM);
}

// Whether a file of the icon folder is a leftover of an earlier run: an
// icon of another image that no tray of this run shows, or, once the
// process that wrote it has ended, a half-written icon or a per-start icon
// of older versions.
bool is_leftover_icon(const std::string& name, const std::set<std::string>& in_use) {
  static const std::regex image("(tray-icon-[0-9a-f]{16})\\.png");
  static const std::regex half_written("tray-icon-[0-9a-f]{16}\\.png\\.([0-9]{1,9})\\.tmp");
  static const std::regex per_start("tray-icon-([0-9]{1,9})-[0-9]{1,9}\\.png");
  std::smatch m;
  if (std::regex_match(name, m, image)) return in_use.count(m[1]) == 0;
  if (std::regex_match(name, m, half_written) || std::regex_match(name, m, per_start))
    return !running(m[1]);
  return false;
}

void remove_leftover_icons(const std::string& folder, const std::set<std::string>& in_use) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code ignored;
    if (is_leftover_icon(it->path().filename().string(), in_use) &&
        it->symlink_status(ignored).type() == std::filesystem::file_type::regular) {
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace

AppIndicatorTrayHost::AppIndicatorTrayHost(std::string icon_folder, std::string themed_icon)
    : icon_folder_(std::move(icon_folder)), themed_icon_(std::move(themed_icon)) {
  if (icon_folder_.empty()) {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    std::string base = runtime != nullptr && runtime[0] == '/' ? runtime : g_get_user_cache_dir();
    icon_folder_ = base + "/tallyjot";
  }
}

Result<std::shared_ptr<Tray>> AppIndicatorTrayHost::build_tray(TrayRecipe recipe) {
  return call_on_loop([this, &recipe]() -> Result<std::shared_ptr<Tray>> {
    // The item connects to the session bus on its own, in the background; with
    // the shared connection already open it cannot start without one.
    if (session_bus_ == nullptr) {
      GError* error = nullptr;
      session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (session_bus_ == nullptr)
        return Error{"no session bus: " + take_error_text(error, "unknown error")};
    }
    const int number = ++built_;
    std::string id = "tallyjot_tray_" + std::to_string(number);
    std::string icon_name;
    const char* icon_path = icon_folder_.c_str();
    if (!themed_icon_.empty() &&
        gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), themed_icon_.c_str())) {
      icon_name = themed_icon_;
      icon_path = nullptr;
    } else if (recipe.icon) {
      if (g_mkdir_with_parents(icon_folder_.c_str(), 0700) != 0) {
        return Error{"cannot create " + icon_folder_ + ": " + std::strerror(errno)};
      }
      icon_name = icon_name_for(*recipe.icon);
      auto written = write_icon(*recipe.icon, icon_folder_ + "/" + icon_name + ".png");
      if (!written) return Error{written.error()};
      icons_in_use_.insert(icon_name);
      remove_leftover_icons(icon_folder_, icons_in_use_);
    }
    AppIndicator* indicator = app_indicator_new_with_path(
        id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_path);
    if (indicator == nullptr) return Error{"the notification-area item could not be made"};
    auto handler = std::make_shared<MenuHandler>(std::move(recipe.on_menu));
    app_indicator_set_menu(indicator, GTK_MENU(build_menu(recipe.menu, handler)));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    const bool host = watcher_running(static_cast<GDBusConnection*>(session_bus_));
    return std::shared_ptr<Tray>(
        std::make_shared<AppIndicatorTray>(indicator, std::move(handler), host));
  });
}

Result<RgbaImage> AppIndicatorTrayHost::decode_png(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Error{"the image data is empty"};
  // The decoder fills in a truncated image silently; a PNG ends with IEND.
  static constexpr std::uint8_t kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  if (bytes.size() < sizeof kEnd ||
      std::memcmp(bytes.data() + bytes.size() - sizeof kEnd, kEnd, sizeof kEnd) != 0) {
    return Error{"the image data is truncated or not a PNG"};
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  GError* error = nullptr;
  GdkPixbuf* decoded = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
  g_object_unref(stream);
  if (decoded == nullptr) return Error{take_error_text(error, "the image cannot be decoded")};
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(decoded);
  RgbaImage image;
  image.width = gdk_pixbuf_get_width(rgba);
  image.height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  const auto row = static_cast<std::size_t>(image.width) * 4;
  image.pixels.resize(row * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(image.pixels.data() + row * static_cast<std::size_t>(y),
                pixels + static_cast<std::ptrdiff_t>(y) * stride, row);
  }
  g_object_unref(rgba);
  return image;
}

}  // namespace tallyjot
