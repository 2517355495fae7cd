#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tallyjot {

// Files written here are the owner's alone (0600), also one that an earlier
// run left open to others and that is now written in place.

// Reads a whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Writes a whole file in place.
Status write_file(const std::filesystem::path& path, std::string_view text);

// Replaces path's content through a temporary file beside it, synced before
// and after the rename, so the file holds either the old text or the new
// one, whatever happens mid-write. In a folder that allows no new file it
// writes path in place.
Status write_file_replacing(const std::filesystem::path& path, std::string_view text);

// Removes the temporary files that write_file_replacing left in dir when a
// run ended mid-write.
void remove_stale_temporaries(const std::filesystem::path& dir);
// The same for one file: only its own temporaries, ".<name>.<16 hex>.tmp".
void remove_stale_temporaries_of(const std::filesystem::path& file);

// Creates path with the whole text through a temporary file beside it,
// synced and then linked into place, so that path never holds part of it.
// An existing path is left as it is: the result is false then.
Result<bool> create_file_whole(const std::filesystem::path& path, std::string_view text);

}  // namespace tallyjot
