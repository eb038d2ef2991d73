#pragma once
// The few attention-engine values the configuration and the sound cues need. The attention
// engine sits above this module and takes these definitions as its own.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// The kinds of attention items, in their canonical order.
enum class AttentionKind : std::uint8_t {
    question,
    plan,
    permission,
    blocked,
    asking,
    finished,
    error,
};

/// The attention queue's options as the configuration gives them.
struct QueueOptions {
    std::string order; ///< "recent" or "oldest"; empty when the setting is not a text
    bool includeFinished = false;
    double finishedAfterSeconds = 0;
    std::vector<std::string> questionMarkers;
    std::set<std::string> mutedPanes;
    std::set<std::string> mutedAgentNames;
    bool askingFromRecords = false;
    bool checkIdleScreens = false;
    bool operator==(const QueueOptions&) const = default;
};

/// The 64-bit FNV-1a hash of the text's UTF-8 bytes in lower-case hexadecimal without leading
/// zeros; the empty text gives the offset basis. Never fails.
std::string fingerprintHash(std::string_view text);

} // namespace tolvan
