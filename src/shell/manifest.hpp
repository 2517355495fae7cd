#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/shell.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/grant.hpp"

namespace tallyjot {

// The constant description of the application handed to the shell at start.
struct AppManifest {
  PackageInfo package;
  std::string product_name;
  std::vector<WindowRecipe> windows;  // created at start, before the setup hook
  AssetTable assets;
  std::vector<std::string> script_hashes;
  std::span<const std::uint8_t> window_icon;  // 16 x 16 RGBA
  PermissionGrant grant;
};

// Filled from constants and the generated page files.
AppManifest build_generated_context();
// The body of the context thread.
AppManifest context_thread_body();

}  // namespace tallyjot
