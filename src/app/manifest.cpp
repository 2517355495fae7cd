#include "shell/manifest.hpp"

#include "shell/app_protocol.hpp"

namespace tallyjot {
namespace {

// The shell operations the pages of `main` and `quick-add` may call.
const char* const kGrantedOperations[] = {
    // windows: actions
    "window.close",
    "window.hide",
    "window.show",
    "window.maximize",
    "window.minimize",
    "window.set_focus",
    "window.start_dragging",
    "window.internal_toggle_maximize",
    // windows: queries
    "window.get_all_windows",
    "window.scale_factor",
    "window.inner_position",
    "window.outer_position",
    "window.inner_size",
    "window.outer_size",
    "window.is_fullscreen",
    "window.is_minimized",
    "window.is_maximized",
    "window.is_focused",
    "window.is_decorated",
    "window.is_resizable",
    "window.is_maximizable",
    "window.is_minimizable",
    "window.is_closable",
    "window.is_visible",
    "window.is_enabled",
    "window.is_always_on_top",
    "window.title",
    "window.theme",
    "window.current_monitor",
    "window.primary_monitor",
    "window.available_monitors",
    "window.monitor_from_point",
    "window.cursor_position",
    // webviews
    "webview.create_webview",
    "webview.webview_close",
    "webview.get_all_webviews",
    "webview.webview_position",
    "webview.webview_size",
    "webview.internal_toggle_devtools",
    // application
    "app.app_show",
    "app.app_hide",
    "app.name",
    "app.version",
    "app.identifier",
    "app.shell_version",
    // events
    "event.listen",
    "event.unlisten",
    "event.emit",
    "event.emit_to",
    // images
    "image.new",
    "image.from_bytes",
    "image.from_path",
    "image.rgba",
    "image.size",
    // menus
    "menu.new",
    "menu.append",
    "menu.prepend",
    "menu.insert",
    "menu.remove",
    "menu.remove_at",
    "menu.items",
    "menu.get",
    "menu.popup",
    "menu.create_default",
    "menu.set_as_app_menu",
    "menu.set_as_window_menu",
    "menu.set_as_help_menu_for_nsapp",
    "menu.set_as_windows_menu_for_nsapp",
    "menu.text",
    "menu.set_text",
    "menu.is_enabled",
    "menu.set_enabled",
    "menu.is_checked",
    "menu.set_checked",
    "menu.set_accelerator",
    "menu.set_icon",
    // tray
    "tray.new",
    "tray.get_by_id",
    "tray.remove_by_id",
    "tray.set_icon",
    "tray.set_menu",
    "tray.set_tooltip",
    "tray.set_title",
    "tray.set_visible",
    "tray.set_temp_dir_path",
    "tray.set_icon_as_template",
    "tray.set_show_menu_on_left_click",
    // paths
    "path.resolve_directory",
    "path.resolve",
    "path.normalize",
    "path.join",
    "path.dirname",
    "path.extname",
    "path.basename",
    "path.is_absolute",
    // resources
    "resources.close",
    // start at login
    "autostart.enable",
    "autostart.disable",
    "autostart.is_enabled",
    // global shortcuts
    "global-shortcut.is_registered",
    "global-shortcut.register",
    "global-shortcut.register_all",
    "global-shortcut.unregister",
    "global-shortcut.unregister_all",
    // URL opener
    "opener.open_url",
    "opener.reveal_item_in_dir",
};

// The configured settings window, created hidden at start.
WindowRecipe main_window() {
  WindowRecipe r;
  r.label = "main";
  r.url = "index.html";
  r.title = "tallyjot";
  r.width = 620;
  r.height = 640;
  // Centred as the settings window the core builds later: a window manager
  // puts a large window that brings no position in a corner.
  r.center = true;
  r.resizable = false;
  r.visible = false;
  r.transparent = true;
  r.decorations = false;
  r.always_on_top = false;
  r.always_on_bottom = false;
  r.focus = true;
  r.shadow = true;
  r.skip_taskbar = false;
  return r;
}

}  // namespace

AppManifest build_generated_context() {
  AppManifest m;
  m.package.name = "tallyjot";
  m.package.version = TALLYJOT_VERSION;
  m.package.description = TALLYJOT_DESCRIPTION;
  m.package.authors = "the tallyjot developers";
  m.package.identifier = "dev.tallyjot.app";
  m.product_name = "tallyjot";
  m.windows.push_back(main_window());
  m.assets = generated_assets();
  for (std::string_view h : generated_script_hashes()) m.script_hashes.emplace_back(h);
  m.window_icon = generated_window_icon();
  m.grant.windows = {"main", "quick-add"};
  m.grant.origin = std::string(kAppOrigin);
  for (const char* op : kGrantedOperations) m.grant.operations.emplace_back(op);
  m.grant.url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  m.dev_url = "http://localhost:1420";
  m.pages_dir = "../dist";
  return m;
}

AppManifest context_thread_body() {
  return build_generated_context();
}

}  // namespace tallyjot
