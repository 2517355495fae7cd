// The core's Base64 in the Windows build, by crypt32.
#include "core/text/base64.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <climits>

namespace tallyjot {

std::string base64_encode(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX / 4 * 3) return {};
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  DWORD size = 0;
  if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), kFlags, nullptr, &size))
    return {};
  std::string out(size, '\0');
  if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), kFlags, out.data(), &size))
    return {};
  out.resize(size);  // without the terminating zero
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.empty()) return std::string();
  if (text.size() % 4 != 0 || text.size() > INT_MAX) return std::nullopt;
  DWORD size = static_cast<DWORD>(text.size() / 4 * 3);
  std::string out(size, '\0');
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(out.data()), &size, nullptr, nullptr)) {
    return std::nullopt;
  }
  out.resize(size);
  // The decoder skips blanks and line breaks: only the text that encoding
  // gives is canonical.
  if (base64_encode(out) != text) return std::nullopt;
  return out;
}

}  // namespace tallyjot
