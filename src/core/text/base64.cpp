// Base64 by OpenSSL; the Windows build has crypt32's instead
// (src/platform/windows/crypt_base64.cpp).
#include "core/text/base64.hpp"

#include <openssl/evp.h>

#include <climits>

namespace tallyjot {

std::string base64_encode(std::string_view bytes) {
  if (bytes.size() > INT_MAX / 4 * 3) return {};
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > INT_MAX) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // The decoder counts the padding as bytes.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  // It also skips blanks around the text and ignores the bits past the
  // last byte: only the text that encoding gives is canonical.
  if (base64_encode(out) != text) return std::nullopt;
  return out;
}

}  // namespace tallyjot
