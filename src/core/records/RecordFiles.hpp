#pragma once
// Small file reads the record readers share. Agents' folders are written by other programs, so
// only regular files are read (a FIFO left under a record path must never hang a refresh) and
// every read is bounded.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::records {

/// The whole content of the regular file at `path` when it holds at most `limit` bytes; nothing
/// when it is missing, not a regular file, larger, or cannot be read.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit);

/// True when something exists at `path` (following symbolic links).
bool exists(const std::string& path);

/// The names in the folder at `path`, in the order the listing gives them, without "." and "..";
/// empty when it cannot be listed.
std::vector<std::string> folderNames(const std::string& path);

} // namespace tolvan::records
