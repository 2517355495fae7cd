#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app.hpp"
#include "shell/bridge.hpp"
#include "shell/builder.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tallyjot {

class WebkitWindow;

// What the windows need of the program around them.
struct WindowServices {
  App* app = nullptr;
  Bridge* bridge = nullptr;
  UrlOpener opener;
  std::string test_origin;  // see Navigation::test_origin
  std::string alert_title;  // the title of the pages' alerts
  std::vector<WindowEventListener> listeners;
};

// The windows by label on GTK3, with one WebKit2GTK view each, all sharing one
// web context. Built on the thread that becomes the event-loop thread.
class WebkitShell final : public Shell {
 public:
  WebkitShell();
  ~WebkitShell() override;

  // Once, before the first window; the shell owns the context from here.
  void start(WindowServices services, WebKitWebContext* context);

  WindowPtr get_window(const std::string& label) override;
  std::vector<WindowPtr> windows() override;
  Result<WindowPtr> build_window(const WindowRecipe& recipe) override;
  void emit_all(const std::string& event, const Json& payload) override;
  void post(std::function<void()> fn) override;
  void exit(int code) override;

  // While the configured windows are built and the setup runs, their pages
  // wait: starting the first load launches WebKit's processes, which takes
  // long enough to hold up the shortcut and the tray.
  void hold_loads();
  void release_loads();

  // Runs the event loop until an exit is asked; returns its code.
  int run_loop();
  // Destroys every window and lets the web context go.
  void close_all();

  // Tells every page whether its window's see-through corners can show.
  void follow_compositing();

  // For the windows.
  bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }
  const WindowServices& services() const { return services_; }
  // Window events, on the event-loop thread.
  void deliver(WindowEventKind kind, const WindowPtr& window, bool* prevent = nullptr);
  void forget(const std::string& label, const WebkitWindow* window);
  // False when loads are held: the window's page then loads on release.
  bool may_load(const std::shared_ptr<WebkitWindow>& window);

 private:
  const std::thread::id loop_thread_;
  WindowServices services_;
  WebKitWebContext* context_ = nullptr;
  bool hold_loads_ = false;  // event-loop thread only, as held_loads_
  std::vector<std::weak_ptr<WebkitWindow>> held_loads_;
  int exit_code_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WebkitWindow>> windows_;
};

// The GTK toplevel of a window of this shell; null for none.
GtkWidget* native_toplevel(const WindowPtr& window);
// The web view of a window of this shell; null for none.
WebKitWebView* native_view(const WindowPtr& window);

}  // namespace tallyjot
