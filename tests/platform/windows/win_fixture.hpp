#pragma once

// Helpers for the Windows platform tests: raw registry access and one page
// call through the command dispatcher.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/command_table.hpp"
#include "support/test_shell.hpp"

namespace tallyjot::testing {

struct RegValue {
  DWORD type = REG_NONE;
  std::string bytes;
  bool operator==(const RegValue&) const = default;
};

inline std::optional<RegValue> read_value(const wchar_t* key, const wchar_t* name) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
    return std::nullopt;
  RegValue v;
  DWORD size = 0;
  LSTATUS rc = RegQueryValueExW(h, name, nullptr, &v.type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    v.bytes.resize(size);
    rc =
        RegQueryValueExW(h, name, nullptr, &v.type, reinterpret_cast<BYTE*>(v.bytes.data()), &size);
    v.bytes.resize(size);
  }
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return v;
}

inline void write_value(const wchar_t* key, const wchar_t* name, const RegValue& v) {
  HKEY h = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
      ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(h, name, 0, v.type, reinterpret_cast<const BYTE*>(v.bytes.data()),
                           static_cast<DWORD>(v.bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(h);
}

inline void delete_value(const wchar_t* key, const wchar_t* name) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS) return;
  RegDeleteValueW(h, name);
  RegCloseKey(h);
}

inline void create_key(const wchar_t* key) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);
}

inline void delete_key(const wchar_t* key) {
  RegDeleteTreeW(HKEY_CURRENT_USER, key);
}

// The REG_SZ bytes of a text: UTF-16LE with its terminating NUL.
inline std::string sz_bytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()),
                     (text.size() + 1) * sizeof(wchar_t));
}

inline std::string bytes(std::initializer_list<unsigned> list) {
  std::string out;
  for (unsigned b : list) out.push_back(static_cast<char>(b));
  return out;
}

struct CallAnswer {
  bool ok = false;
  Json value;
};

// One page call by name, as the shell hands it to the dispatcher.
inline CallAnswer call_command(App& app, TestShell& shell, const std::string& name,
                               Json args = Json::object()) {
  auto [resolver, answer] = recording_resolver();
  CommandCall call{name, Payload{std::move(args)}, shell.get_window("main"), resolver};
  EXPECT_TRUE(command_dispatcher(app, std::move(call))) << name;
  shell.drain();
  std::lock_guard lock(answer->mutex);
  EXPECT_EQ(answer->count, 1) << name;
  return {answer->ok, answer->value};
}

}  // namespace tallyjot::testing

#include <atomic>
#include <filesystem>

namespace tallyjot::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tallyjot-test-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tallyjot::testing
