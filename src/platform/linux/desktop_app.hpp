#pragma once

#include <memory>

#include "core/app.hpp"
#include "core/result.hpp"
#include "platform/linux/loop_guard.hpp"
#include "shell/builder.hpp"
#include "shell/manifest.hpp"

namespace tallyjot {

// The desktop application on GTK3 + WebKit2GTK: the windows' shell over one
// web context with the app scheme, the bridge and the grant; the event loop;
// the end of the process with WebKit's processes. One per process, on the
// thread that builds it, which becomes the event-loop thread.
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

}  // namespace tallyjot
