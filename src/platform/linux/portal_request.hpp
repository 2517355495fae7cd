#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/result.hpp"

namespace tallyjot {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// A portal answers at once; a dialog of the desktop's may keep it longer.
inline constexpr int kPortalAnswerMs = 10000;

// The response codes of a portal request.
enum class PortalResponse : std::uint32_t { success = 0, cancelled = 1, other = 2 };

// A Request object's Response: its code and its results.
struct PortalAnswer {
  std::uint32_t code = static_cast<std::uint32_t>(PortalResponse::other);
  GVariant* results = nullptr;  // owned
  PortalAnswer() = default;
  PortalAnswer(const PortalAnswer&) = delete;
  PortalAnswer& operator=(const PortalAnswer&) = delete;
  ~PortalAnswer() {
    if (results != nullptr) g_variant_unref(results);
  }
  // A code the portal may add later counts as other.
  PortalResponse response() const {
    switch (static_cast<PortalResponse>(code)) {
      case PortalResponse::success:
      case PortalResponse::cancelled:
        return static_cast<PortalResponse>(code);
      case PortalResponse::other:
        break;
    }
    return PortalResponse::other;
  }
};

// On `context`, which the calling thread runs: calls `method` of `interface`,
// which answers through a Request object named by `token`, and waits for
// that object's Response.
Result<std::shared_ptr<PortalAnswer>> portal_request(GDBusConnection* bus, GMainContext* context,
                                                     const char* interface, const char* method,
                                                     GVariant* parameters,
                                                     const std::string& token);

// A thread of its own with its own main context, for the portal's
// blocking calls and its signals.
class PortalThread {
 public:
  PortalThread();
  ~PortalThread();
  PortalThread(const PortalThread&) = delete;
  PortalThread& operator=(const PortalThread&) = delete;

  GMainContext* context() const { return context_; }
  // Ends the thread once the call it runs returns; at the latest on
  // destruction.
  void stop();

  // Runs fn on the thread and waits for its answer, for `bound` at the most.
  template <class R, class F>
  R run(F fn, std::chrono::milliseconds bound) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto answer = task->get_future();
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (**static_cast<std::shared_ptr<std::packaged_task<R()>>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<std::packaged_task<R()>>(task),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::packaged_task<R()>>*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
    if (answer.wait_for(bound) != std::future_status::ready) {
      return R(Error{"the desktop portal did not answer in time"});
    }
    return answer.get();
  }

 private:
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace tallyjot
