#pragma once
// Reading and writing the configuration file's bytes. Internal to the configuration module.

#include <string>
#include <string_view>

namespace tolvan {

/// The configuration file's text, or why there is none.
struct ConfigFileText {
    enum State { missing, unreadable, readable };
    State state = missing;
    std::string text;    ///< the file's UTF-8 text when state is readable
    std::string problem; ///< one sentence when state is unreadable
};

/// Reads the whole file. Only a file that does not exist is missing; one that exists but cannot
/// be read (permissions, not a regular file) or is not UTF-8 is unreadable, with a problem.
ConfigFileText readConfigFile(const std::string& path);

/// Writes the bytes to the path atomically (platform writeFileAtomically): the whole text goes to
/// a new sibling file, flushed and renamed over the path, so a reader (or a crash at any instant)
/// sees either the old file or the new one. Missing folders are created with mode 0700; a new file
/// gets mode 0600, an existing one keeps its mode. Throws std::system_error on failure, leaving
/// the file as it was.
void writeConfigFile(const std::string& path, std::string_view bytes);

} // namespace tolvan
