#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/key_protector.hpp"

namespace tallyjot {

// How long a caller waits for the Secret Service to hand out the master key
// (a locked keyring waits for its password, one started on demand may be
// slow); the lookup goes on in the background and serves later callers.
inline constexpr std::chrono::milliseconds kSecretServiceWait{3000};

// AES-256-GCM under a random per-user master key. The master key lives in
// the Secret Service; when none answers, in a file only the user can read,
// in a folder only the user can enter.
class SecretKeyProtector : public KeyProtector {
 public:
  // schema names the Secret Service item; fallback_file is used when the
  // service cannot keep the key.
  SecretKeyProtector(std::string schema, std::filesystem::path fallback_file,
                     std::chrono::milliseconds service_wait = kSecretServiceWait);

  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view sealed) override;

  // Where the master key came from, once known: "secret-service" or "file".
  std::string master_key_source();

  struct MasterKey {
    std::string key;
    std::string source;
    std::string service_problem;  // why the file's key is used
  };
  struct Lookup;

 private:
  // create: a missing key may be made (for sealing); opening never needs one.
  Result<MasterKey> master_key(bool create);

  std::string schema_;
  std::filesystem::path fallback_file_;
  std::chrono::milliseconds service_wait_;
  std::mutex mutex_;
  std::optional<MasterKey> key_;
  std::shared_ptr<Lookup> lookup_;  // the one in flight or unclaimed
};

// The program's protector: item schema "<identifier>.MasterKey", fallback
// file "master.key" in the user's data folder for the identifier.
std::unique_ptr<KeyProtector> make_key_protector(const std::string& identifier);

// One sealing step, exposed for tests: version byte, 12-byte nonce, cipher
// text, 16-byte tag.
Result<std::string> seal_with(std::string_view key, std::string_view plain);
Result<std::string> open_with(std::string_view key, std::string_view sealed);

}  // namespace tallyjot
