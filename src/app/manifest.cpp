#include "shell/manifest.hpp"

#include "core/window_sizes.hpp"
#include "shell/app_protocol.hpp"
#include "shell/shell_operations.hpp"

namespace tallyjot {
namespace {

// The configured settings window, created hidden at start.
WindowRecipe main_window() {
  WindowRecipe r;
  r.label = "main";
  r.url = "index.html";
  r.title = "tallyjot";
  r.width = kSettingsWindowSize.width;
  r.height = kSettingsWindowSize.height;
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
  r.skip_taskbar = false;
  return r;
}

}  // namespace

AppManifest build_generated_context() {
  AppManifest m;
  m.package.name = "tallyjot";
  m.package.version = TALLYJOT_VERSION;
  m.package.description = TALLYJOT_DESCRIPTION;
  m.package.authors = TALLYJOT_AUTHORS;
  m.package.identifier = "dev.tallyjot.app";
  m.product_name = "tallyjot";
  m.windows.push_back(main_window());
  m.assets = generated_assets();
  for (std::string_view h : generated_script_hashes()) m.script_hashes.emplace_back(h);
  m.window_icon = generated_window_icon();
  m.grant.windows = {"main", "quick-add"};
  m.grant.origin = std::string(kAppOrigin);
  // Every operation of the shell's table, carried out or refused there.
  for (const ShellOperation& op : shell_operations()) m.grant.operations.emplace_back(op.name);
  m.grant.url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return m;
}

AppManifest context_thread_body() {
  return build_generated_context();
}

}  // namespace tallyjot
