#pragma once
// Which local file an attachment or a tool result's part may be read from. A record names
// paths on the agent's machine; they are read only when that machine is this computer, and
// only as what the record says: an absolute path without ".." parts that names a regular file
// (links followed, devices, pipes and folders refused) of a bounded size. Anything else is not
// opened, so a record cannot make the app read a device or a file it did not name.

#include "agentkit/RecordEvent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tolvan::LocalFiles {

/// The largest file read for a preview or a tool result: 64 MiB.
inline constexpr std::uintmax_t kReadLimit = 64ull << 20;

struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
};

/// The canonical path of a file that may be read, or why not.
std::variant<std::string, Refused> check(const std::string& path,
                                         std::uintmax_t limit = kReadLimit);

/// What the conversation's resolver makes of an attachment: the local file, nothing (no file
/// this computer can read: the resolver "finds nothing"), or a failure with its text.
std::variant<std::optional<std::string>, Refused> resolve(const MessageAttachment& attachment,
                                                          bool agentIsLocal);

} // namespace tolvan::LocalFiles
