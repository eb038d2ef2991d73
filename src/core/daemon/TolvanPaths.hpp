#pragma once
// Where the system keeps its files and which daemon build is running. Every path is computed
// afresh from the environment at each call; nothing here creates a file.

#include <optional>
#include <string>

namespace tolvan {

namespace TolvanPaths {
/// TOLVAN_DATA_DIR made absolute (no trailing "/"), else ~/.config/tolvan.
std::string directory();
/// TOLVAND_SOCKET unchanged, else directory() + "/tolvand.sock".
std::string daemonSocket();
/// TOLVAN_APP_SOCKET unchanged, else directory() + "/app.sock".
std::string appSocket();
} // namespace TolvanPaths

/// "<size>-<modification second>" of the item at the path itself (links not followed); nothing
/// when it cannot be read.
std::optional<std::string> binaryIdentity(const std::string& path);

/// The system's version.
inline constexpr const char* tolvanVersion = "0.1.0";

} // namespace tolvan
