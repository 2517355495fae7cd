#pragma once

// A D-Bus session bus of the test's own, with or without a keyring that
// holds the Secret Service. The keyring keeps its files in one folder, so
// that buses started one after another share its keys.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tallyjot::testing {

class PrivateBus {
 public:
  enum class Keyring {
    none,       // nothing answers for the Secret Service, nothing is started on demand
    unlocked,   // a running keyring, unlocked with kKeyringPassword
    locked,     // a running keyring that asks for its password first
    on_demand,  // the bus starts a keyring when first asked; it asks for its password
  };
  static constexpr const char* kKeyringPassword = "keyring-test";

  PrivateBus(const std::filesystem::path& dir, const std::filesystem::path& keyring_home,
             Keyring keyring);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the bus or its keyring did not come up.
  const std::string& address() const { return address_; }

 private:
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
  std::string address_;
};

}  // namespace tallyjot::testing
