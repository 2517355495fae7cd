#include "platform/linux/webkit_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <future>

#include "core/keyboard_hold.hpp"
#include "core/log.hpp"
#include "platform/linux/display_backend.hpp"
#include "platform/linux/loop_call.hpp"
#include "platform/linux/loop_guard.hpp"
#include "platform/linux/navigation_policy.hpp"
#include "platform/linux/script_alert.hpp"
#include "platform/linux/x11_user_time.hpp"
#include "shell/app_protocol.hpp"

#ifndef TALLYJOT_AUTOMATION
#define TALLYJOT_AUTOMATION 0
#endif

namespace tallyjot {
namespace {

constexpr const char* kChannel = "tallyjot";
constexpr const char* kTypingChannel = "tallyjotTyping";
// How long after its page has shown a window the keys typed meanwhile wait
// for a field.
constexpr guint kKeyWaitSeconds = 5;

// A window the user cannot resize keeps exactly this size; unlike a size
// request on its view, the hints let it shrink later.
void fix_size(GtkWindow* window, int width, int height) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// The heap's free pages go back to the system a while after a page has
// loaded or a window has gone, when the start or the prompt has left them
// free; one timer at a time.
void trim_heap_soon() {
  static bool pending = false;
  if (pending) return;
  pending = true;
  g_timeout_add_seconds(
      5,
      +[](gpointer) -> gboolean {
        pending = false;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// WebKit gives every view a text view of its own for its key bindings,
// parented to the view and never let go: some 20 kB that would stay behind
// each closed prompt. Builds a view and finds that text view as it is
// parented; null when there is none.
WebKitWebView* new_view(GtkWidget** key_bindings, const char* first, ...) {
  static GtkWidget* found = nullptr;  // event-loop thread only
  found = nullptr;
  const guint parent_set = g_signal_lookup("parent-set", GTK_TYPE_WIDGET);
  const gulong hook = g_signal_add_emission_hook(
      parent_set, 0,
      +[](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
        GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
        GtkWidget* parent = gtk_widget_get_parent(widget);
        if (GTK_IS_TEXT_VIEW(widget) && parent != nullptr && WEBKIT_IS_WEB_VIEW(parent))
          found = widget;
        return TRUE;
      },
      nullptr, nullptr);
  va_list properties;
  va_start(properties, first);
  GObject* view = g_object_new_valist(WEBKIT_TYPE_WEB_VIEW, first, properties);
  va_end(properties);
  g_signal_remove_emission_hook(parent_set, hook);
  *key_bindings =
      found != nullptr && gtk_widget_get_parent(found) == GTK_WIDGET(view) ? found : nullptr;
  found = nullptr;
  return WEBKIT_WEB_VIEW(view);
}

struct EventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using HeldKey = std::unique_ptr<GdkEvent, EventFree>;

// A page message's text: our scripts send text; anything else is not read at
// all and gives the empty text.
std::string message_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string text = raw ? raw : "";
  g_free(raw);
  return text;
}

}  // namespace

class WebkitWindow final : public Window, public std::enable_shared_from_this<WebkitWindow> {
 public:
  WebkitWindow(WebkitShell& shell, WindowRecipe recipe)
      : shell_(shell), recipe_(std::move(recipe)), token_(random_token()) {}
  ~WebkitWindow() override {
    if (opaque_script_ != nullptr) webkit_user_script_unref(opaque_script_);
  }

  // related: a loaded view whose web process the new view shares, or null.
  void create(WebKitWebContext* context, WebKitWebView* related);

  std::string label() const override { return recipe_.label; }
  Result<bool> is_visible() override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status set_size(double width, double height) override;
  Status set_always_on_top(bool on) override;
  Status set_decorations(bool on) override;
  Status unminimize() override;
  Status close() override;
  Status destroy() override;
  Status emit(const std::string& event, const Json& payload) override;
  // An event of the window labelled source, for this window's page.
  Status emit_from(const std::string& source, const std::string& event, const Json& payload);
  Status start_dragging() override;

  WebKitWebView* view() const { return view_; }
  // Starts loading the window's page; create() does so unless its shell holds
  // the first loads back.
  void start_load();
  GtkWidget* toplevel() const { return alive_ ? window_ : nullptr; }
  // Tells the page whether its see-through corners can show: without a
  // compositor they would be black, so the page draws them square.
  void follow_compositing();
  void request_close();
  void run_script(const std::string& script);

 private:
  // Runs op on the event loop: in place there, posted from other threads.
  Status on_loop(std::function<void(WebkitWindow&)> op);
  // Whether the keyboard hold waits for this window.
  bool awaited() const;
  // Whether the window is mapped as soon as it is built, see create().
  bool maps_early() const;
  // Runs fn on the window after a while, unless the window has gone.
  void later(guint seconds, void (*fn)(WebkitWindow&));
  // The keys held for the page go to it, and later ones straight on.
  void release_keys();
  // Whether the committed top-level document is one of ours.
  bool shows_our_page() const { return origin_of(committed_uri_) == kAppOrigin; }
  Error gone() const { return fail("window " + recipe_.label + " no longer exists"); }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
  void settle_focus_loss();
  void tell_focus(bool gained);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void on_page_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  void hide_unseen();
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_typing_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);

  WebkitShell& shell_;
  WindowRecipe recipe_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* key_bindings_ = nullptr;  // see new_view()
  bool alive_ = false;                 // event-loop thread only
  // The secret of this window's page script: only our own top-level
  // document can send it.
  const std::string token_;
  // Event-loop thread only: the top-level document's address as committed,
  // and how many documents have been committed, so that an answer whose
  // document is gone is dropped.
  std::string committed_uri_;
  std::uint64_t generation_ = 0;
  int alerts_open_ = 0;        // focus moving to them is not the window's loss
  bool loss_pending_ = false;  // a focus-out not yet told, see on_focus()
  bool unseen_ = false;        // mapped early, not yet shown, see create()
  bool holds_keys_ = false;    // see create()
  bool key_wait_started_ = false;
  std::vector<HeldKey> held_keys_;
  WebKitUserScript* opaque_script_ = nullptr;  // while the screen is not composited
  struct Press {
    int button = 0;
    int x = 0;
    int y = 0;
    guint32 time = 0;
  } press_;
};

WebkitShell::WebkitShell() : loop_thread_(std::this_thread::get_id()) {}

WebkitShell::~WebkitShell() {
  if (context_ != nullptr) g_object_unref(context_);
}

void WebkitShell::start(WindowServices services, WebKitWebContext* context) {
  services_ = std::move(services);
  context_ = context;
}

WindowPtr WebkitShell::get_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<WindowPtr> WebkitShell::windows() {
  std::lock_guard lock(mutex_);
  std::vector<WindowPtr> out;
  for (auto& [label, w] : windows_) out.push_back(w);
  return out;
}

Result<WindowPtr> WebkitShell::build_window(const WindowRecipe& recipe) {
  if (!on_loop_thread()) {
    auto done = std::make_shared<std::promise<Result<WindowPtr>>>();
    auto answer = done->get_future();
    post([this, recipe, done] { done->set_value(build_window(recipe)); });
    return answer.get();
  }
  {
    std::lock_guard lock(mutex_);
    if (windows_.count(recipe.label) != 0)
      return fail("a window with label `" + recipe.label + "` already exists");
  }
  auto window = std::make_shared<WebkitWindow>(*this, recipe);
  WebKitWebView* related = nullptr;
  {
    std::lock_guard lock(mutex_);
    // A later window joins the warm web process of one already open: no
    // new process to start, and the pages' scripts are parsed there before.
    for (auto& [label, w] : windows_) {
      if (w->view() != nullptr && related == nullptr) related = w->view();
    }
    windows_[recipe.label] = window;
  }
  window->create(context_, related);
  return WindowPtr(window);
}

void WebkitShell::emit_all(const std::string& event, const Json& payload) {
  for (auto& w : windows()) (void)w->emit(event, payload);
}

void WebkitShell::post(std::function<void()> fn) {
  post_on_loop(std::move(fn));
}

void WebkitShell::exit(int code) {
  post([this, code] {
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void WebkitShell::hold_loads() {
  hold_loads_ = true;
}

void WebkitShell::release_loads() {
  hold_loads_ = false;
  for (auto& held : held_loads_) {
    if (auto window = held.lock()) window->start_load();
  }
  held_loads_.clear();
}

bool WebkitShell::may_load(const std::shared_ptr<WebkitWindow>& window) {
  if (!hold_loads_) return true;
  held_loads_.push_back(window);
  return false;
}

int WebkitShell::run_loop() {
  exit_code_ = 0;
  gtk_main();
  return exit_code_;
}

void WebkitShell::close_all() {
  for (auto& window : windows()) (void)window->destroy();
  if (context_ != nullptr) {
    g_object_unref(context_);
    context_ = nullptr;
  }
}

void WebkitShell::follow_compositing() {
  for (const WindowPtr& w : windows()) static_cast<WebkitWindow&>(*w).follow_compositing();
}

void WebkitShell::deliver(WindowEventKind kind, const WindowPtr& window, bool* prevent) {
  WindowEvent event{kind, window, prevent};
  for (auto& listener : services_.listeners) listener(*services_.app, event);
}

void WebkitShell::forget(const std::string& label, const WebkitWindow* window) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it != windows_.end() && it->second.get() == window) windows_.erase(it);
    last = windows_.empty();
  }
  if (last) exit(0);
}

void WebkitWindow::create(WebKitWebContext* context, WebKitWebView* related) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = page_script(recipe_.label, token_);
  const std::string allowed = std::string(kAppOrigin) + "/*";
  const gchar* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler(content, kChannel);
  g_signal_connect(content, "script-message-received::tallyjot", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kTypingChannel);
  g_signal_connect(content, "script-message-received::tallyjotTyping", G_CALLBACK(on_typing_ready),
                   this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // Painted without GL: the hidden settings page then holds no GL layers
  // in the web process, and a new window shows sooner without a GL context.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (related != nullptr) {
    // Context and automation come with the related view.
    view_ = new_view(&key_bindings_, "related-view", related, "user-content-manager", content,
                     "settings", settings, nullptr);
  } else {
    view_ = new_view(&key_bindings_, "web-context", context, "user-content-manager", content,
                     "settings", settings, "is-controlled-by-automation",
                     TALLYJOT_AUTOMATION ? TRUE : FALSE, nullptr);
  }
  g_object_unref(settings);
  g_object_unref(content);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, recipe_.title.c_str());
  const int width = static_cast<int>(std::lround(recipe_.width));
  const int height = static_cast<int>(std::lround(recipe_.height));
  gtk_window_set_default_size(win, width, height);
  if (!recipe_.resizable) fix_size(win, width, height);
  if (recipe_.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(win, recipe_.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(win, recipe_.always_on_top ? TRUE : FALSE);
  gtk_window_set_keep_below(win, recipe_.always_on_bottom ? TRUE : FALSE);
  gtk_window_set_focus_on_map(win, recipe_.focus ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(win, recipe_.skip_taskbar ? TRUE : FALSE);
  if (recipe_.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_));
    if (visual) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  follow_compositing();

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  alive_ = true;

  // A window that the keyboard hold waits for keeps the keys that reach it
  // until its page can take typing (see release_keys()). In a Wayland session
  // the compositor sends keys only to the window it has focused, from the
  // window's map on: such a window is mapped before its page loads, unseen
  // until the page shows it. A page that fails to load leaves no unseen
  // window in the way.
  holds_keys_ = awaited();
  if (maps_early()) {
    unseen_ = true;
    gtk_widget_set_opacity(window_, 0);
    apply_activation_token(win);
    gtk_widget_show(window_);
    gdk_display_flush(gtk_widget_get_display(window_));
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_gone), this);
  }
  if (shell_.may_load(shared_from_this())) start_load();
  if (recipe_.visible) gtk_widget_show(window_);
}

bool WebkitWindow::awaited() const {
  App* app = shell_.services().app;
  KeyboardHold* hold = app != nullptr ? app->platform().keyboard_hold : nullptr;
  return hold != nullptr && hold->waits_for(recipe_.label);
}

bool WebkitWindow::maps_early() const {
  if (recipe_.visible || !recipe_.focus || !recipe_.transparent || !wayland_session()) return false;
  return gdk_screen_is_composited(gtk_widget_get_screen(window_)) && awaited();
}

void WebkitWindow::later(guint seconds, void (*fn)(WebkitWindow&)) {
  struct Later {
    std::weak_ptr<WebkitWindow> window;
    void (*fn)(WebkitWindow&);
  };
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, seconds,
      +[](gpointer data) -> gboolean {
        auto* call = static_cast<Later*>(data);
        guarded([&] {
          if (auto window = call->window.lock(); window && window->alive_) call->fn(*window);
        });
        return G_SOURCE_REMOVE;
      },
      new Later{weak_from_this(), fn}, +[](gpointer data) { delete static_cast<Later*>(data); });
}

// In their order, through the window as they came; once the page can take
// typing, or a while after it has shown the window without a field for them.
void WebkitWindow::release_keys() {
  if (!holds_keys_) return;
  holds_keys_ = false;
  std::vector<HeldKey> keys = std::move(held_keys_);
  held_keys_.clear();
  for (const HeldKey& key : keys) {
    if (!alive_) break;
    gtk_main_do_event(key.get());
  }
}

void WebkitWindow::follow_compositing() {
  if (!recipe_.transparent || view_ == nullptr) return;
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_)) != FALSE;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  if (opaque_script_ != nullptr) {
    webkit_user_content_manager_remove_script(content, opaque_script_);
    webkit_user_script_unref(opaque_script_);
    opaque_script_ = nullptr;
  }
  const std::string allowed = std::string(kAppOrigin) + "/*";
  const gchar* allow_list[] = {allowed.c_str(), nullptr};
  if (!composited) {
    opaque_script_ =
        webkit_user_script_new("document.documentElement.classList.add('opaque-window');",
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, opaque_script_);
  }
  if (shows_our_page()) {
    run_script(std::string("document.documentElement.classList.toggle('opaque-window', ") +
               (composited ? "false" : "true") + ");");
  }
}

void WebkitWindow::start_load() {
  if (alive_) webkit_web_view_load_uri(view_, app_url(recipe_.url).c_str());
}

Status WebkitWindow::on_loop(std::function<void(WebkitWindow&)> op) {
  if (shell_.on_loop_thread()) {
    if (!alive_) return gone();
    op(*this);
    return {};
  }
  auto self = shared_from_this();
  shell_.post([self, op = std::move(op)] {
    if (self->alive_) op(*self);
  });
  return {};
}

Result<bool> WebkitWindow::is_visible() {
  if (shell_.on_loop_thread()) {
    if (!alive_) return gone();
    return gtk_widget_get_visible(window_) != FALSE;
  }
  auto done = std::make_shared<std::promise<Result<bool>>>();
  auto answer = done->get_future();
  auto self = shared_from_this();
  shell_.post([self, done] { done->set_value(self->is_visible()); });
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    return fail("the event loop did not answer");
  }
  return answer.get();
}

Status WebkitWindow::show() {
  return on_loop([](WebkitWindow& w) {
    if (!gtk_widget_get_visible(w.window_)) apply_activation_token(GTK_WINDOW(w.window_));
    gtk_widget_show(w.window_);
    if (w.unseen_) {
      w.unseen_ = false;
      gtk_widget_set_opacity(w.window_, 1);
    }
    if (w.holds_keys_ && !w.key_wait_started_) {
      w.key_wait_started_ = true;
      w.later(kKeyWaitSeconds, [](WebkitWindow& held) { held.release_keys(); });
    }
  });
}

Status WebkitWindow::hide() {
  return on_loop([](WebkitWindow& w) { gtk_widget_hide(w.window_); });
}

Status WebkitWindow::set_focus() {
  return on_loop([](WebkitWindow& w) {
    if (!gtk_widget_get_visible(w.window_)) return;
    gtk_window_present(GTK_WINDOW(w.window_));
    gtk_widget_grab_focus(GTK_WIDGET(w.view_));
  });
}

Status WebkitWindow::set_size(double width, double height) {
  constexpr double kLargest = 32767;  // X11 and cairo
  if (!(width >= 1 && height >= 1 && width <= kLargest && height <= kLargest)) {
    return fail("cannot set the size " + shortest_decimal(width) + " x " +
                shortest_decimal(height) + ": each side must be between 1 and 32767 pixels");
  }
  const int wd = static_cast<int>(std::lround(width));
  const int ht = static_cast<int>(std::lround(height));
  return on_loop([wd, ht](WebkitWindow& w) {
    if (!w.recipe_.resizable) fix_size(GTK_WINDOW(w.window_), wd, ht);
    gtk_window_resize(GTK_WINDOW(w.window_), wd, ht);
  });
}

Status WebkitWindow::set_always_on_top(bool on) {
  return on_loop([on](WebkitWindow& w) {
    gtk_window_set_keep_above(GTK_WINDOW(w.window_), on ? TRUE : FALSE);
  });
}

Status WebkitWindow::set_decorations(bool on) {
  return on_loop([on](WebkitWindow& w) {
    gtk_window_set_decorated(GTK_WINDOW(w.window_), on ? TRUE : FALSE);
  });
}

Status WebkitWindow::unminimize() {
  return on_loop([](WebkitWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window_)); });
}

Status WebkitWindow::close() {
  if (shell_.on_loop_thread() && !alive_) return gone();
  auto self = shared_from_this();
  shell_.post([self] {
    if (self->alive_) self->request_close();
  });
  return {};
}

Status WebkitWindow::destroy() {
  if (shell_.on_loop_thread() && !alive_) return gone();
  auto self = shared_from_this();
  shell_.post([self] {
    if (self->alive_) gtk_widget_destroy(self->window_);
  });
  return {};
}

Status WebkitWindow::emit(const std::string& event, const Json& payload) {
  return emit_from("", event, payload);
}

Status WebkitWindow::emit_from(const std::string& source, const std::string& event,
                               const Json& payload) {
  const std::string script = event_script(event, payload, source);
  return on_loop([script](WebkitWindow& w) {
    if (w.shows_our_page()) w.run_script(script);
  });
}

Status WebkitWindow::start_dragging() {
  return on_loop([](WebkitWindow& w) {
    if (w.press_.button == 0) return;
    gtk_window_begin_move_drag(GTK_WINDOW(w.window_), w.press_.button, w.press_.x, w.press_.y,
                               w.press_.time);
  });
}

void WebkitWindow::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebkitWindow::request_close() {
  bool prevent = false;
  auto self = shared_from_this();
  shell_.deliver(WindowEventKind::close_requested, self, &prevent);
  if (!prevent && alive_) gtk_widget_destroy(window_);
}

gboolean WebkitWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  guarded([&] { static_cast<WebkitWindow*>(self)->request_close(); });
  return TRUE;
}

void WebkitWindow::on_destroy(GtkWidget*, gpointer self) {
  guarded([&] {
    auto* w = static_cast<WebkitWindow*>(self);
    if (!w->alive_) return;
    w->alive_ = false;
    auto keep = w->shared_from_this();
    // The view may outlive its window inside WebKit; it must not call back.
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view_), w);
    g_signal_handlers_disconnect_by_data(w->view_, w);
    g_signal_handlers_disconnect_by_data(w->window_, w);
    // No key reaches the view any more: its key-binding text view leaves it
    // now and goes with the view's last reference, so that WebKit's pointer
    // to it stays good as long as the view lives.
    if (w->key_bindings_ != nullptr &&
        gtk_widget_get_parent(w->key_bindings_) == GTK_WIDGET(w->view_)) {
      g_object_set_data_full(G_OBJECT(w->view_), "tallyjot-key-bindings",
                             g_object_ref(w->key_bindings_), g_object_unref);
      gtk_widget_unparent(w->key_bindings_);
    }
    w->key_bindings_ = nullptr;
    w->holds_keys_ = false;
    w->held_keys_.clear();
    w->shell_.forget(w->recipe_.label, w);
    w->shell_.deliver(WindowEventKind::destroyed, keep);
    trim_heap_soon();
  });
}

gboolean WebkitWindow::on_focus(GtkWidget*, GdkEventFocus* event, gpointer self) {
  guarded([&] {
    auto* w = static_cast<WebkitWindow*>(self);
    if (!w->alive_ || w->alerts_open_ > 0) return;
    if (event->in == 0) {
      // Told once the events already queued are handled: a focus-out that a
      // focus-in follows at once was no loss. Without a window manager, GDK
      // reports the move from the pointer's focus to the window's own as
      // such a pair.
      if (w->loss_pending_) return;
      w->loss_pending_ = true;
      std::weak_ptr<WebkitWindow> weak = w->weak_from_this();
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE,
          +[](gpointer data) -> gboolean {
            auto* held = static_cast<std::weak_ptr<WebkitWindow>*>(data);
            guarded([&] {
              if (auto window = held->lock()) window->settle_focus_loss();
            });
            return G_SOURCE_REMOVE;
          },
          new std::weak_ptr<WebkitWindow>(std::move(weak)),
          +[](gpointer data) { delete static_cast<std::weak_ptr<WebkitWindow>*>(data); });
      return;
    }
    if (w->loss_pending_) {
      w->loss_pending_ = false;
      return;
    }
    w->tell_focus(true);
  });
  return FALSE;
}

void WebkitWindow::settle_focus_loss() {
  if (!loss_pending_) return;
  loss_pending_ = false;
  if (!alive_ || alerts_open_ > 0) return;
  tell_focus(false);
}

void WebkitWindow::tell_focus(bool gained) {
  auto keep = shared_from_this();
  shell_.deliver(gained ? WindowEventKind::focused : WindowEventKind::unfocused, keep);
  if (!alive_) return;
  // Every page hears every window's focus; each page's script tells its own
  // window's apart.
  for (const WindowPtr& other : shell_.windows()) {
    (void)static_cast<WebkitWindow&>(*other).emit_from(recipe_.label, "focus-changed", gained);
  }
}

gboolean WebkitWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* w = static_cast<WebkitWindow*>(self);
  if (!w->holds_keys_) return FALSE;
  w->held_keys_.emplace_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return TRUE;
}

void WebkitWindow::hide_unseen() {
  if (alive_ && unseen_) gtk_widget_hide(window_);
}

gboolean WebkitWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                      gpointer self) {
  static_cast<WebkitWindow*>(self)->hide_unseen();
  return FALSE;
}

void WebkitWindow::on_page_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  static_cast<WebkitWindow*>(self)->hide_unseen();
}

gboolean WebkitWindow::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<WebkitWindow*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    w->press_ = {static_cast<int>(event->button), static_cast<int>(event->x_root),
                 static_cast<int>(event->y_root), event->time};
  }
  return FALSE;
}

void WebkitWindow::on_view_close(WebKitWebView*, gpointer self) {
  guarded([&] { static_cast<WebkitWindow*>(self)->request_close(); });
}

gboolean WebkitWindow::on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
  bool allowed = true;
  guarded([&] {
    auto* w = static_cast<WebkitWindow*>(self);
    const WindowServices& services = w->shell_.services();
    allowed = allow_policy_decision(
        decision, type, PolicyWindow{w->recipe_.label, services.test_origin, services.opener});
  });
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebkitWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) trim_heap_soon();
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = static_cast<WebkitWindow*>(self);
  const gchar* uri = webkit_web_view_get_uri(view);
  w->committed_uri_ = uri ? uri : "";
  ++w->generation_;
}

gboolean WebkitWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  auto* w = static_cast<WebkitWindow*>(self);
  ++w->alerts_open_;
  show_script_alert(GTK_WINDOW(w->window_), dialog, w->shell_.services().alert_title,
                    [window = w->weak_from_this()] {
                      if (auto open = window.lock()) --open->alerts_open_;
                    });
  return TRUE;
}

void WebkitWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self) {
  guarded([&] {
    auto* w = static_cast<WebkitWindow*>(self);
    const std::string text = message_text(result);
    std::weak_ptr<WebkitWindow> weak = w->weak_from_this();
    const std::uint64_t generation = w->generation_;
    AnswerFn answer = [weak, generation](const CallRef& to, bool ok, const Json& v) {
      auto target = weak.lock();
      if (!target) return;
      std::string script = answer_script(to, ok, v);
      (void)target->on_loop(
          [script = std::move(script), generation, cmd = to.cmd](WebkitWindow& win) {
            if (win.generation_ != generation || !win.shows_our_page()) {
              log_err("Dropped the answer to a call of " + cmd + ": its document is gone");
              return;
            }
            win.run_script(script);
          });
    };
    w->shell_.services().bridge->receive(
        PageSender{w->shared_from_this(), w->committed_uri_, w->token_}, text, answer);
  });
}

void WebkitWindow::on_typing_ready(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer self) {
  guarded([&] {
    auto* w = static_cast<WebkitWindow*>(self);
    const std::string text = message_text(result);
    if (!w->shows_our_page() || !is_typing_ready_message(text, w->token_)) {
      log_err("Dropped a page message from outside the program's own document in window " +
              w->recipe_.label);
      return;
    }
    log_out("⌨️ Window '" + w->recipe_.label + "' is ready for typing");
    w->release_keys();
    if (KeyboardHold* hold = w->shell_.services().app->platform().keyboard_hold)
      hold->ready(w->recipe_.label);
  });
}

GtkWidget* native_toplevel(const WindowPtr& window) {
  auto* w = dynamic_cast<WebkitWindow*>(window.get());
  return w != nullptr ? w->toplevel() : nullptr;
}

WebKitWebView* native_view(const WindowPtr& window) {
  auto* w = dynamic_cast<WebkitWindow*>(window.get());
  return w != nullptr ? w->view() : nullptr;
}

}  // namespace tallyjot
