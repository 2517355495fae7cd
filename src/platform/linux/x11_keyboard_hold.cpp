#include "platform/linux/x11_keyboard_hold.hpp"

#include <gtk/gtk.h>

#include <set>

#include "core/log.hpp"
#include "platform/linux/loop_call.hpp"

// Xlib last: it defines Status, Bool and friends as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#undef Status

namespace tallyjot {
namespace {

// During a grab the server reports the window manager's focus moves as
// "while grabbed", which GDK ignores; they are real moves all the same.
void count_focus_moves_while_grabbed(XEvent* event) {
  if (event->type == FocusIn || event->type == FocusOut) {
    if (event->xfocus.mode == NotifyWhileGrabbed) event->xfocus.mode = NotifyNormal;
    return;
  }
  if (event->type != GenericEvent || event->xcookie.data == nullptr) return;
  if (event->xcookie.evtype != XI_FocusIn && event->xcookie.evtype != XI_FocusOut) return;
  auto* focus = static_cast<XIFocusInEvent*>(event->xcookie.data);
  if (focus->mode == XINotifyWhileGrabbed) focus->mode = XINotifyNormal;
}

GdkFilterReturn hold_filter(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11KeyboardHold*>(data);
  if (!self->holding()) return GDK_FILTER_CONTINUE;
  auto* event = static_cast<XEvent*>(native);
  count_focus_moves_while_grabbed(event);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& k = event->xkey;
  bool kept = self->keep({k.keycode, k.state, k.time, event->type == KeyPress});
  return kept ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

Display* x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_display_get_xdisplay(display);
}

}  // namespace

X11KeyboardHold::X11KeyboardHold(ToplevelFn toplevel, std::chrono::milliseconds limit)
    : toplevel_(std::move(toplevel)), limit_(limit) {}

X11KeyboardHold::~X11KeyboardHold() {
  if (holding_) end();
  if (filtering_) gdk_window_remove_filter(nullptr, hold_filter, this);
}

bool X11KeyboardHold::hold(const std::string& label) {
  Display* display = x11_display();
  if (display == nullptr) return false;
  if (!holding_) {
    int grabbed = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                GrabModeAsync, CurrentTime);
    if (grabbed != GrabSuccess) {
      log_out("⌨️ The keyboard cannot be held (another program holds it)");
      return false;
    }
    XFlush(display);
    if (!filtering_) {
      gdk_window_add_filter(nullptr, hold_filter, this);
      filtering_ = true;
    }
    holding_ = true;
    kept_.clear();
  }
  label_ = label;
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = g_timeout_add(
      static_cast<guint>(limit_.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<X11KeyboardHold*>(data);
        self->timer_ = 0;
        self->end();
        return G_SOURCE_REMOVE;
      },
      this);
  return true;
}

void X11KeyboardHold::ready(const std::string& label) {
  post_on_loop([this, label] {
    if (holding_ && label == label_) end();
  });
}

void X11KeyboardHold::release() {
  post_on_loop([this] {
    if (holding_) end();
  });
}

bool X11KeyboardHold::keep(const Key& key) {
  kept_.push_back(key);
  return true;
}

void X11KeyboardHold::end() {
  holding_ = false;
  if (timer_ != 0) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  if (Display* display = x11_display()) {
    XUngrabKeyboard(display, CurrentTime);
    XFlush(display);
  }
  GtkWidget* target = toplevel_ ? toplevel_(label_) : nullptr;
  if (target != nullptr && gtk_widget_get_visible(target)) {
    log_out("⌨️ Keyboard released to window '" + label_ + "' with " +
            std::to_string(kept_.size()) + " key events typed meanwhile");
    deliver(target);
  } else {
    log_out("⌨️ Keyboard released; window '" + label_ + "' is not shown, " +
            std::to_string(kept_.size()) + " key events dropped");
  }
  kept_.clear();
}

// Only keys pressed during the hold are replayed: the releases of the
// shortcut's own keys belong to nobody.
void X11KeyboardHold::deliver(GtkWidget* toplevel) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  GdkDisplay* display = gdk_display_get_default();
  if (window == nullptr || display == nullptr) return;
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  std::set<unsigned> down;
  for (const Key& key : kept_) {
    if (key.pressed) {
      down.insert(key.keycode);
    } else if (down.erase(key.keycode) == 0) {
      continue;
    }
    GdkEvent* event = gdk_event_new(key.pressed ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = FALSE;
    event->key.time = static_cast<guint32>(key.time);
    event->key.state = key.state & GDK_MODIFIER_MASK;
    event->key.hardware_keycode = static_cast<guint16>(key.keycode);
    event->key.group = static_cast<guint8>(XkbGroupForCoreState(key.state));
    guint keyval = 0;
    gdk_keymap_translate_keyboard_state(keymap, key.keycode,
                                        static_cast<GdkModifierType>(event->key.state),
                                        event->key.group, &keyval, nullptr, nullptr, nullptr);
    event->key.keyval = keyval;
    event->key.is_modifier = gdk_x11_keymap_key_is_modifier(keymap, key.keycode) ? 1 : 0;
    gunichar character = gdk_keyval_to_unicode(keyval);
    if (key.pressed && character != 0 && g_unichar_isprint(character)) {
      gchar text[8] = {};
      event->key.length = g_unichar_to_utf8(character, text);
      event->key.string = g_strdup(text);
    } else {
      event->key.string = g_strdup("");
    }
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

}  // namespace tallyjot
