/*
 * Turns the queue of waiting items into one count and one urgency level for the bell. Each kind of
 * attention maps to a level, the highest level found wins, and that level then picks the name of a
 * theme colour.
 */
#include "app/canvas/AttentionBell.hpp"

#include "app/fleet/Fleet.hpp"

#include <algorithm>

namespace tolvan {

std::optional<BellLevel> bellLevelFromRaw(int raw) {
    // The range check comes before the cast, so a raw 4 or -1 gives nothing instead of a level
    // without a name.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<BellLevel>(raw);
}

BellLevel bellLevel(AttentionKind kind) {
    switch (kind) {
    case AttentionKind::question:
    case AttentionKind::plan:
    case AttentionKind::asking:
        return BellLevel::question;
    case AttentionKind::permission:
    case AttentionKind::blocked:
    case AttentionKind::error:
        return BellLevel::blocked;
    case AttentionKind::finished:
        break;
    }
    return BellLevel::idle;
}

std::string bellColour(BellLevel level) {
    switch (level) {
    case BellLevel::idle:
        return "done";
    case BellLevel::question:
        return "working";
    case BellLevel::blocked:
        return "blocked";
    case BellLevel::quiet:
        break;
    }
    return "faint";
}

AttentionBell AttentionBell::of(const std::vector<AttentionEntry>& queue, bool includeFinished) {
    AttentionBell bell;
    for (const AttentionEntry& entry : queue) {
        if (entry.item.kind == AttentionKind::finished && !includeFinished)
            continue;
        ++bell.count;
        // The maximum relies on the numeric order of BellLevel: a question (2) and a permission
        // (3) give a count of 2 and the level blocked.
        bell.level = std::max(bell.level, bellLevel(entry.item.kind));
    }
    return bell;
}

AttentionBell AttentionBell::of(const Fleet& fleet) {
    // Only the Boolean true keeps finished turns.
    return of(fleet.queue(), fleet.config()["attention.include_finished"] == JSON(true));
}

} // namespace tolvan
