// The attention bell's count and level from a queue: finished turns only with the setting, the
// most urgent kind's level, and the symbol and badge a count gives.

#include "app/canvas/AttentionBell.hpp"
#include "app/fleet/FleetTypes.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace attentionbell {

// Builds one entry per kind, in the order given, so a case can place the most urgent kind
// anywhere; no kinds give an empty queue.
std::vector<AttentionEntry> queueOf(const std::vector<AttentionKind>& kinds) {
    std::vector<AttentionEntry> queue;
    int pane = 0;
    for (AttentionKind kind : kinds) {
        AttentionEntry entry;
        entry.machine = "A";
        entry.item.kind = kind;
        // Numbered p0, p1 and so on, so two entries of the same kind still stand for two different
        // panes on machine "A".
        entry.item.card.paneID = "p" + std::to_string(pane++);
        queue.push_back(entry);
    }
    return queue;
}

} // namespace attentionbell

TEST(AttentionBells, CountAndLevelOfAQueue) {
    using K = AttentionKind;
    struct Case {
        std::vector<AttentionKind> kinds;
        bool includeFinished;
        AttentionBell bell;
    };
    // With the setting off a finished turn adds nothing: asking plus finished counts 1. With it
    // on, question, permission and finished count 3, and the level is blocked although the
    // permission stands in the middle.
    const Case cases[] = {
        {{}, false, {0, BellLevel::quiet}},
        {{K::finished, K::finished}, false, {0, BellLevel::quiet}},
        {{K::finished, K::finished}, true, {2, BellLevel::idle}},
        {{K::finished, K::question}, true, {2, BellLevel::question}},
        {{K::plan}, false, {1, BellLevel::question}},
        {{K::asking, K::finished}, false, {1, BellLevel::question}},
        {{K::question, K::permission, K::finished}, true, {3, BellLevel::blocked}},
        {{K::blocked}, false, {1, BellLevel::blocked}},
        {{K::error, K::question}, false, {2, BellLevel::blocked}},
    };
    for (const Case& c : cases) {
        AttentionBell bell = AttentionBell::of(attentionbell::queueOf(c.kinds), c.includeFinished);
        // The message gives the queue's length and the setting, which several rows share: "2 0"
        // fits three of them.
        EXPECT_EQ(bell.count, c.bell.count) << c.kinds.size() << " " << c.includeFinished;
        EXPECT_EQ(bell.level, c.bell.level) << c.kinds.size() << " " << c.includeFinished;
    }
}

TEST(AttentionBells, FaceOfACountAndTheLevelsRawValuesAndColours) {
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((AttentionBell{0, BellLevel::quiet}.symbol()), "bell");
    EXPECT_EQ((AttentionBell{0, BellLevel::quiet}.badge()), "");
    EXPECT_EQ((AttentionBell{12, BellLevel::blocked}.symbol()), "bell.fill");
    EXPECT_EQ((AttentionBell{12, BellLevel::blocked}.badge()), "12");
    // A row's index is the raw value it is checked against, so the order here matters.
    const std::pair<BellLevel, const char*> colours[] = {{BellLevel::quiet, "faint"},
                                                         {BellLevel::idle, "done"},
                                                         {BellLevel::question, "working"},
                                                         {BellLevel::blocked, "blocked"}};
    for (int raw = 0; raw < 4; ++raw) {
        ASSERT_EQ(bellLevelFromRaw(raw), colours[raw].first);
        EXPECT_EQ(bellColour(colours[raw].first), colours[raw].second);
    }
    // The nearest values outside 0 to 3 give no level.
    EXPECT_EQ(bellLevelFromRaw(-1), std::nullopt);
    EXPECT_EQ(bellLevelFromRaw(4), std::nullopt);
    EXPECT_LT(BellLevel::question, BellLevel::blocked);
}
