#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <type_traits>

#include "platform/linux/loop_guard.hpp"

namespace tallyjot {

// Runs fn on the thread of GLib's default main context (the event loop) at
// its next turn, without waiting for it.
inline void post_on_loop(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded([data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs fn on the thread of GLib's default main context (the event loop) and
// waits for its result; runs it in place when called there, or when no loop
// runs at all.
template <class F>
auto call_on_loop(F fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) return fn();
  if (g_main_context_acquire(context)) {
    struct Release {
      GMainContext* c;
      ~Release() { g_main_context_release(c); }
    } release{context};
    return fn();
  }
  struct Job {
    F fn;
    std::promise<R> done;
  };
  Job job{std::move(fn), {}};
  auto result = job.done.get_future();
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        if constexpr (std::is_void_v<R>) {
          j->fn();
          j->done.set_value();
        } else {
          j->done.set_value(j->fn());
        }
        return G_SOURCE_REMOVE;
      },
      &job, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
  return result.get();
}

}  // namespace tallyjot
