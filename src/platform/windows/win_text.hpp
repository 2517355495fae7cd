#pragma once

#include <string>
#include <string_view>

namespace tallyjot {

// UTF-8 and the system's UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's own text for an error code (a Win32 or registry status),
// without the trailing line break.
std::string system_error_text(unsigned long code);

}  // namespace tallyjot
