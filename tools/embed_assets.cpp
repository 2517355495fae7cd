// Build-time generator: embeds every file of the built pages folder,
// Brotli-compressed, into one C++ source, together with the script hashes
// and the default window icon.
//
//   embed_assets <pages folder> <output .cpp>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // "/assets/main.js"
  std::string content_type;
  std::string plain;
  std::string packed;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string content_type_of(const std::string& path) {
  std::string ext = lower(fs::path(path).extension().string());
  if (ext == ".html") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

std::string compress(const std::string& plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string base64(const unsigned char* data, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<size_t>(written));
  return out;
}

std::string script_hash(const std::string& plain) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(plain.data(), plain.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha256 failed");
  }
  return "'sha256-" + base64(digest, len) + "'";
}

bool is_script(const std::string& path) {
  std::string ext = lower(fs::path(path).extension().string());
  return ext == ".js" || ext == ".mjs";
}

// 16 x 16 RGBA: a blue rounded square with three white lines, like a note.
std::vector<uint8_t> window_icon() {
  std::vector<uint8_t> px(16 * 16 * 4, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      bool corner = (x == 0 || x == 15) && (y == 0 || y == 15);
      if (corner) continue;
      bool line = (y == 4 || y == 8 || y == 12) && x >= 3 && x <= (y == 12 ? 9 : 12);
      uint8_t* p = &px[static_cast<size_t>((y * 16 + x) * 4)];
      p[0] = line ? 0xff : 0x34;
      p[1] = line ? 0xff : 0x98;
      p[2] = line ? 0xff : 0xdb;
      p[3] = 0xff;
    }
  }
  return px;
}

void write_bytes(std::ostream& out, const std::string& name, const uint8_t* data, size_t n) {
  out << "alignas(8) const std::uint8_t " << name << "[] = {";
  for (size_t i = 0; i < n; ++i) {
    if (i % 20 == 0) out << "\n ";
    out << ' ' << static_cast<unsigned>(data[i]) << ',';
  }
  if (n == 0) out << " 0";
  out << "\n};\n";
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <pages folder> <output .cpp>\n";
    return 2;
  }
  try {
    fs::path root = argv[1];
    if (!fs::is_regular_file(root / "index.html")) {
      std::cerr << "embed_assets: " << (root / "index.html").string()
                << " is missing; build the pages first\n";
      return 1;
    }
    std::vector<Entry> entries;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      if (!item.is_regular_file()) continue;
      Entry e;
      e.path = "/" + fs::relative(item.path(), root).generic_string();
      e.content_type = content_type_of(e.path);
      e.plain = read_file(item.path());
      e.packed = compress(e.plain);
      entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });

    std::vector<const Entry*> scripts;
    for (const auto& e : entries) {
      if (is_script(e.path)) scripts.push_back(&e);
    }
    std::sort(scripts.begin(), scripts.end(),
              [](const Entry* a, const Entry* b) { return lower(a->path) < lower(b->path); });

    std::ostringstream out;
    out << "// Generated by tools/embed_assets.cpp from the built pages. Do not edit.\n"
        << "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
        << "#include \"shell/assets.hpp\"\n\nnamespace tallyjot {\nnamespace {\n\n";
    for (size_t i = 0; i < entries.size(); ++i) {
      write_bytes(out, "kData" + std::to_string(i),
                  reinterpret_cast<const uint8_t*>(entries[i].packed.data()),
                  entries[i].packed.size());
    }
    auto icon = window_icon();
    write_bytes(out, "kIcon", icon.data(), icon.size());
    out << "\nconst Asset kAssets[] = {\n";
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      out << "    {" << quoted(e.path) << ", " << quoted(e.content_type) << ", kData" << i << ", "
          << e.packed.size() << ", " << e.plain.size() << "},\n";
    }
    out << "};\n\nconst std::string_view kScriptHashes[] = {\n";
    for (const Entry* s : scripts) out << "    " << quoted(script_hash(s->plain)) << ",\n";
    if (scripts.empty()) out << "    \"\",\n";
    out << "};\n\n}  // namespace\n\n"
        << "AssetTable generated_assets() { return AssetTable{std::span<const Asset>(kAssets)}; "
           "}\n\n"
        << "std::span<const std::string_view> generated_script_hashes() {\n"
        << "  return std::span<const std::string_view>(kScriptHashes, " << scripts.size()
        << ");\n}\n\n"
        << "std::span<const std::uint8_t, 1024> generated_window_icon() {\n"
        << "  return std::span<const std::uint8_t, 1024>(kIcon, 1024);\n}\n\n"
        << "}  // namespace tallyjot\n";

    // Leave an unchanged output alone so nothing rebuilds needlessly.
    std::string text = out.str();
    fs::path target = argv[2];
    if (fs::exists(target) && read_file(target) == text) return 0;
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) {
      std::cerr << "embed_assets: cannot write " << target.string() << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
