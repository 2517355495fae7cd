#pragma once

#include <memory>

#include "core/app.hpp"
#include "core/result.hpp"
#include "shell/builder.hpp"
#include "shell/manifest.hpp"

typedef struct _GtkWidget GtkWidget;

namespace tallyjot {

// The desktop shell on GTK3 + WebKit2GTK: windows by label with their pages,
// the app scheme, the bridge and the grant. One per process, on the thread
// that builds it, which becomes the event-loop thread.
class DesktopApp {
 public:
  // Fails when GTK cannot start (no display).
  static Result<std::unique_ptr<DesktopApp>> build(ShellBuilder builder, AppManifest manifest);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  App& app();

  // Creates the configured windows, runs the setup hook, then the event loop;
  // ends the process with the loop's exit code.
  [[noreturn]] void run();

  // Runs the event loop until an exit is asked; returns its code.
  int run_loop();

  struct Impl;

 private:
  explicit DesktopApp(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The GTK toplevel of a window of this shell; null for none.
GtkWidget* native_toplevel(const WindowPtr& window);

// Ends the process after a panic on the event-loop thread.
[[noreturn]] void panic_exit(std::string_view info);

}  // namespace tallyjot
