#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace tallyjot {

// $XDG_CONFIG_HOME, else ~/.config, joined with the application identifier.
Result<std::filesystem::path> xdg_config_dir(const std::string& identifier);
// $XDG_DATA_HOME, else ~/.local/share, joined with the application identifier.
Result<std::filesystem::path> xdg_data_dir(const std::string& identifier);

}  // namespace tallyjot
