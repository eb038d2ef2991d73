// Screen events merged into a record's conversation where they were first seen.

#include "core/plugins/AgentTranscriptTimeline.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

RecordEvent run(std::string title) {
    return RecordEvent(RecordEvent::Kind::scheduledRun, std::move(title));
}

/// A source of `count` user entries starting at `base`.
struct FakeRecord {
    // Index of the first entry still held. Raising it imitates a record whose oldest entries have
    // been dropped.
    std::int64_t base = 0;
    int count = 0;
    // Names one run of the record; a changed value means a restart, and none means the record
    // gives no name.
    std::optional<std::string> generation = "g#0";
    AgentRecordReading operator()() const {
        AgentRecordReading reading;
        // The text carries the absolute index, so base 11 with count 3 gives e11 to e13 and a
        // shifted window shows in the texts.
        for (int i = 0; i < count; ++i)
            reading.transcript.entries.push_back(
                TranscriptEntry(EntryRole::user, "e" + std::to_string(base + i)));
        reading.generation = generation;
        reading.entryBase = base;
        return reading;
    }
};

std::vector<std::string> timelineTexts(const AgentRecordReading& reading) {
    std::vector<std::string> out;
    for (const auto& e : reading.transcript.entries)
        out.push_back(e.text);
    return out;
}

} // namespace

TEST(AgentTranscriptTimeline, RepeatedAndContinuedWindows) {
    FakeRecord record{0, 2};
    AgentTranscriptTimeline timeline(100, 1 << 20);
    EXPECT_FALSE(timeline.observe({}, record));
    EXPECT_TRUE(timeline.observe({run("a"), run("b")}, record));
    EXPECT_FALSE(timeline.observe({run("a"), run("b")}, record));
    // The window overlaps what is known by "b", so "c" alone is added. Without matching the
    // overlap, "b" would appear twice, as events are seen again for as long as they stay on
    // screen.
    EXPECT_TRUE(timeline.observe({run("b"), run("c")}, record));
    EXPECT_EQ(timelineTexts(timeline.read(record)),
              (std::vector<std::string>{"e0", "e1", "Scheduled run: a", "Scheduled run: b",
                                        "Scheduled run: c"}));
}

TEST(AgentTranscriptTimeline, EventsStandWhereTheyWereSeenUntilPruned) {
    FakeRecord record{0, 10};
    AgentTranscriptTimeline timeline(100, 1 << 20);
    RecordEvent goal(RecordEvent::Kind::goal, "ship", std::nullopt, std::nullopt, "met");
    // The record holds ten entries at this moment, which fixes the event at position 10, ahead of
    // e10 that arrives later.
    timeline.observe({goal}, record);
    record.count = 12;
    auto reading = timeline.read(record);
    ASSERT_EQ(reading.transcript.entries.size(), 13u);
    EXPECT_EQ(reading.transcript.entries[10].text, "Goal met: ship");
    EXPECT_EQ(reading.transcript.entries[11].text, "e10");

    // The base passes the event's position, so the event goes with the entries around it. It still
    // counts in entryBase: e11 stood at index 12 before, behind ten entries, the goal and e10, and
    // stands at 12 now.
    record.base = 11;
    record.count = 3;
    reading = timeline.read(record);
    EXPECT_EQ(timelineTexts(reading), (std::vector<std::string>{"e11", "e12", "e13"}));
    EXPECT_EQ(reading.entryBase, 12); // 11 from the record, 1 pruned event
}

TEST(AgentTranscriptTimeline, EventLimitStartsNewEpochs) {
    FakeRecord record{0, 1};
    // The third argument limits the events kept to two. Five runs push out three, while e0 in
    // front of them stays. Earlier positions no longer hold then, so the generation gains
    // "#screen:3" and entryBase moves to 3.
    AgentTranscriptTimeline timeline(100, 1 << 20, 2);
    for (const char* name : {"1", "2", "3", "4", "5"})
        timeline.observe({run(name)}, record);
    auto reading = timeline.read(record);
    EXPECT_EQ(reading.generation, "g#0#screen:3");
    EXPECT_EQ(reading.entryBase, 3);
    EXPECT_EQ(timelineTexts(reading),
              (std::vector<std::string>{"e0", "Scheduled run: 4", "Scheduled run: 5"}));

    // A record without a generation still needs a name once events are dropped, or readers could
    // not notice the change. One is made up, which is why the result must be longer than the
    // suffix.
    FakeRecord bare{0, 1, std::nullopt};
    AgentTranscriptTimeline unnamed(100, 1 << 20, 1);
    unnamed.observe({run("x")}, bare);
    unnamed.observe({run("y")}, bare);
    auto g = unnamed.read(bare).generation;
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->ends_with("#screen:1"));
    EXPECT_GT(g->size(), std::string("#screen:1").size());
}

TEST(AgentTranscriptTimeline, NewGenerationDropsEvents) {
    FakeRecord record{0, 1};
    AgentTranscriptTimeline timeline(100, 1 << 20, 1);
    timeline.observe({run("x")}, record);
    timeline.observe({run("y")}, record);
    // A new generation clears the events together with the "#screen" suffix that dropping "x" had
    // brought. The memory of the last window goes too, so "y" counts as new below.
    record.generation = "g#1";
    auto reading = timeline.read(record);
    EXPECT_EQ(reading.generation, "g#1");
    EXPECT_EQ(timelineTexts(reading), (std::vector<std::string>{"e0"}));
    // The same window seen again after the restart counts as new.
    EXPECT_TRUE(timeline.observe({run("y")}, record));
}

TEST(AgentTranscriptTimeline, TrimsAndCachesProjections) {
    FakeRecord record{0, 3};
    // The limit of two covers entries and events together: of e0, e1, e2 and the run, the last two
    // remain. Both dropped entries came from the user, so entryBase and usersBeforeBase are both
    // 2.
    AgentTranscriptTimeline timeline(2, 1 << 20);
    timeline.observe({run("x")}, record);
    auto reading = timeline.read(record);
    EXPECT_EQ(timelineTexts(reading), (std::vector<std::string>{"e2", "Scheduled run: x"}));
    EXPECT_EQ(reading.entryBase, 2);
    EXPECT_EQ(reading.usersBeforeBase, 2);
    EXPECT_EQ(timeline.read(record), reading);
    // The second read found record and events unchanged and reused the result. A fourth entry in
    // the record makes it stale and brings the count to 2.
    EXPECT_EQ(timeline.projectionCount(), 1);
    record.count = 4;
    timeline.read(record);
    EXPECT_EQ(timeline.projectionCount(), 2);
}
