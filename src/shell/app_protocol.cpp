#include "shell/app_protocol.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "core/text/utf8.hpp"

namespace tallyjot {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]);
      int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string extension_of(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return lower(name.substr(dot + 1));
}

struct Signature {
  std::string_view bytes;  // expected at offset
  size_t offset;
  std::string_view type;
};

// Known binary formats; a match wins over the extension.
constexpr std::array<Signature, 17> kSignatures{{
    {"\x89PNG\r\n\x1a\n", 0, "image/png"},
    {"\xFF\xD8\xFF", 0, "image/jpeg"},
    {"GIF87a", 0, "image/gif"},
    {"GIF89a", 0, "image/gif"},
    {"WEBP", 8, "image/webp"},
    {std::string_view("\x00\x00\x01\x00", 4), 0, "image/vnd.microsoft.icon"},
    {"BM", 0, "image/bmp"},
    {"%PDF-", 0, "application/pdf"},
    {"PK\x03\x04", 0, "application/zip"},
    {"\x1f\x8b", 0, "application/gzip"},
    {"7z\xBC\xAF\x27\x1C", 0, "application/x-7z-compressed"},
    {std::string_view("\x00"
                      "asm",
                      4),
     0, "application/wasm"},
    {"OggS", 0, "audio/ogg"},
    {"ID3", 0, "audio/mpeg"},
    {"WAVE", 8, "audio/wav"},
    {"ftyp", 4, "video/mp4"},
    {"wOF2", 0, "font/woff2"},
}};

std::string sniff(std::string_view bytes) {
  for (const auto& s : kSignatures) {
    if (bytes.size() >= s.offset + s.bytes.size() &&
        bytes.substr(s.offset, s.bytes.size()) == s.bytes) {
      return std::string(s.type);
    }
  }
  return {};
}

}  // namespace

const Asset* AssetTable::find(std::string_view path) const {
  for (const Asset& a : entries) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

Result<std::string> unpack(const Asset& asset) {
  std::string out(asset.plain_size, '\0');
  size_t out_size = out.size();
  auto result = BrotliDecoderDecompress(asset.size, asset.data, &out_size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.plain_size) {
    return fail("failed to decompress " + std::string(asset.path));
  }
  return out;
}

std::string requested_path(std::string_view url) {
  auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  if (url.substr(0, kAppOrigin.size()) == kAppOrigin &&
      (url.size() == kAppOrigin.size() || url[kAppOrigin.size()] == '/')) {
    url.remove_prefix(kAppOrigin.size());
  } else if (!url.empty() && url.front() != '/') {
    url = {};  // another origin
  }
  if (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string path = lossy_utf8(percent_decode(url));
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
  std::string ext = extension_of(path);
  if (ext != "svg") {
    std::string sniffed = sniff(bytes);
    if (!sniffed.empty()) return sniffed;
  }
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "svg") return "image/svg+xml";
  return "text/html";
}

Served serve(const AssetTable& table, std::string_view url) {
  const std::string path = requested_path(url);
  const Asset* found = nullptr;
  for (const std::string& candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    found = table.find(candidate);
    if (found) break;
  }
  Served served;
  if (!found) {
    served.status = 500;
    served.content_type = "text/plain";
    served.body = "asset not found: " + path;
    return served;
  }
  auto bytes = unpack(*found);
  if (!bytes) {
    served.status = 500;
    served.content_type = "text/plain";
    served.body = bytes.error();
    return served;
  }
  served.body = std::move(*bytes);
  if (found->path.size() >= 5 && found->path.substr(found->path.size() - 5) == ".html") {
    served.body = lossy_utf8(served.body);
  }
  served.content_type = content_type_for(path, served.body);
  return served;
}

std::string app_url(std::string_view address) {
  if (address.find("://") != std::string_view::npos) return std::string(address);
  std::string url(kAppOrigin);
  if (address.empty() || address.front() != '/') url.push_back('/');
  url.append(address);
  return url;
}

std::string origin_of(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  auto end = url.find_first_of("/?#", sep + 3);
  return std::string(url.substr(0, end));
}

}  // namespace tallyjot
