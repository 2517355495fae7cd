#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/key_protector.hpp"

namespace tallyjot {

// AES-256-GCM under a random per-user master key. The master key lives in
// the Secret Service; when none answers, in a file only the user can read.
class SecretKeyProtector : public KeyProtector {
 public:
  // schema names the Secret Service item; fallback_file is used when the
  // service cannot keep the key.
  SecretKeyProtector(std::string schema, std::filesystem::path fallback_file);

  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view sealed) override;

  // Where the master key came from, once known: "secret-service" or "file".
  std::string master_key_source();

 private:
  Result<std::string> master_key();
  Result<std::string> file_key(bool create);

  std::string schema_;
  std::filesystem::path fallback_file_;
  std::mutex mutex_;
  std::optional<std::string> key_;
  std::string source_;
};

// The program's protector: item schema "<identifier>.MasterKey", fallback
// file "master.key" in the user's data folder for the identifier.
std::unique_ptr<KeyProtector> make_key_protector(const std::string& identifier);

// One sealing step, exposed for tests: version byte, 12-byte nonce, cipher
// text, 16-byte tag.
Result<std::string> seal_with(std::string_view key, std::string_view plain);
Result<std::string> open_with(std::string_view key, std::string_view sealed);

}  // namespace tallyjot
