#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/result.hpp"

namespace tallyjot {

// A key as the user entered it, without the blanks and line breaks that a
// paste brings around it (the whitespace that a page's String.trim removes).
std::string entered_key(std::string_view text);

// What begins every sealed key in the settings files.
inline constexpr std::string_view kSealedKeyMarker = "sealed:";

// The API key as the settings files hold it: the marker, then the key sealed
// for the current user in Base64; an empty key stays empty. Fails rather
// than give the key in clear.
Result<std::string> stored_key_form(App& app, const std::string& key);

// Whether a stored text is a sealed key: it carries the marker, or it is
// Base64 long enough to be one of the bare sealed keys written before the
// marker. Any other text is a key written in clear.
bool is_sealed_key(std::string_view stored);

// A stored key read back: the key, or for a sealed key that does not open,
// an empty key and why.
struct OpenedKey {
  std::string key;
  std::optional<std::string> problem;
};
OpenedKey open_stored_key(App& app, const std::string& stored);

// The key back from its stored form: a text in clear as it stands, a sealed
// key opened, and the empty text for a sealed key that does not open.
std::string plain_key_form(App& app, const std::string& stored);

}  // namespace tallyjot
