#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <thread>

#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "support/manual_clock.hpp"
#include "support/poll.hpp"
#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

using testing::recording_resolver;

TEST(Runtime, TwentyWaitingTasksAllRunAtOnce) {
  Runtime runtime;
  constexpr int kTasks = 20;
  std::barrier meeting(kTasks + 1);
  for (int i = 0; i < kTasks; ++i) {
    runtime.spawn([&] { meeting.arrive_and_wait(); });
  }
  // Returns only once every task is inside its body at the same moment.
  meeting.arrive_and_wait();
  EXPECT_GE(runtime.worker_count(), static_cast<std::size_t>(kTasks));
}

TEST(Runtime, TimerRunsTheTaskOnAWorkerWithoutBlockingOthers) {
  Runtime runtime;
  std::promise<std::thread::id> later;
  std::promise<void> meanwhile;
  runtime.spawn_after(std::chrono::milliseconds(50),
                      [&] { later.set_value(std::this_thread::get_id()); });
  runtime.spawn([&] { meanwhile.set_value(); });
  meanwhile.get_future().get();
  EXPECT_NE(later.get_future().get(), std::this_thread::get_id());
}

TEST(Runtime, TimersGoByTheirClockAndSettleWaitsForAllThatIsDue) {
  testing::ManualClock clock;
  Runtime runtime(clock);
  std::atomic<int> fired = 0;
  std::atomic<bool> follow_up = false;
  runtime.spawn_after(std::chrono::milliseconds(500), [&] {
    ++fired;
    // What a due task starts is waited for too.
    runtime.spawn([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      follow_up = true;
    });
  });
  runtime.spawn_after(std::chrono::seconds(30), [&] { ++fired; });
  runtime.settle();
  EXPECT_EQ(fired, 0);
  clock.advance(std::chrono::milliseconds(499));
  runtime.settle();
  EXPECT_EQ(fired, 0);
  clock.advance(std::chrono::milliseconds(1));
  runtime.settle();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(follow_up);
  clock.advance(std::chrono::hours(1));
  runtime.settle();
  EXPECT_EQ(fired, 2);
}

struct AsyncFixture : ::testing::Test {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
};

// Async rows are decoded inside the task; a thrown body ends its task only.
std::promise<std::thread::id>* g_body_thread = nullptr;

Outcome remember_thread(Invocation& c) {
  g_body_thread->set_value(std::this_thread::get_id());
  return Json(c.text("apiKey"));
}

Outcome throwing_body(Invocation&) {
  throw std::runtime_error("lock poisoned");
}

const CommandTable& async_table() {
  static const CommandTable table = {
      {"async_echo_command", Mode::async, {{"apiKey", ArgKind::text}}, {}, remember_thread},
      {"async_throw_command", Mode::async, {}, {Injected::app_handle}, throwing_body},
  };
  return table;
}

TEST_F(AsyncFixture, DecodesAndAnswersOnAWorker) {
  std::promise<std::thread::id> body_thread;
  g_body_thread = &body_thread;
  std::promise<Json> answered;
  auto resolver = std::make_shared<Resolver>([&](bool ok, const Json& v) {
    EXPECT_TRUE(ok);
    answered.set_value(v);
  });
  ASSERT_TRUE(dispatch_in(
      async_table(), app,
      CommandCall{"async_echo_command", Payload{Json{{"apiKey", "k"}}}, nullptr, resolver}));
  EXPECT_EQ(answered.get_future().get(), "k");
  EXPECT_NE(body_thread.get_future().get(), std::this_thread::get_id());
}

TEST_F(AsyncFixture, RejectionComesFromTheTask) {
  std::promise<std::pair<bool, Json>> answered;
  auto resolver = std::make_shared<Resolver>([&](bool ok, const Json& v) {
    answered.set_value({ok, v});
  });
  ASSERT_TRUE(dispatch_in(async_table(), app,
                          CommandCall{"async_echo_command", Payload{}, nullptr, resolver}));
  auto [ok, value] = answered.get_future().get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(
      value,
      "invalid args `apiKey` for command `async_echo_command`: command async_echo_command missing "
      "required key apiKey");
}

TEST_F(AsyncFixture, AThrownBodyIsReportedAndLeavesTheCallUnanswered) {
  std::mutex m;
  std::vector<std::string> errors;
  auto previous = set_log_sink([&](Stream s, std::string_view l) {
    std::lock_guard lock(m);
    if (s == Stream::err) errors.emplace_back(l);
  });
  auto [resolver, answer] = recording_resolver();
  ASSERT_TRUE(dispatch_in(async_table(), app,
                          CommandCall{"async_throw_command", Payload{}, nullptr, resolver}));

  // The runtime goes on: a later task still runs and answers.
  std::promise<std::thread::id> body_thread;
  g_body_thread = &body_thread;
  std::promise<void> answered;
  auto next = std::make_shared<Resolver>([&](bool, const Json&) { answered.set_value(); });
  dispatch_in(async_table(), app,
              CommandCall{"async_echo_command", Payload{Json{{"apiKey", "k"}}}, nullptr, next});
  answered.get_future().get();
  testing::poll_until([&] {
    std::lock_guard lock(m);
    return !errors.empty();
  });
  set_log_sink(previous);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Application panicked: lock poisoned");
  EXPECT_EQ(answer->count, 0);
}

}  // namespace
}  // namespace tallyjot
