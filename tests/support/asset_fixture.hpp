#pragma once

// A small table of real Brotli streams, shaped like the generated one.

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <vector>

#include "shell/assets.hpp"

namespace tallyjot::testing {

class AssetFixture {
 public:
  void add(std::string path, std::string plain) {
    size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
    std::string& packed = packed_.emplace_back(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                          reinterpret_cast<const uint8_t*>(plain.data()), &size,
                          reinterpret_cast<uint8_t*>(packed.data()));
    packed.resize(size);
    const std::string& p = paths_.emplace_back(std::move(path));
    entries_.push_back(
        Asset{p, "", reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), plain.size()});
  }
  AssetTable table() const { return AssetTable{entries_}; }

 private:
  std::deque<std::string> packed_;
  std::deque<std::string> paths_;
  std::vector<Asset> entries_;
};

}  // namespace tallyjot::testing
