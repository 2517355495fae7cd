#include "platform/linux/x11_hotkeys.hpp"

#include <optional>
#include <string>

#include "platform/linux/loop_call.hpp"
#include "platform/linux/x11_user_time.hpp"

// Xlib last: it defines Status, Bool and friends as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#undef Status

namespace tallyjot {
namespace {

constexpr unsigned kModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// Grabbed again with each lock state so NumLock and CapsLock do not matter.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

std::optional<KeySym> keysym_for(const std::string& code) {
  if (code.size() == 4 && code.rfind("Key", 0) == 0 && code[3] >= 'A' && code[3] <= 'Z') {
    return XK_a + (code[3] - 'A');
  }
  if (code.size() == 6 && code.rfind("Digit", 0) == 0 && code[5] >= '0' && code[5] <= '9') {
    return XK_0 + (code[5] - '0');
  }
  if (code == "Space") return XK_space;
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12) return XK_F1 + (n - 1);
  }
  return std::nullopt;
}

unsigned modifier_mask(const Hotkey& h) {
  unsigned m = 0;
  if (h.alt) m |= Mod1Mask;
  if (h.control) m |= ControlMask;
  if (h.meta) m |= Mod4Mask;
  if (h.shift) m |= ShiftMask;
  return m;
}

int input_extension_opcode(Display* display) {
  int opcode = -1, event = 0, error = 0;
  return XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ? opcode : -1;
}

// A grab taking the keyboard (a hotkey firing, ours or another program's) is
// announced as focus leaving the focused window, and coming back when it
// ends. The focus has not moved, so windows are not told.
bool grab_focus_change(XEvent* event) {
  if (event->type == FocusOut || event->type == FocusIn) {
    return event->xfocus.mode == NotifyGrab || event->xfocus.mode == NotifyUngrab;
  }
  if (event->type != GenericEvent) return false;
  static const int opcode = input_extension_opcode(event->xany.display);
  XGenericEventCookie& cookie = event->xcookie;
  if (cookie.extension != opcode || cookie.data == nullptr) return false;
  if (cookie.evtype != XI_FocusIn && cookie.evtype != XI_FocusOut) return false;
  int mode = static_cast<XIFocusOutEvent*>(cookie.data)->mode;
  return mode == XINotifyGrab || mode == XINotifyUngrab || mode == XINotifyPassiveGrab ||
         mode == XINotifyPassiveUngrab;
}

GdkFilterReturn key_filter(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* event = static_cast<XEvent*>(native);
  if (grab_focus_change(event)) return GDK_FILTER_REMOVE;
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  // Our grabs freeze the keyboard when they fire, so that the keys typed
  // right after are queued until the handler has run (and, say, taken the
  // keyboard for the window it opens); whatever happens, they flow again.
  struct Thaw {
    Display* display;
    bool press;
    ~Thaw() {
      if (!press) return;
      XAllowEvents(display, AsyncKeyboard, CurrentTime);
      XFlush(display);
    }
  } thaw{event->xany.display, event->type == KeyPress};
  auto* self = static_cast<X11Hotkeys*>(data);
  bool taken = self->deliver(event->xkey.keycode, event->xkey.state, event->type == KeyPress,
                             event->xkey.time);
  return taken ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

Result<Display*> x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return Error{"no display is open"};
  if (!GDK_IS_X11_DISPLAY(display)) {
    return Error{"global shortcuts need an X11 session; this display is not X11 (Wayland)"};
  }
  return gdk_x11_display_get_xdisplay(display);
}

// The longest gap between a key's press and its next auto-repeat, in ms.
unsigned long repeat_gap() {
  unsigned delay = 660, interval = 40;
  if (auto display = x11_display())
    XkbGetAutoRepeatRate(*display, XkbUseCoreKbd, &delay, &interval);
  return delay + interval + 250;
}

}  // namespace

X11Hotkeys::~X11Hotkeys() {
  if (filtering_) gdk_window_remove_filter(nullptr, key_filter, this);
}

Status X11Hotkeys::install(Handler handler) {
  return call_on_loop([this, &handler]() -> Status {
    handler_ = std::move(handler);
    if (!filtering_) {
      gdk_window_add_filter(nullptr, key_filter, this);
      filtering_ = true;
    }
    return {};
  });
}

Status X11Hotkeys::register_hotkey(const Hotkey& hotkey) {
  return call_on_loop([this, &hotkey] { return grab(hotkey); });
}

Status X11Hotkeys::unregister_all() {
  return call_on_loop([this]() -> Status {
    ungrab_all();
    return {};
  });
}

Status X11Hotkeys::grab(const Hotkey& hotkey) {
  auto display = x11_display();
  if (!display) return Error{display.error()};
  auto sym = keysym_for(hotkey.key);
  if (!sym) return Error{"the key " + hotkey.key + " cannot be grabbed"};
  KeyCode code = XKeysymToKeycode(*display, *sym);
  if (code == 0) return Error{"the keyboard has no key for " + hotkey.key};
  unsigned mods = modifier_mask(hotkey);
  ::Window root = DefaultRootWindow(*display);
  GdkDisplay* gdk = gdk_display_get_default();

  gdk_x11_display_error_trap_push(gdk);
  for (unsigned lock : kLockVariants)
    XGrabKey(*display, code, mods | lock, root, False, GrabModeAsync, GrabModeSync);
  int error = gdk_x11_display_error_trap_pop(gdk);
  if (error != 0) {
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned lock : kLockVariants) XUngrabKey(*display, code, mods | lock, root);
    gdk_x11_display_error_trap_pop_ignored(gdk);
    if (error == BadAccess)
      return Error{hotkey_text(hotkey) + " is already held by another program"};
    return Error{"the X server refused " + hotkey_text(hotkey) + " (X error " +
                 std::to_string(error) + ")"};
  }
  grabs_.push_back(Grab{hotkey, code, mods});
  return {};
}

void X11Hotkeys::ungrab_all() {
  auto display = x11_display();
  if (display && !grabs_.empty()) {
    ::Window root = DefaultRootWindow(*display);
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    for (const Grab& g : grabs_) {
      for (unsigned lock : kLockVariants) XUngrabKey(*display, g.keycode, g.modifiers | lock, root);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk);
  }
  grabs_.clear();
  held_.reset();
}

bool X11Hotkeys::deliver(unsigned keycode, unsigned state, bool pressed, unsigned long time) {
  std::optional<Hotkey> fired;
  if (pressed) {
    // Auto-repeat of the held hotkey: more presses of its key, no release. A
    // press long after the last one is a new press whose release was missed.
    if (held_ && held_->keycode == keycode && time - held_->time <= repeat_gap()) {
      held_->time = time;
      return true;
    }
    for (const Grab& g : grabs_) {
      if (g.keycode == keycode && (state & kModifierMask) == g.modifiers) fired = g.hotkey;
    }
    if (fired) held_ = Held{keycode, *fired, time};
  } else if (held_ && held_->keycode == keycode) {
    // The modifiers may already be up when the key is released.
    fired = held_->hotkey;
    held_.reset();
  }
  if (!fired) return false;
  if (pressed) note_user_time(time);  // the windows it opens take the focus
  if (handler_) handler_(*fired, pressed ? HotkeyState::pressed : HotkeyState::released);
  return true;
}

}  // namespace tallyjot
