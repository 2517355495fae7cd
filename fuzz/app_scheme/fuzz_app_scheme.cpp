// A page request's address through the app scheme's lookup and serving,
// against a table shaped like the built pages.
#include <cstddef>
#include <cstdint>
#include <set>

#include "core/text/utf8.hpp"
#include "shell/app_protocol.hpp"
#include "support/fuzz_app.hpp"

using namespace tallyjot;
using namespace tallyjot::fuzzing;

namespace {

bool valid_utf8(std::string_view s) {
  return lossy_utf8(s) == s;
}

// What each entry serves, unpacked once.
std::set<std::string> served_bodies(const AssetTable& table) {
  std::set<std::string> out;
  for (const Asset& a : table.entries) {
    auto plain = unpack(a);
    if (plain) out.insert(a.path.ends_with(".html") ? lossy_utf8(*plain) : *plain);
  }
  return out;
}

void check(const AssetTable& table, std::string_view url) {
  static const std::set<std::string> bodies = served_bodies(table);
  const std::string path = requested_path(url);
  if (!valid_utf8(path)) fault("the asked path is not UTF-8");
  const Served served = serve(table, url);
  if (served.allow_origin != kAppOrigin)
    fault("an answer allows another origin: " + served.allow_origin);
  if (served.status == 200) {
    if (bodies.count(served.body) == 0) fault("served a body that is no page file");
    static const std::set<std::string> kTypes = {"text/html", "text/javascript", "text/css",
                                                 "image/svg+xml", "image/png"};
    if (kTypes.count(served.content_type) == 0)
      fault("unexpected content type " + served.content_type);
  } else if (served.status == 500) {
    if (served.content_type != "text/plain") fault("an error answer is not plain text");
    if (served.body != "failed to decompress /broken.js")
      fault("an error other than the damaged file: " + served.body);
  } else {
    fault("status " + std::to_string(served.status));
  }
  if (!valid_utf8(served.body) && served.content_type == "text/html")
    fault("an HTML answer is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const AssetTable table = generated_assets();
  const std::string_view input = as_text(data, size);
  check(table, input);
  check(table, std::string(kAppOrigin) + std::string(input));
  check(table, app_url(input));
  const std::string origin = origin_of(input);
  if (!origin.empty() && input.substr(0, origin.size()) != origin)
    fault("the origin is not a prefix of the address");
  return 0;
}
