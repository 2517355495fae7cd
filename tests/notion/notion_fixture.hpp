#pragma once

// Runs the Notion commands through the dispatcher against the stand-in, with
// a settable clock and every log line captured. No line may hold an API key.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.hpp"
#include "core/log.hpp"
#include "notion/endpoint.hpp"
#include "support/notion_standin.hpp"
#include "support/test_shell.hpp"

namespace tallyjot::testing {

inline constexpr const char* kKey = "secret_Tj9KeyValue0042";

struct Answered {
  bool ok = false;
  Json value;
  // Reads `value` as a string by reference, so it suits only answers whose value is text, such as
  // the failures these tests check.
  const std::string& text() const { return value.get_ref<const std::string&>(); }
};

class NotionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoint.base_url = standin.base_url();
    endpoint.timeout = std::chrono::seconds(60);
    // Read on every clock call, so a test moves time just by assigning `now`.
    endpoint.clock = [this] { return now.load(); };
    app.platform().notion = &endpoint;
    // The previous sink is kept so TearDown can restore it; each line gets its stream's prefix,
    // e.g. "out: ".
    previous_sink_ = set_log_sink([this](Stream stream, std::string_view line) {
      std::lock_guard lock(log_mutex_);
      lines_.emplace_back((stream == Stream::out ? "out: " : "err: ") + std::string(line));
    });
    secrets_.insert(kKey);
  }

  void TearDown() override {
    set_log_sink(previous_sink_);
    for (const auto& line : lines()) {
      for (const auto& secret : secrets_) {
        EXPECT_EQ(line.find(secret), std::string::npos) << "API key in log line: " << line;
      }
    }
  }

  // Calls a command as a page would and waits for its answer.
  Answered call(const std::string& name, Json args) {
    // Only string keys of eight or more characters are checked: a key of three blanks is not.
    if (args.contains("apiKey") && args["apiKey"].is_string() &&
        args["apiKey"].get<std::string>().size() >= 8) {
      secrets_.insert(args["apiKey"].get<std::string>());
    }
    auto [resolver, answer] = recording_resolver();
    bool taken = command_dispatcher(
        app, CommandCall{name, Payload{std::move(args), false}, nullptr, resolver});
    EXPECT_TRUE(taken) << name;
    // Polls every 2 ms for up to 120 s; on time-out it returns a default Answered, with `ok` false
    // and a null value.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < limit) {
      {
        std::lock_guard lock(answer->mutex);
        if (answer->count > 0) return {answer->ok, answer->value};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << name << " was not answered";
    return {};
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(log_mutex_);
    return lines_;
  }
  void clear_lines() {
    std::lock_guard lock(log_mutex_);
    lines_.clear();
  }
  void configure(const std::string& key, const std::string& database_id) {
    if (key.size() >= 8) secrets_.insert(key);
    state.notion_api_key.set(key);
    state.notion_database_id.set(database_id);
  }

  AppState state;
  TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  NotionStandin standin;
  NotionEndpoint endpoint;
  // Atomic because the endpoint's clock may read it while the test thread changes it.
  std::atomic<std::uint64_t> now{1'700'000'000};

 private:
  // Guards `lines_`, which the sink may fill from the command's own thread.
  std::mutex log_mutex_;
  std::vector<std::string> lines_;
  std::set<std::string> secrets_;
  LogSink previous_sink_;
};

}  // namespace tallyjot::testing
