#include "platform/windows/dpapi_key_protector.hpp"

#include <windows.h>

#include <wincrypt.h>

#include "platform/windows/win_text.hpp"

namespace tallyjot {
namespace {

DATA_BLOB blob_of(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::string take(DATA_BLOB& out) {
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

}  // namespace

Result<std::string> DpapiKeyProtector::protect(std::string_view plain) {
  DATA_BLOB in = blob_of(plain);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return Error{system_error_text(GetLastError())};
  }
  return take(out);
}

Result<std::string> DpapiKeyProtector::unprotect(std::string_view sealed) {
  DATA_BLOB in = blob_of(sealed);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return Error{system_error_text(GetLastError())};
  }
  return take(out);
}

}  // namespace tallyjot
