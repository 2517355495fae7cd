#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/result.hpp"

namespace tallyjot {

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
// Nothing unless text is canonical standard Base64.
std::optional<std::string> base64_decode(std::string_view text);

// The API key as the settings files hold it: sealed for the current user and
// Base64-encoded; an empty key stays empty. Fails rather than give the key
// in clear.
Result<std::string> stored_key_form(App& app, const std::string& key);

// The key back from its stored form. A text that is not Base64 or that does
// not open is the key itself (keys once written in clear still load).
std::string plain_key_form(App& app, const std::string& stored);

}  // namespace tallyjot
