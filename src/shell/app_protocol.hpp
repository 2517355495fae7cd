#pragma once

#include <string>
#include <string_view>

#include "shell/assets.hpp"

namespace tallyjot {

// The pages' own scheme and origin.
inline constexpr std::string_view kAppScheme = "tallyjot";
inline constexpr std::string_view kAppOrigin = "tallyjot://localhost";

// The answer to one request of a page to the app scheme.
struct Served {
  int status = 200;
  std::string content_type;
  std::string body;
  // Sent as Access-Control-Allow-Origin: our own origin only.
  std::string allow_origin{kAppOrigin};
};

// The path a request asks for, before any fallback: query and fragment
// dropped, origin removed, one trailing "/" removed, percent-decoded with
// invalid UTF-8 replaced, empty -> "index.html", else one leading "/" removed.
std::string requested_path(std::string_view url);

// Content type by the extension of the asked path, unless the bytes carry the
// signature of a known binary format (never for ".svg").
std::string content_type_for(std::string_view path, std::string_view bytes);

// Looks the request up with the fallbacks ".html", "/index.html", "index.html".
Served serve(const AssetTable& table, std::string_view url);

// "/" or "index.html" or "/?window=x" -> an address under our origin; an
// address with a scheme of its own stays as it is.
std::string app_url(std::string_view address);

// The origin ("scheme://host[:port]") of an address; empty when it has none.
std::string origin_of(std::string_view url);

}  // namespace tallyjot
