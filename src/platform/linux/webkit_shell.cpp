#include "platform/linux/webkit_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <malloc.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/files/private_tree.hpp"
#include "core/keyboard_hold.hpp"
#include "core/log.hpp"
#include "platform/linux/app_scheme.hpp"
#include "platform/linux/child_processes.hpp"
#include "platform/linux/display_backend.hpp"
#include "platform/linux/x11_user_time.hpp"
#include "shell/app_protocol.hpp"
#include "shell/navigation.hpp"

#ifndef TALLYJOT_AUTOMATION
#define TALLYJOT_AUTOMATION 0
#endif

namespace tallyjot {

void panic_exit(std::string_view info) {
  report_panic(info);
  end_child_processes(SIGKILL, 0);
  std::fflush(nullptr);
  std::_Exit(101);
}

namespace {

constexpr const char* kChannel = "tallyjot";
constexpr const char* kTypingChannel = "tallyjotTyping";

// Every callback from GTK runs through this: an exception that reaches the
// event loop is a panic of the main thread.
template <class F>
void guarded(F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    panic_exit(e.what());
  } catch (...) {
    panic_exit("an event handler threw a non-standard exception");
  }
}

gboolean run_posted(gpointer data) {
  guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

void post_to_loop(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                  delete_posted);
}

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
  g_timeout_add_seconds(5, +[](gpointer) -> gboolean {
    pending = false;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }, nullptr);
}

// A page message's text: our scripts send text; anything else is not read at
// all and gives the empty text.
std::string message_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string text = raw ? raw : "";
  g_free(raw);
  return text;
}

// GLib's fatal errors become a panic line instead of their own report.
GLogWriterOutput log_writer(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if ((level & G_LOG_LEVEL_ERROR) != 0 || (level & G_LOG_FLAG_FATAL) != 0) {
    std::string message = "fatal error";
    for (gsize i = 0; i < n; ++i) {
      if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].value) {
        message = fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                       : std::string(static_cast<const char*>(fields[i].value),
                                                     static_cast<size_t>(fields[i].length));
      }
    }
    panic_exit(message);
  }
  return g_log_writer_default(level, fields, n, nullptr);
}

}  // namespace

class WebkitShell;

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
  // Whether the committed top-level document is one of ours.
  bool shows_our_page() const { return origin_of(committed_uri_) == kAppOrigin; }
  Error gone() const { return fail("window " + recipe_.label + " no longer exists"); }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_typing_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  bool allow_navigation(WebKitNavigationPolicyDecision* decision, bool new_window);
  bool allow_response(WebKitResponsePolicyDecision* decision);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);

  WebkitShell& shell_;
  WindowRecipe recipe_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool alive_ = false;  // event-loop thread only
  // The secret of this window's page script: only our own top-level
  // document can send it.
  const std::string token_;
  // Event-loop thread only: the top-level document's address as committed,
  // and how many documents have been committed, so that an answer whose
  // document is gone is dropped.
  std::string committed_uri_;
  std::uint64_t generation_ = 0;
  int alerts_open_ = 0;  // focus moving to them is not the window's loss
  WebKitUserScript* opaque_script_ = nullptr;  // while the screen is not composited
  struct Press {
    int button = 0;
    int x = 0;
    int y = 0;
    guint32 time = 0;
  } press_;
};

class WebkitShell final : public Shell {
 public:
  WebkitShell() : loop_thread_(std::this_thread::get_id()) {}

  bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

  WindowPtr get_window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  std::vector<WindowPtr> windows() override {
    std::lock_guard lock(mutex_);
    std::vector<WindowPtr> out;
    for (auto& [label, w] : windows_) out.push_back(w);
    return out;
  }

  Result<WindowPtr> build_window(const WindowRecipe& recipe) override {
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

  void emit_all(const std::string& event, const Json& payload) override {
    for (auto& w : windows()) (void)w->emit(event, payload);
  }

  void post(std::function<void()> fn) override { post_to_loop(std::move(fn)); }

  void exit(int code) override {
    post([this, code] {
      exit_code_ = code;
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  // Window events, on the event-loop thread.
  void deliver(WindowEventKind kind, const WindowPtr& window, bool* prevent = nullptr) {
    WindowEvent event{kind, window, prevent};
    for (auto& listener : listeners_) listener(*app_, event);
  }

  void forget(const std::string& label, const WebkitWindow* window) {
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(label);
      if (it != windows_.end() && it->second.get() == window) windows_.erase(it);
      last = windows_.empty();
    }
    if (last) exit(0);
  }

  WebKitWebContext* context_ = nullptr;
  App* app_ = nullptr;
  Bridge* bridge_ = nullptr;
  UrlOpener opener_;
  // Test builds only: an origin whose pages a window may show in place.
  std::string foreign_origin_for_tests_;
  std::string app_name_;  // the title of the pages' alerts
  // While the configured windows are built and the setup runs, their pages
  // wait: starting the first load launches WebKit's processes, which takes
  // long enough to hold up the shortcut and the tray.
  bool hold_loads_ = false;
  std::vector<std::weak_ptr<WebkitWindow>> held_loads_;
  std::vector<WindowEventListener> listeners_;
  int exit_code_ = 0;

 private:
  std::thread::id loop_thread_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WebkitWindow>> windows_;
};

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
  g_signal_connect(content, "script-message-received::tallyjotTyping", G_CALLBACK(on_typing_ready), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // Painted without GL: the hidden settings page then holds no GL layers
  // in the web process, and a new window shows sooner without a GL context.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (related != nullptr) {
    // Context and automation come with the related view.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                         "user-content-manager", content, "settings", settings,
                                         nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", TALLYJOT_AUTOMATION ? TRUE : FALSE, nullptr));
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
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  alive_ = true;

  if (shell_.hold_loads_) {
    shell_.held_loads_.push_back(weak_from_this());
  } else {
    start_load();
  }
  if (recipe_.visible) gtk_widget_show(window_);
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
    opaque_script_ = webkit_user_script_new(
        "document.documentElement.classList.add('opaque-window');", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
    return fail("cannot set the size " + shortest_decimal(width) + " x " + shortest_decimal(height) +
                ": each side must be between 1 and 32767 pixels");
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
    w->shell_.forget(w->recipe_.label, w);
    w->shell_.deliver(WindowEventKind::destroyed, keep);
    trim_heap_soon();
  });
}

gboolean WebkitWindow::on_focus(GtkWidget*, GdkEventFocus* event, gpointer self) {
  guarded([&] {
    auto* w = static_cast<WebkitWindow*>(self);
    if (!w->alive_ || w->alerts_open_ > 0) return;
    const bool gained = event->in != 0;
    auto keep = w->shared_from_this();
    w->shell_.deliver(gained ? WindowEventKind::focused : WindowEventKind::unfocused, keep);
    if (!w->alive_) return;
    // Every page hears every window's focus; each page's script tells its own
    // window's apart.
    for (const WindowPtr& other : w->shell_.windows()) {
      (void)static_cast<WebkitWindow&>(*other).emit_from(w->recipe_.label, "focus-changed", gained);
    }
  });
  return FALSE;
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
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        allowed = w->allow_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision),
                                      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
        break;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        allowed = w->allow_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        break;
      default:
        break;
    }
  });
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Decided before the request leaves: our pages load in any frame; nothing
// else loads at all, and a web address goes to the system browser only when
// the user followed a link to it.
bool WebkitWindow::allow_navigation(WebKitNavigationPolicyDecision* decision, bool new_window) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const gchar* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = raw ? raw : "";
  Navigation navigation;
  navigation.url = url;
  navigation.link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  navigation.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  navigation.new_window = new_window;
  navigation.test_origin = shell_.foreign_origin_for_tests_;
  switch (navigation_verdict(navigation)) {
    case NavigationVerdict::load:
      return true;
    case NavigationVerdict::open_in_browser: {
      auto opened = shell_.opener_ ? shell_.opener_(url) : Status(fail("no URL opener"));
      if (opened) {
        log_out("Opened " + url + " in the default browser; window " + recipe_.label +
                " stays on its page");
      } else {
        log_err(opened.error());
      }
      return false;
    }
    case NavigationVerdict::refuse:
      break;
  }
  log_err((new_window ? "Refused to open a window for " : "Refused to load ") + url +
          " in window " + recipe_.label);
  return false;
}

// The window's own document stays on our origin, whatever a redirect says.
bool WebkitWindow::allow_response(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return true;
  const gchar* raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  const std::string url = raw ? raw : "";
  if (may_show_document(url, shell_.foreign_origin_for_tests_)) return true;
  log_err("Refused to load " + url + " in window " + recipe_.label);
  return false;
}

void WebkitWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) trim_heap_soon();
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = static_cast<WebkitWindow*>(self);
  const gchar* uri = webkit_web_view_get_uri(view);
  w->committed_uri_ = uri ? uri : "";
  ++w->generation_;
}

// A page's alert: the program's own modal dialog above its window, the
// text as the page gave it, answered without holding up the event loop.
gboolean WebkitWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  auto* w = static_cast<WebkitWindow*>(self);
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(w->window_),
                                          static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), w->shell_.app_name_.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  struct Open {
    std::weak_ptr<WebkitWindow> window;
    WebKitScriptDialog* dialog;
  };
  ++w->alerts_open_;
  g_signal_connect_data(
      box, "response", G_CALLBACK(+[](GtkDialog* answered, gint, gpointer data) {
        auto* open = static_cast<Open*>(data);
        if (auto window = open->window.lock()) --window->alerts_open_;
        open->window.reset();
        webkit_script_dialog_close(open->dialog);
        gtk_widget_destroy(GTK_WIDGET(answered));
      }),
      new Open{w->weak_from_this(), webkit_script_dialog_ref(dialog)},
      +[](gpointer data, GClosure*) {
        auto* open = static_cast<Open*>(data);
        webkit_script_dialog_unref(open->dialog);
        delete open;
      },
      static_cast<GConnectFlags>(0));
  gtk_widget_show(box);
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
      (void)target->on_loop([script = std::move(script), generation, cmd = to.cmd](WebkitWindow& win) {
        if (win.generation_ != generation || !win.shows_our_page()) {
          log_err("Dropped the answer to a call of " + cmd + ": its document is gone");
          return;
        }
        win.run_script(script);
      });
    };
    w->shell_.bridge_->receive(PageSender{w->shared_from_this(), w->committed_uri_, w->token_}, text,
                               answer);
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
    if (KeyboardHold* hold = w->shell_.app_->platform().keyboard_hold) hold->ready(w->recipe_.label);
  });
}

GtkWidget* native_toplevel(const WindowPtr& window) {
  auto* w = dynamic_cast<WebkitWindow*>(window.get());
  return w != nullptr ? w->toplevel() : nullptr;
}

struct DesktopApp::Impl {
  AppManifest manifest;
  ShellBuilder builder;
  AppState fallback_state;
  WebkitShell shell;
  std::unique_ptr<App> app;
  std::unique_ptr<Bridge> bridge;
  GdkPixbuf* icon = nullptr;
  gulong composited_changed = 0;
  ~Impl() {
    if (composited_changed != 0) g_signal_handler_disconnect(gdk_screen_get_default(), composited_changed);
  }
};

namespace {

Status open_with_system(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("failed to open " + url + ": " + text);
  }
  return {};
}

#if TALLYJOT_AUTOMATION
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<WebkitShell*>(data);
  WindowPtr target = shell->get_window("main");
  if (!target) {
    auto all = shell->windows();
    if (all.empty()) return nullptr;
    target = all.front();
  }
  return static_cast<WebkitWindow*>(target.get())->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tallyjot");
  webkit_application_info_set_version(info, TALLYJOT_VERSION_MAJOR, TALLYJOT_VERSION_MINOR,
                                      TALLYJOT_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}
#endif

WebKitWebContext* make_context(const std::string& identifier) {
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  // The pages' storage is the user's alone, also where an earlier run left
  // it open to others; the process umask keeps what WebKit adds so.
  make_private_tree(data_dir);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  // Every prompt is a new document in the shared web process, and what a
  // closed one leaves (its script heap, compiled code, decoded resources)
  // would stay until the process is short of memory by the machine's
  // measure. The web process releases it once its own footprint passes
  // 70 MB, some 20 MB above the settings page alone: it collects, drops
  // compiled code and prunes its caches, and so returns near its idle size.
  // It is never ended for its size.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 200);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.25);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.35);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 3);
  WebKitWebContext* context = WEBKIT_WEB_CONTEXT(g_object_new(
      WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  return context;
}

}  // namespace

DesktopApp::DesktopApp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DesktopApp::~DesktopApp() = default;

App& DesktopApp::app() {
  return *impl_->app;
}

Result<std::unique_ptr<DesktopApp>> DesktopApp::build(ShellBuilder builder, AppManifest manifest) {
  static bool writer_set = false;
  if (!writer_set) {
    g_log_set_writer_func(log_writer, nullptr, nullptr);
    writer_set = true;
  }
  end_children_on_termination();
  choose_display_backend();
  if (!gtk_init_check(nullptr, nullptr))
    return fail("failed to initialise GTK: cannot open the display");
  report_display_backend();

  auto impl = std::make_unique<Impl>();
  impl->manifest = std::move(manifest);
  impl->builder = std::move(builder);
  AppState& state = impl->builder.state ? *impl->builder.state : impl->fallback_state;
  impl->app = std::make_unique<App>(state, impl->shell, Runtime::shared());
  impl->bridge = std::make_unique<Bridge>(*impl->app, impl->manifest.grant, impl->manifest.package,
                                          impl->builder.commands, open_with_system);
  impl->shell.app_ = impl->app.get();
  impl->shell.bridge_ = impl->bridge.get();
  impl->shell.opener_ = open_with_system;
#if TALLYJOT_AUTOMATION
  if (const char* origin = std::getenv("TALLYJOT_TEST_FOREIGN_ORIGIN")) {
    impl->shell.foreign_origin_for_tests_ = origin;
  }
#endif
  impl->shell.app_name_ = impl->manifest.package.name;
  impl->shell.listeners_ = impl->builder.window_listeners;

  if (impl->manifest.window_icon.size() == 16 * 16 * 4) {
    impl->icon = gdk_pixbuf_new_from_data(impl->manifest.window_icon.data(), GDK_COLORSPACE_RGB,
                                          TRUE, 8, 16, 16, 64, nullptr, nullptr);
    gtk_window_set_default_icon(impl->icon);
  }

  WebKitWebContext* context = make_context(impl->manifest.package.identifier);
  register_app_scheme(context, impl->manifest.assets);
#if TALLYJOT_AUTOMATION
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &impl->shell);
#endif
  impl->shell.context_ = context;
  impl->composited_changed = g_signal_connect(gdk_screen_get_default(), "composited-changed",
                   G_CALLBACK(+[](GdkScreen*, gpointer data) {
                     guarded([&] {
                       for (const WindowPtr& w : static_cast<WebkitShell*>(data)->windows()) {
                         static_cast<WebkitWindow&>(*w).follow_compositing();
                       }
                     });
                   }),
                   &impl->shell);

  for (auto& plugin : impl->builder.plugins) {
    if (!plugin.init) continue;
    auto ready = plugin.init(*impl->app);
    if (!ready) return fail("plugin " + plugin.name + " failed to initialise: " + ready.error());
  }
  return std::unique_ptr<DesktopApp>(new DesktopApp(std::move(impl)));
}

int DesktopApp::run_loop() {
  impl_->shell.exit_code_ = 0;
  gtk_main();
  return impl_->shell.exit_code_;
}

void DesktopApp::run() {
  guarded([&] {
    WebkitShell& shell = impl_->shell;
    shell.hold_loads_ = true;
    for (const WindowRecipe& recipe : impl_->manifest.windows) {
      auto built = shell.build_window(recipe);
      if (!built) panic_exit("failed to create window " + recipe.label + ": " + built.error());
    }
    if (impl_->builder.setup) {
      auto setup = impl_->builder.setup(*impl_->app);
      if (!setup) panic_exit("Failed to setup app: " + setup.error());
    }
    shell.hold_loads_ = false;
    for (auto& held : shell.held_loads_) {
      if (auto window = held.lock()) window->start_load();
    }
    shell.held_loads_.clear();
  });
  const int code = run_loop();
  // WebKit's processes write the pages' local storage as their views and
  // their context go: let them end by themselves first, then end the rest.
  for (auto& window : impl_->shell.windows()) (void)window->destroy();
  if (impl_->shell.context_ != nullptr) {
    g_object_unref(impl_->shell.context_);
    impl_->shell.context_ = nullptr;
  }
  const gint64 deadline = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
  while (running_child_processes() > 0 && g_get_monotonic_time() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
  }
  end_child_processes(SIGTERM, 1000);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tallyjot
