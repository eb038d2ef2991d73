#pragma once
// The attention bell: how many items of the attention queue wait and how urgent the most urgent
// of them is, drawn as a bell in that level's colour with the count as a badge.

#include "core/config/AttentionKind.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;
struct AttentionEntry;

/// Ordered by urgency.
enum class BellLevel : int { quiet = 0, idle = 1, question = 2, blocked = 3 };

/// The level of a raw value 0 to 3; nothing for any other.
std::optional<BellLevel> bellLevelFromRaw(int raw);
/// Questions, plans and agents asking are questions; permissions, blocked agents and errors
/// block; a finished turn is idle.
BellLevel bellLevel(AttentionKind kind);
/// The theme colour a level is drawn in: "faint", "done", "working" or "blocked".
std::string bellColour(BellLevel level);

struct AttentionBell {
    int count = 0;
    BellLevel level = BellLevel::quiet;
    bool operator==(const AttentionBell&) const = default;

    /// The queue's entries less finished turns (kept when `includeFinished`), and the highest
    /// level among them (quiet when none is left).
    static AttentionBell of(const std::vector<AttentionEntry>& queue, bool includeFinished);
    /// The fleet's queue, finished turns kept when "attention.include_finished" is true.
    static AttentionBell of(const Fleet& fleet);

    /// "bell" without a count, "bell.fill" with one.
    std::string symbol() const { return count > 0 ? "bell.fill" : "bell"; }
    /// The badge's text: the count in decimal, empty without one.
    std::string badge() const { return count > 0 ? std::to_string(count) : std::string(); }
};

} // namespace tolvan
