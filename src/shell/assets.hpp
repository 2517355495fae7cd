#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tallyjot {

// One embedded page file, stored as a single Brotli stream.
struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view content_type;
  const std::uint8_t* data;
  std::size_t size;
  std::size_t plain_size;
};

struct AssetTable {
  std::span<const Asset> entries;

  // Exact match on the "/"-prefixed path.
  const Asset* find(std::string_view path) const;
};

// Decompresses one entry.
Result<std::string> unpack(const Asset& asset);

// Written by the build (tools/embed_assets.cpp) from the built pages.
AssetTable generated_assets();
std::span<const std::string_view> generated_script_hashes();
std::span<const std::uint8_t, 1024> generated_window_icon();

}  // namespace tallyjot
