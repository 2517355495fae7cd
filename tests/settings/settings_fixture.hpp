#pragma once

// Settings against real files in a temporary configuration folder, with a
// stand-in key protector and every log line captured.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/key_protector.hpp"
#include "core/log.hpp"
#include "settings/persistence.hpp"
#include "settings/store.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace tallyjot::testing {

// Seals by prefix and byte flip; opens only its own prefix, and nothing
// while locked.
struct PrefixProtector : KeyProtector {
  std::string prefix = "sealed-for-user-1:";
  bool refuse = false;
  bool locked = false;
  Result<std::string> protect(std::string_view plain) override {
    if (refuse) return Error{"protector refused"};
    std::string out = prefix;
    for (char c : plain) out.push_back(static_cast<char>(c ^ 0x5A));
    return out;
  }
  Result<std::string> unprotect(std::string_view sealed) override {
    if (locked) return Error{"the keyring is locked"};
    if (sealed.substr(0, prefix.size()) != prefix) return Error{"not mine"};
    std::string out;
    for (char c : sealed.substr(prefix.size())) out.push_back(static_cast<char>(c ^ 0x5A));
    return out;
  }
};

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// How long a save_settings waits before it validates what it saved.
constexpr auto kValidation = std::chrono::milliseconds(500);

struct Line {
  Stream stream;
  std::string text;
  bool operator==(const Line&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << (l.stream == Stream::err ? "err: " : "out: ") << l.text;
}

// One run of the program: its own state, store, shell and clock over a
// shared configuration folder.
struct ProgramRun {
  ManualClock clock;
  AppState state;
  TestShell shell;
  App app{state, shell, runtime};
  std::unique_ptr<SettingsStore> store;
  // Declared last so it goes first: its workers finish while the rest lives.
  Runtime runtime{clock};

  ProgramRun(const std::filesystem::path& config, KeyProtector& protector) {
    store = std::make_unique<SettingsStore>(
        [config]() -> Result<std::filesystem::path> { return config; }, runtime);
    app.platform().settings_store = store.get();
    app.platform().key_protector = &protector;
  }
};

struct SettingsTest : ::testing::Test {
  TempDir temp;
  std::filesystem::path config = temp.path() / "config" / "com.tallyjot.test";
  PrefixProtector protector;
  std::unique_ptr<ProgramRun> run = std::make_unique<ProgramRun>(config, protector);
  std::mutex lines_mutex;
  std::vector<Line> lines;
  LogSink previous;

  void SetUp() override {
    previous = set_log_sink([this](Stream s, std::string_view l) {
      std::lock_guard lock(lines_mutex);
      lines.push_back({s, std::string(l)});
    });
  }
  void TearDown() override {
    run.reset();  // workers finish before the sink goes
    set_log_sink(previous);
  }

  App& app() { return run->app; }
  // Lets time pass in the program: what falls due runs, and then what it
  // left for the event loop.
  void pass(std::chrono::milliseconds time) {
    run->clock.advance(time);
    run->runtime.settle();
    run->shell.drain();
    run->runtime.settle();
  }
  AppState& state() { return run->state; }
  std::filesystem::path file(const char* name) const { return config / name; }

  // A new start of the program over the same folder.
  void restart() { run = std::make_unique<ProgramRun>(config, protector); }

  std::vector<Line> take_lines() {
    std::lock_guard lock(lines_mutex);
    return std::exchange(lines, {});
  }
  std::vector<std::string> texts() {
    std::lock_guard lock(lines_mutex);
    std::vector<std::string> out;
    for (auto& l : lines) out.push_back(l.text);
    return out;
  }
  bool has_line(const std::string& text) {
    std::lock_guard lock(lines_mutex);
    return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.text == text; });
  }
  Json stored() { return Json::parse(slurp(file(kSettingsFile))); }
};

}  // namespace tallyjot::testing
