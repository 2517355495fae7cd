#include "settings/stored_key.hpp"

#include <array>
#include <cstdint>

#include "core/key_protector.hpp"

namespace tallyjot {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  auto pos = kAlphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// The UTF-8 length of the whitespace character at the start of text, or 0.
std::size_t leading_space(std::string_view text) {
  static constexpr std::string_view kWide[] = {
      "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000", "\ufeff"};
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

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                      std::uint8_t(bytes[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::array<int, 4> v{};
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        ++padding;
        v[k] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                      std::uint32_t(v[3]);
    // Canonical form only: bits beyond the last byte must be zero.
    if (padding == 1 && (n & 0xFF) != 0) return std::nullopt;
    if (padding == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (padding < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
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
  if (text.substr(0, kSealedKeyMarker.size()) == kSealedKeyMarker) text.remove_prefix(kSealedKeyMarker.size());
  auto bytes = base64_decode(text);
  if (!bytes) return {"", "the sealed key is damaged (not Base64)"};
  KeyProtector* protector = app.platform().key_protector;
  if (protector == nullptr) return {"", "no key protection on this system"};
  auto plain = protector->unprotect(*bytes);
  if (!plain) return {"", plain.error()};
  return {entered_key(*plain), std::nullopt};
}

std::string plain_key_form(App& app, const std::string& stored) { return open_stored_key(app, stored).key; }

}  // namespace tallyjot
