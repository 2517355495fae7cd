#include "desktop/settings_window.hpp"

#include "core/log.hpp"
#include "core/window_sizes.hpp"

namespace tallyjot {
namespace {

void destroy_quick_add(App& app) {
  if (auto quick_add = app.shell().get_window(kQuickAddLabel)) (void)quick_add->destroy();
}

}  // namespace

WindowRecipe settings_window_recipe() {
  WindowRecipe r;
  r.label = kMainLabel;
  r.url = "/";
  r.title = "tallyjot Settings";
  r.width = kSettingsWindowSize.width;
  r.height = kSettingsWindowSize.height;
  r.center = true;
  r.transparent = true;
  r.decorations = false;
  return r;
}

void create_settings_window(App& app) {
  (void)app.shell().build_window(settings_window_recipe());
}

void window_event_handler(App& app, const WindowEvent& event) {
  const std::string label = event.window ? event.window->label() : std::string();
  switch (event.kind) {
    case WindowEventKind::close_requested:
      if (label == kMainLabel) destroy_quick_add(app);
      break;
    case WindowEventKind::destroyed:
      if (label == kMainLabel) destroy_quick_add(app);
      log_out("Window '" + label + "' was destroyed.");
      break;
    case WindowEventKind::unfocused:
      if (label == kQuickAddLabel) {
        if (app.state().quick_add_always_on_top.get()) break;
        log_out("Quick-add lost focus, hiding and closing...");
        (void)event.window->hide();
        (void)event.window->close();
      }
      break;
    case WindowEventKind::focused:
      break;
  }
}

Outcome hide_settings_window(Invocation& call) {
  if (!call.window()) return Json(nullptr);
  auto hidden = call.window()->hide();
  if (!hidden) return Error{hidden.error()};
  return Json(nullptr);
}

}  // namespace tallyjot
