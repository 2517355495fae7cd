// Stands in for the build's generated page table: files shaped like the
// built pages, packed as real Brotli streams, plus one damaged stream.
#include <brotli/encode.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "shell/assets.hpp"

namespace tallyjot {
namespace {

struct Table {
  std::deque<std::string> packed;
  std::deque<std::string> paths;
  std::vector<Asset> entries;

  void add(std::string path, const std::string& plain, bool damage = false) {
    size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
    std::string& out = packed.emplace_back(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                          reinterpret_cast<const uint8_t*>(plain.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    if (damage) out[out.size() / 2] = static_cast<char>(out[out.size() / 2] ^ 0x55);
    const std::string& p = paths.emplace_back(std::move(path));
    entries.push_back(
        Asset{p, "", reinterpret_cast<const uint8_t*>(out.data()), out.size(), plain.size()});
  }

  Table() {
    const std::string page =
        "<!doctype html><html><head><meta charset=\"UTF-8\"><script type=\"module\" "
        "src=\"/assets/main-Ab12Cd34.js\"></script></head><body><div "
        "id=\"root\"></div></body></html>";
    add("/index.html", page);
    add("/prompt.html", page + "<!-- prompt -->");
    add("/assets/main-Ab12Cd34.js", "import{r as e}from\"./QuickAddPromptPage-Ef56Gh78.js\";e();");
    add("/assets/QuickAddPromptPage-Ef56Gh78.js",
        std::string(20000, 'x') + "export const r=()=>{};");
    add("/assets/prompt-Ij90Kl12.js", "import\"./QuickAddPromptPage-Ef56Gh78.js\";");
    add("/assets/index-Mn34Op56.css", ":root{--accent:#6750a4}body{margin:0}");
    add("/tallyjot.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0h16v16H0z\"/></svg>");
    add("/icon.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    add("/help/index.html", "<p>\xff\xfe not UTF-8 \xed\xa0\x80</p>");
    add("/Ä ö.html", "<p>non-ASCII name</p>");
    add("/broken.js", std::string(4000, 'y'), true);
  }
};

const Table& table() {
  static const Table t;
  return t;
}

constexpr std::array<std::string_view, 1> kHashes{"'sha256-fuzz'"};
const std::array<std::uint8_t, 1024> kIcon{};

}  // namespace

AssetTable generated_assets() {
  return AssetTable{table().entries};
}
std::span<const std::string_view> generated_script_hashes() {
  return kHashes;
}
std::span<const std::uint8_t, 1024> generated_window_icon() {
  return std::span<const std::uint8_t, 1024>(kIcon);
}

}  // namespace tallyjot
