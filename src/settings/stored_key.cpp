#include "settings/stored_key.hpp"

#include <array>
#include <cstdint>

#include "core/key_protector.hpp"
#include "core/text/base64.hpp"

namespace tallyjot {
namespace {

// The UTF-8 length of the whitespace character at the start of text, or 0.
std::size_t leading_space(std::string_view text) {
  static constexpr std::string_view kWide[] = {"\u00a0", "\u1680", "\u2000", "\u2001", "\u2002",
                                               "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
                                               "\u2008", "\u2009", "\u200a", "\u2028", "\u2029",
                                               "\u202f", "\u205f", "\u3000", "\ufeff"};
  if (text.empty()) return 0;
  if (std::string_view(" \t\n\v\f\r").find(text.front()) != std::string_view::npos) return 1;
  for (std::string_view wide : kWide) {
    if (text.substr(0, wide.size()) == wide) return wide.size();
  }
  return 0;
}

std::size_t trailing_space(std::string_view text) {
  // Every character above is at most three bytes long.
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    std::string_view tail = text.substr(text.size() - n);
    if (leading_space(tail) == n) return n;
  }
  return 0;
}

}  // namespace

std::string entered_key(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return std::string(text);
}

Result<std::string> stored_key_form(App& app, const std::string& key) {
  if (key.empty()) return std::string();
  KeyProtector* protector = app.platform().key_protector;
  if (protector == nullptr) return Error{"no key protection on this system"};
  auto sealed = protector->protect(key);
  if (!sealed) return Error{sealed.error()};
  return std::string(kSealedKeyMarker) + base64_encode(*sealed);
}

bool is_sealed_key(std::string_view stored) {
  if (stored.substr(0, kSealedKeyMarker.size()) == kSealedKeyMarker) return true;
  // The shortest bare sealed key: a version byte, a 12-byte nonce, one byte
  // of cipher text and a 16-byte tag, 30 bytes in 40 characters.
  return stored.size() >= 40 && base64_decode(stored).has_value();
}

OpenedKey open_stored_key(App& app, const std::string& stored) {
  if (stored.empty() || !is_sealed_key(stored)) return {entered_key(stored), std::nullopt};
  std::string_view text = stored;
  if (text.substr(0, kSealedKeyMarker.size()) == kSealedKeyMarker)
    text.remove_prefix(kSealedKeyMarker.size());
  auto bytes = base64_decode(text);
  if (!bytes) return {"", "the sealed key is damaged (not Base64)"};
  KeyProtector* protector = app.platform().key_protector;
  if (protector == nullptr) return {"", "no key protection on this system"};
  auto plain = protector->unprotect(*bytes);
  if (!plain) return {"", plain.error()};
  return {entered_key(*plain), std::nullopt};
}

std::string plain_key_form(App& app, const std::string& stored) {
  return open_stored_key(app, stored).key;
}

}  // namespace tallyjot
