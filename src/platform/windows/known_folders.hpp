#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace tallyjot {

// The user's roaming application-data folder (the known folder
// RoamingAppData) joined with the application identifier.
Result<std::filesystem::path> roaming_config_dir(const std::string& identifier);

}  // namespace tallyjot
