#include "shell/shell_operations.hpp"

#include <algorithm>

#include "shell/grant.hpp"

namespace tallyjot {
namespace {

void settle(Resolver& resolver, const Status& s) {
  if (s) {
    resolver.resolve(nullptr);
  } else {
    resolver.reject(s.error());
  }
}

void is_visible(const ShellOpCall& c) {
  auto visible = c.window.is_visible();
  if (visible) {
    c.resolver.resolve(*visible);
  } else {
    c.resolver.reject(visible.error());
  }
}

void show(const ShellOpCall& c) {
  settle(c.resolver, c.window.show());
}
void hide(const ShellOpCall& c) {
  settle(c.resolver, c.window.hide());
}
void set_focus(const ShellOpCall& c) {
  settle(c.resolver, c.window.set_focus());
}
void start_dragging(const ShellOpCall& c) {
  settle(c.resolver, c.window.start_dragging());
}
void close(const ShellOpCall& c) {
  settle(c.resolver, c.window.close());
}

// Every event reaches every page; the page keeps its own handlers.
void listen(const ShellOpCall& c) {
  c.resolver.resolve(nullptr);
}

void app_name(const ShellOpCall& c) {
  c.resolver.resolve(c.package.name);
}
void app_version(const ShellOpCall& c) {
  c.resolver.resolve(c.package.version);
}
void app_identifier(const ShellOpCall& c) {
  c.resolver.resolve(c.package.identifier);
}

void open_url(const ShellOpCall& c) {
  auto url = c.args.find("url");
  if (url == c.args.end() || !url->is_string()) {
    c.resolver.reject("opener.open_url needs a url");
    return;
  }
  const std::string& target = url->get_ref<const std::string&>();
  if (!url_in_scope(c.url_scope, target)) {
    c.resolver.reject("opening " + target + " is not allowed");
    return;
  }
  settle(c.resolver, c.opener ? c.opener(target) : Status(fail("no URL opener")));
}

// The operations the pages of `main` and `quick-add` may call; a row without
// a body is granted and refused here.
constexpr ShellOperation kShellOperations[] = {
    // windows: actions
    {"window.close", close},
    {"window.hide", hide},
    {"window.show", show},
    {"window.maximize"},
    {"window.minimize"},
    {"window.set_focus", set_focus},
    {"window.start_dragging", start_dragging},
    {"window.internal_toggle_maximize"},
    // windows: queries
    {"window.get_all_windows"},
    {"window.scale_factor"},
    {"window.inner_position"},
    {"window.outer_position"},
    {"window.inner_size"},
    {"window.outer_size"},
    {"window.is_fullscreen"},
    {"window.is_minimized"},
    {"window.is_maximized"},
    {"window.is_focused"},
    {"window.is_decorated"},
    {"window.is_resizable"},
    {"window.is_maximizable"},
    {"window.is_minimizable"},
    {"window.is_closable"},
    {"window.is_visible", is_visible},
    {"window.is_enabled"},
    {"window.is_always_on_top"},
    {"window.title"},
    {"window.theme"},
    {"window.current_monitor"},
    {"window.primary_monitor"},
    {"window.available_monitors"},
    {"window.monitor_from_point"},
    {"window.cursor_position"},
    // webviews
    {"webview.create_webview"},
    {"webview.webview_close"},
    {"webview.get_all_webviews"},
    {"webview.webview_position"},
    {"webview.webview_size"},
    {"webview.internal_toggle_devtools"},
    // application
    {"app.app_show"},
    {"app.app_hide"},
    {"app.name", app_name},
    {"app.version", app_version},
    {"app.identifier", app_identifier},
    {"app.shell_version"},
    // events
    {"event.listen", listen},
    {"event.unlisten", listen},
    {"event.emit"},
    {"event.emit_to"},
    // images
    {"image.new"},
    {"image.from_bytes"},
    {"image.from_path"},
    {"image.rgba"},
    {"image.size"},
    // menus
    {"menu.new"},
    {"menu.append"},
    {"menu.prepend"},
    {"menu.insert"},
    {"menu.remove"},
    {"menu.remove_at"},
    {"menu.items"},
    {"menu.get"},
    {"menu.popup"},
    {"menu.create_default"},
    {"menu.set_as_app_menu"},
    {"menu.set_as_window_menu"},
    {"menu.set_as_help_menu_for_nsapp"},
    {"menu.set_as_windows_menu_for_nsapp"},
    {"menu.text"},
    {"menu.set_text"},
    {"menu.is_enabled"},
    {"menu.set_enabled"},
    {"menu.is_checked"},
    {"menu.set_checked"},
    {"menu.set_accelerator"},
    {"menu.set_icon"},
    // tray
    {"tray.new"},
    {"tray.get_by_id"},
    {"tray.remove_by_id"},
    {"tray.set_icon"},
    {"tray.set_menu"},
    {"tray.set_tooltip"},
    {"tray.set_title"},
    {"tray.set_visible"},
    {"tray.set_temp_dir_path"},
    {"tray.set_icon_as_template"},
    {"tray.set_show_menu_on_left_click"},
    // paths
    {"path.resolve_directory"},
    {"path.resolve"},
    {"path.normalize"},
    {"path.join"},
    {"path.dirname"},
    {"path.extname"},
    {"path.basename"},
    {"path.is_absolute"},
    // resources
    {"resources.close"},
    // start at login
    {"autostart.enable"},
    {"autostart.disable"},
    {"autostart.is_enabled"},
    // global shortcuts
    {"global-shortcut.is_registered"},
    {"global-shortcut.register"},
    {"global-shortcut.register_all"},
    {"global-shortcut.unregister"},
    {"global-shortcut.unregister_all"},
    // URL opener
    {"opener.open_url", open_url},
    {"opener.reveal_item_in_dir"},
};

}  // namespace

std::span<const ShellOperation> shell_operations() {
  return kShellOperations;
}

const ShellOperation* find_shell_operation(std::string_view name) {
  const auto* row = std::find_if(std::begin(kShellOperations), std::end(kShellOperations),
                                 [name](const ShellOperation& op) { return op.name == name; });
  return row == std::end(kShellOperations) ? nullptr : row;
}

std::string not_available_text(std::string_view name) {
  return "shell operation " + std::string(name) + " is not available";
}

}  // namespace tallyjot
