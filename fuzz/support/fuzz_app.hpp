#pragma once

// A whole program for the fuzz targets: the real command table and bridge
// over the in-memory test shell, with the platform facilities as small fakes
// and the settings in a private folder.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/autostart.hpp"
#include "core/hotkeys.hpp"
#include "core/key_protector.hpp"
#include "core/locale.hpp"
#include "core/tray.hpp"
#include "notion/endpoint.hpp"
#include "settings/store.hpp"
#include "support/fakes.hpp"
#include "support/log_capture.hpp"
#include "support/test_shell.hpp"

namespace tallyjot::fuzzing {

using testing::FakeAutostart;
using testing::FakeHotkeys;
using testing::FakeTrayHost;
using testing::FixedLocale;
using testing::LogCapture;

// Seals with the program's AES-256-GCM step under one fixed master key.
struct FixedKeyProtector : KeyProtector {
  std::string master = std::string(32, '\x42');
  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view sealed) override;
};

// A private folder under /dev/shm (or the temporary folder), removed at exit.
std::filesystem::path scratch_dir(std::string_view name);

// Whether a text has the form of a Notion key ("secret_..." or "ntn_...", at
// least 12 bytes); shorter or other texts may stand in the fixed words of a
// log line.
bool key_like(const std::string& text);

// Aborts with the message when the line holds the secret.
void expect_not_in_lines(const std::vector<std::string>& lines, const std::string& secret,
                         std::string_view what);

// Stops the run with a message; libFuzzer then keeps the input.
[[noreturn]] void fault(std::string_view message);

// One running program. Several may share one runtime: starting threads per
// input costs more than the input itself under the sanitizers.
struct FuzzProgram {
  AppState state;
  testing::TestShell shell;
  std::filesystem::path config;
  std::unique_ptr<SettingsStore> store;
  FixedKeyProtector protector;
  FakeHotkeys hotkeys;
  FakeAutostart autostart;
  FakeTrayHost tray_host;
  FixedLocale locale;
  NotionEndpoint notion;
  int refusing_fd = -1;
  // After everything a task may reach, so that its workers finish first.
  std::unique_ptr<Runtime> own_runtime;
  Runtime& runtime;
  App app{state, shell, runtime};

  // Notion requests go to base_url (a refusing loopback port when empty).
  explicit FuzzProgram(std::filesystem::path config_dir, std::string base_url = {},
                       Runtime* shared_runtime = nullptr);
  ~FuzzProgram();
};

// Splits data at the first occurrence of sep; the second part is empty and
// found is false when sep does not occur.
struct Split {
  std::string_view first;
  std::string_view second;
  bool found = false;
};
Split split_at(std::string_view data, std::string_view sep);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tallyjot::fuzzing
