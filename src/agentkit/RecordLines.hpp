#pragma once
// What every agent record reader shares: file status, splitting JSON-lines bytes into decoded
// lines, the verification window before a read offset, a one-off bounded read of a record,
// timestamps as agents write them, and the cleaning of user text.

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// Which file a path names.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

/// What one status query of a path returned.
struct FileStat {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStat&) const = default;

    /// One status query that follows symbolic links; nothing when it fails (missing file, no
    /// permission).
    static std::optional<FileStat> read(const std::string& path);
};

/// The decoded complete lines of a buffer and the bytes consumed up to its last newline.
struct CompleteLines {
    std::vector<JSON> lines;
    std::uint64_t consumed = 0;
};

/// Splits bytes at newlines and decodes each non-empty segment that ends with a newline as one
/// JSON value; segments that do not decode are skipped. Bytes after the last newline are not
/// looked at.
CompleteLines completeLines(std::string_view bytes);

/// The at most 4096 bytes of `data` (which begins at file position `base`) that end at file
/// position `offset`; empty when `offset` <= `base` or `data` does not reach `offset`.
std::string prefixWindow(std::uint64_t offset, std::string_view data, std::uint64_t base);

/// The decoded lines of a JSON-lines file, whole when it has at most headBytes + tailBytes bytes,
/// otherwise its first headBytes (without their last line) and its last tailBytes (after their
/// first line feed). Never fails: a missing or unreadable file, or one that is not a regular
/// file, gives an empty list.
std::vector<JSON> readJSONLines(const std::string& path, std::int64_t headBytes = 524288,
                                std::int64_t tailBytes = 4194304);

/// An ISO 8601 internet date-time, with or without a fraction of a second; nothing otherwise.
std::optional<Date> parseDate(std::string_view text);
std::optional<Date> parseDate(const std::optional<std::string>& text);

/// A user message as an agent records it, turned back into what the user typed: injected
/// blocks (reminders, command output, environment, an editor's selection or open file) removed,
/// a query wrapper unwrapped, a slash command and its arguments rejoined, and the
/// result trimmed.
std::string cleanUserText(std::string_view text);

} // namespace tolvan
