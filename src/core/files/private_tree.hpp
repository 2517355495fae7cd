#pragma once

#include <filesystem>
#include <system_error>

namespace tallyjot {

// Makes a folder of the program's own private: the folder and every folder
// in it 0700, every file 0600, whatever modes earlier runs or the umask gave
// them. Links are not followed. Nothing on Windows.
void make_private_tree(const std::filesystem::path& folder);

// Creates a folder (and its parents) as make_private_tree leaves it.
std::error_code create_private_folder(const std::filesystem::path& folder);

}  // namespace tallyjot
