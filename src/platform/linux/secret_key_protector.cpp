#include "platform/linux/secret_key_protector.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "core/files/atomic_write.hpp"
#include "core/log.hpp"
#include "core/text/base64.hpp"
#include "platform/linux/gerror_text.hpp"
#include "platform/linux/xdg_dirs.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr unsigned char kVersion = 1;
constexpr std::string_view kContext = "tallyjot settings key v1";
constexpr const char* kPurpose = "settings-master-key";

std::string errno_text(int code) {
  return std::generic_category().message(code);
}

Result<std::string> random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Error{"no random bytes available"};
  }
  return out;
}

struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

SecretSchema make_schema(const std::string& name) {
  SecretSchema schema{};
  schema.name = name.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// Reads a master key file; refuses anything but a 32-byte regular file of
// this user that nobody else may read.
Result<std::string> read_key_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error{errno_text(errno)};
  struct stat st {};
  std::string key(kKeySize, '\0');
  std::string problem;
  if (fstat(fd, &st) != 0) {
    problem = errno_text(errno);
  } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
             st.st_size != static_cast<off_t>(kKeySize)) {
    problem = "not a private " + std::to_string(kKeySize) + "-byte file of this user";
  } else if (::read(fd, key.data(), kKeySize) != static_cast<ssize_t>(kKeySize)) {
    problem = "short read";
  }
  ::close(fd);
  if (!problem.empty()) return Error{path.string() + ": " + problem};
  return key;
}

// Makes the master key's folder one only the user can enter, whoever made
// it (the web storage shares it); a folder of someone else or a link is
// left alone and refused.
Status make_private_folder(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return Error{dir.string() + ": " + ec.message()};
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return Error{dir.string() + ": " + errno_text(errno)};
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return Error{dir.string() + ": not a folder of this user"};
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    return Error{dir.string() + ": " + errno_text(errno)};
  }
  return {};
}

// Creates a master key file atomically; another process may win the race.
Result<std::string> create_key_file(const fs::path& path) {
  auto key = random_bytes(kKeySize);
  if (!key) return key;
  auto created = create_file_whole(path, *key);
  if (!created) return Error{path.string() + ": " + created.error()};
  if (!*created) return read_key_file(path);
  return key;
}

// The fallback file's key: read, or with create made when there is none.
Result<std::string> file_key(const fs::path& file, bool create) {
  std::error_code ec;
  bool missing = fs::symlink_status(file, ec).type() == fs::file_type::not_found;
  if (missing && !create) return Error{file.string() + ": there is no master key file"};
  if (auto folder = make_private_folder(file.parent_path()); !folder) return Error{folder.error()};
  return missing ? create_key_file(file) : read_key_file(file);
}

using MasterKey = SecretKeyProtector::MasterKey;

// Unlocks the default keyring when it is locked; its prompt waits for the
// user. A search by schema name does not see into a locked keyring, so it
// would miss the key there and a second one would be made.
void unlock_default_keyring(GError** error) {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error);
  if (service == nullptr) return;
  SecretCollection* keyring =
      secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, error);
  if (keyring != nullptr && secret_collection_get_locked(keyring)) {
    GList* objects = g_list_append(nullptr, keyring);
    secret_service_unlock_sync(service, objects, nullptr, nullptr, error);
    g_list_free(objects);
    if (*error == nullptr && secret_collection_get_locked(keyring)) {
      *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                   "the keyring stayed locked");
    }
  }
  if (keyring != nullptr) g_object_unref(keyring);
  g_object_unref(service);
}

// One complete lookup of the master key; blocks as long as the Secret
// Service does.
Result<MasterKey> fetch_master_key(const std::string& schema_name, const fs::path& file,
                                   bool create) {
  SecretSchema schema = make_schema(schema_name);
  GError* error = nullptr;
  unlock_default_keyring(&error);
  gchar* found = nullptr;
  if (error == nullptr)
    found = secret_password_lookup_sync(&schema, nullptr, &error, "purpose", kPurpose, nullptr);
  if (error == nullptr && found != nullptr) {
    auto key = base64_decode(found);
    secret_password_free(found);
    if (key && key->size() == kKeySize) return MasterKey{*key, "secret-service", ""};
    error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA,
                                "the stored master key is damaged");
  }
  if (error == nullptr) {
    // No key yet: one kept in the fallback file moves into the service.
    auto existing = read_key_file(file);
    if (!existing && !create)
      return Error{"the Secret Service holds no master key and there is no master key file"};
    auto key = existing ? existing : random_bytes(kKeySize);
    if (!key) return Error{key.error()};
    std::string encoded = base64_encode(*key);
    std::string label = schema_name + " settings master key";
    if (secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   encoded.c_str(), nullptr, &error, "purpose", kPurpose,
                                   nullptr)) {
      if (existing) ::unlink(file.c_str());
      return MasterKey{*key, "secret-service", ""};
    }
  }
  std::string reason = take_error_text(error);
  auto key = file_key(file, create);
  if (!key)
    return Error{"Secret Service unavailable (" + reason +
                 "), master key file failed: " + key.error()};
  log_err("Secret Service unavailable (" + reason +
          "); the settings key is protected with the master key file " + file.string());
  return MasterKey{*key, "file", reason};
}

std::string seconds_text(std::chrono::milliseconds wait) {
  auto tenths = wait.count() / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

}  // namespace

Result<std::string> seal_with(std::string_view key, std::string_view plain) {
  if (key.size() != kKeySize) return Error{"master key has the wrong size"};
  auto nonce = random_bytes(kNonceSize);
  if (!nonce) return nonce;
  CipherContext c;
  std::string out;
  out.push_back(static_cast<char>(kVersion));
  out += *nonce;
  std::size_t body_at = out.size();
  out.resize(body_at + plain.size() + kTagSize);
  auto* u = reinterpret_cast<unsigned char*>(out.data());
  int n = 0;
  int final_n = 0;
  bool ok =
      c.ctx != nullptr &&
      EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), u + 1) == 1 &&
      EVP_EncryptUpdate(c.ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(kContext.data()),
                        static_cast<int>(kContext.size())) == 1 &&
      EVP_EncryptUpdate(c.ctx, u + body_at, &n,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(c.ctx, u + body_at + n, &final_n) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, u + body_at + plain.size()) == 1;
  if (!ok) return Error{"encryption failed"};
  return out;
}

Result<std::string> open_with(std::string_view key, std::string_view sealed) {
  if (key.size() != kKeySize) return Error{"master key has the wrong size"};
  if (sealed.size() < 1 + kNonceSize + kTagSize ||
      static_cast<unsigned char>(sealed[0]) != kVersion) {
    return Error{"not a sealed key"};
  }
  std::size_t body_size = sealed.size() - 1 - kNonceSize - kTagSize;
  const auto* u = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string plain(body_size, '\0');
  auto* p = reinterpret_cast<unsigned char*>(plain.data());
  unsigned char tag[kTagSize];
  std::copy(u + 1 + kNonceSize + body_size, u + sealed.size(), tag);
  CipherContext c;
  int n = 0;
  int final_n = 0;
  bool ok =
      c.ctx != nullptr &&
      EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), u + 1) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(kContext.data()),
                        static_cast<int>(kContext.size())) == 1 &&
      EVP_DecryptUpdate(c.ctx, p, &n, u + 1 + kNonceSize, static_cast<int>(body_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, p + n, &final_n) == 1;
  if (!ok) return Error{"the key was sealed under another master key or is damaged"};
  return plain;
}

// A fetch on a thread of its own; the waiter may give up before it ends.
struct SecretKeyProtector::Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  std::optional<Result<MasterKey>> result;
};

SecretKeyProtector::SecretKeyProtector(std::string schema, fs::path fallback_file,
                                       std::chrono::milliseconds service_wait)
    : schema_(std::move(schema)),
      fallback_file_(std::move(fallback_file)),
      service_wait_(service_wait) {}

std::string SecretKeyProtector::master_key_source() {
  std::lock_guard lock(mutex_);
  return key_ ? key_->source : std::string();
}

Result<SecretKeyProtector::MasterKey> SecretKeyProtector::master_key(bool create) {
  std::lock_guard lock(mutex_);
  if (key_) return *key_;
  bool started = false;
  if (!lookup_) {
    lookup_ = std::make_shared<Lookup>();
    std::thread([lookup = lookup_, schema = schema_, file = fallback_file_, create] {
      auto fetched = fetch_master_key(schema, file, create);
      std::lock_guard done(lookup->mutex);
      lookup->result = std::move(fetched);
      lookup->finished.notify_all();
    }).detach();
    started = true;
  }
  std::unique_lock wait(lookup_->mutex);
  // Only the caller that started a lookup waits for it; later ones learn at
  // once that it is still going.
  if (started)
    lookup_->finished.wait_for(wait, service_wait_, [this] { return lookup_->result.has_value(); });
  if (!lookup_->result) {
    return Error{
        started
            ? "the Secret Service did not answer within " + seconds_text(service_wait_) +
                  " (a locked keyring waits for its password)"
            : std::string("the Secret Service has not answered yet (a locked keyring waits for its "
                          "password)")};
  }
  Result<MasterKey> result = std::move(*lookup_->result);
  wait.unlock();
  lookup_.reset();
  if (result) key_ = *result;
  return result;
}

Result<std::string> SecretKeyProtector::protect(std::string_view plain) {
  auto key = master_key(true);
  if (!key) return Error{key.error()};
  return seal_with(key->key, plain);
}

Result<std::string> SecretKeyProtector::unprotect(std::string_view sealed) {
  auto key = master_key(false);
  if (!key) return Error{key.error()};
  auto plain = open_with(key->key, sealed);
  if (plain) return plain;
  if (key->source != "secret-service") {
    return Error{
        plain.error() +
        "; only the master key file could be tried, as the Secret Service is unavailable (" +
        key->service_problem + ")"};
  }
  // Sealed while the service was away, under the fallback file's key.
  auto file = read_key_file(fallback_file_);
  if (!file) return plain;
  return open_with(*file, sealed);
}

std::unique_ptr<KeyProtector> make_key_protector(const std::string& identifier) {
  auto data = xdg_data_dir(identifier);
  fs::path file = data ? *data / "master.key" : fs::path();
  // A run that ended while it created the key file left its temporary.
  if (data) remove_stale_temporaries_of(file);
  return std::make_unique<SecretKeyProtector>(identifier + ".MasterKey", file);
}

}  // namespace tallyjot
