// A pane's conversation log: merging full and appended transcripts (taken, appended or reset),
// rows of a still-growing tool run in each tool mode, time markers, trimming at row boundaries
// with absolute numbers kept, mode changes, and the row fingerprints heights are found by.

#include "app/fleet/conversations/ConversationLog.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

using namespace tolvan;

namespace {

using Mode = ConversationLog::ToolMode;

// Leaves the third argument empty; toolCall fills it with "Read". Without `at` the entry is
// undated and gets no time marker, which keeps row counts simple in tests that are not about time.
TranscriptEntry said(EntryRole role, std::string text, std::optional<Date> at = std::nullopt) {
    return TranscriptEntry(role, std::move(text), std::nullopt, at);
}
TranscriptEntry userSaid(std::string text) {
    return said(EntryRole::user, std::move(text));
}
TranscriptEntry replied(std::string text) {
    return said(EntryRole::assistant, std::move(text));
}
TranscriptEntry toolCall(std::string text) {
    return TranscriptEntry(EntryRole::tool, std::move(text), "Read");
}

// With no `start`, the log has to place the entries by comparing them with those it holds; with
// one, the absolute number is given. The default generation lets successive transcripts count as
// the same conversation.
Transcript transcriptOf(std::vector<TranscriptEntry> entries,
                        std::optional<std::string> generation = "g1",
                        std::optional<std::int64_t> start = std::nullopt) {
    Transcript transcript;
    transcript.entries = EntryList(entries);
    transcript.generation = std::move(generation);
    transcript.entryStart = start;
    return transcript;
}

// Covers from up to but not including to. Role and text depend only on the absolute number, so
// numbered(12, 18) begins with exactly the entries 12 to 14 that end numbered(10, 15); overlaps in
// the merge cases rely on this.
std::vector<TranscriptEntry> numbered(int from, int to) {
    std::vector<TranscriptEntry> out;
    for (int i = from; i < to; ++i)
        out.push_back(i % 2 == 0 ? userSaid("ask " + std::to_string(i))
                                 : replied("answer " + std::to_string(i)));
    return out;
}

template <typename Row> std::size_t countRows(const ConversationLog& log) {
    return static_cast<std::size_t>(std::count_if(
        log.rows.begin(), log.rows.end(), [](auto& r) { return std::holds_alternative<Row>(r); }));
}

// Checks the rule that one index addresses the same row in every list. Row starts are absolute
// entry numbers, so each must lie from base up to, but not including, base plus the number of held
// entries; subtracting base gives the index into `entries`.
void expectParallelLists(const ConversationLog& log) {
    EXPECT_EQ(log.rowStarts.size(), log.rows.size());
    EXPECT_EQ(log.weights.size(), log.rows.size());
    EXPECT_EQ(log.fingerprints.size(), log.rows.size());
    EXPECT_EQ(log.preparedCodeHighlights.size(), log.rows.size());
    for (std::int64_t start : log.rowStarts) {
        EXPECT_GE(start, log.base);
        EXPECT_LT(start, log.base + static_cast<std::int64_t>(log.entries.size()));
    }
}

/// A local time `day` days after 2006-01-01; local so that "the same day" holds in every time
/// zone the tests run in.
Date localAt(int day, int hour, int minute) {
    std::tm parts{};
    // tm_year counts from 1900 and tm_mon from 0, so 106 and 0 mean January 2006. The -1 for
    // tm_isdst below leaves it to mktime to work out whether daylight saving applies.
    parts.tm_year = 106;
    parts.tm_mon = 0;
    parts.tm_mday = 1 + day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

} // namespace

// Each case merges one transcript into a fresh log and checks the change report, the epoch, the
// row numbering and the window. A reset replaces the held entries; an append keeps them and only
// adds what is new.
TEST(ConversationLog, MergingTakesAppendsOrResets) {
    struct Case {
        const char* name;
        Transcript incoming;
        bool changed;
        bool reset;
        // Where the incoming window starts, which can differ from the number of the first held
        // entry: repeating 12 to 14 and adding 15 to 17 moves it to 12 while all 8 entries from 10
        // on stay held.
        std::int64_t windowStart;
        std::size_t entries;
    };
    // The log holds entries 10..14 of generation g1 (its window starts at 10).
    std::vector<TranscriptEntry> rewritten = numbered(10, 15);
    // Changes entry 11 and keeps the length, so only a comparison of contents can notice it.
    rewritten[1] = replied("other");
    // The held range ends at 15, so a tail starting at 15 appends, while one starting at 16 leaves
    // entry 15 unknown and forces a reset. A window from 8 to 15 adds only entry 15 to the five
    // held (6 in all); the older 8 and 9 are not taken in. An empty tail moves the window start to
    // 15 yet is reported as no change. Unplaceable entries start again at 0.
    std::vector<Case> cases = {
        {"the same transcript", transcriptOf(numbered(10, 15), "g1", 10), false, false, 10, 5},
        {"repeats from two on, plus three", transcriptOf(numbered(12, 18), "g1", std::nullopt),
         true, false, 12, 8},
        {"an appended tail", transcriptOf(numbered(15, 17), "g1", 15), true, false, 15, 7},
        {"an empty tail without a start", transcriptOf({}, "g1", std::nullopt), false, false, 15,
         5},
        {"a gap of one entry", transcriptOf(numbered(16, 17), "g1", 16), true, true, 16, 1},
        {"another generation", transcriptOf(numbered(10, 15), "g2", 10), true, true, 10, 5},
        {"no generation", transcriptOf(numbered(10, 15), std::nullopt, 10), true, true, 10, 5},
        {"shrank", transcriptOf(numbered(10, 13), "g1", 10), true, true, 10, 3},
        {"rewritten entry", transcriptOf(rewritten, "g1", 10), true, true, 10, 5},
        {"starts before the held entries", transcriptOf(numbered(8, 16), "g1", 8), true, false, 8,
         6},
        {"found nowhere", transcriptOf({userSaid("unknown")}, "g1", std::nullopt), true, true, 0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationLog log(transcriptOf(numbered(10, 15), "g1", 10), 4, Mode::grouped, 400);
        log.rowBase = 3; // as if rows had been trimmed: a reset brings it back to 0
        // Asked before the merge, since merging would make the answer true. The two calls must
        // agree: a transcript counts as held exactly when merge() reports no change.
        EXPECT_EQ(log.alreadyHolds(c.incoming), !c.changed);
        EXPECT_EQ(log.merge(c.incoming), c.changed);
        // The log was made with epoch 4, so a reset shows as 5 and an append leaves it at 4.
        EXPECT_EQ(log.epoch, c.reset ? 5 : 4);
        EXPECT_EQ(log.rowBase, c.reset ? 0 : 3);
        EXPECT_EQ(log.windowStart, c.windowStart);
        EXPECT_EQ(log.entries.size(), c.entries);
        // Holds only because these entries are undated user and assistant messages with text, each
        // of which makes one row; tool runs or dates would break the equality.
        EXPECT_EQ(log.rows.size(), log.entries.size());
        expectParallelLists(log);
        EXPECT_TRUE(log.alreadyHolds(c.incoming) || c.incoming.entries.empty());
    }
}

// A tail continues the log only if its generation is known and equal and its start is given and
// equals the end of the held entries, here 3.
TEST(ConversationLog, OnlyATailStartingAtTheEndContinues) {
    ConversationLog log(transcriptOf(numbered(0, 3), "g1", 0), 0, Mode::grouped, 400);
    EXPECT_TRUE(log.continues(transcriptOf(numbered(3, 4), "g1", 3)));
    EXPECT_FALSE(log.continues(transcriptOf(numbered(4, 5), "g1", 4)));
    EXPECT_FALSE(log.continues(transcriptOf(numbered(3, 4), "g2", 3)));
    EXPECT_FALSE(log.continues(transcriptOf(numbered(3, 4), "g1", std::nullopt)));
    ConversationLog anonymous(transcriptOf(numbered(0, 3), std::nullopt, 0), 0, Mode::grouped, 400);
    // The start fits, but two missing generations do not count as the same one.
    EXPECT_FALSE(anonymous.continues(transcriptOf(numbered(3, 4), std::nullopt, 3)));
}

// Covers a change that touches no entry: a live reply must be noticed and stored without a reset,
// so the epoch stays 0.
TEST(ConversationLog, ChangedSummaryAloneIsAChange) {
    ConversationLog log(transcriptOf(numbered(0, 2)), 0, Mode::grouped, 400);
    Transcript later = transcriptOf(numbered(0, 2));
    later.liveReply = "typing";
    EXPECT_FALSE(log.alreadyHolds(later));
    EXPECT_TRUE(log.merge(later));
    EXPECT_EQ(log.summary.liveReply, "typing");
    // The stored summary is stripped of the generation and the entries; just the remaining fields,
    // such as the live reply, are read from it.
    EXPECT_FALSE(log.summary.generation.has_value());
    EXPECT_TRUE(log.summary.entries.empty());
    EXPECT_EQ(log.epoch, 0);
}

// Feeds a tool run one call at a time and compares the result with a log built in one go. In
// grouped mode the last row has to be replaced as the run grows; adding a row for each merge would
// show the run several times.
TEST(ConversationLog, GrowingToolRunIsRebuiltNeverDuplicated) {
    struct Case {
        Mode mode;
        // Absolute entry numbers where tool rows begin. Entry 0 is the user's message, so the run
        // covers 1 to 5: one row starting at 1 when grouped, five rows when one-line, none when
        // hidden.
        std::vector<std::int64_t> toolStarts;
    };
    for (const Case& c : std::vector<Case>{
             {Mode::grouped, {1}}, {Mode::oneLine, {1, 2, 3, 4, 5}}, {Mode::hidden, {}}}) {
        SCOPED_TRACE(std::string(ConversationLog::toolModeText(c.mode)));
        std::vector<TranscriptEntry> entries = {userSaid("go")};
        ConversationLog log(transcriptOf(entries, "g1", 0), 0, c.mode, 400);
        for (int i = 0; i < 5; ++i) {
            entries.push_back(toolCall("Read file" + std::to_string(i)));
            // Sends just the new call as a tail. Its start is i + 1 because entry 0 is already
            // held: the first call, i = 0, is entry 1.
            log.merge(transcriptOf({entries.back()}, "g1", static_cast<std::int64_t>(i) + 1));
            // Checked after every merge, so a duplicate that a later merge would remove is still
            // caught.
            if (c.mode == Mode::grouped)
                ASSERT_EQ(countRows<ConversationRows::Tool>(log), 1u);
        }
        std::vector<std::int64_t> toolStarts;
        for (std::size_t r = 0; r < log.rows.size(); ++r)
            if (std::holds_alternative<ConversationRows::Tool>(log.rows[r]))
                toolStarts.push_back(log.rowStarts[r]);
        EXPECT_EQ(toolStarts, c.toolStarts);
        expectParallelLists(log);
        // Built in one go, the rows are the same.
        ConversationLog whole(transcriptOf(entries, "g1", 0), 0, c.mode, 400);
        EXPECT_EQ(whole.rows, log.rows);
        // Heights are found by fingerprint, so a run that grew step by step must end with the same
        // values as one taken whole.
        EXPECT_EQ(whole.fingerprints, log.fingerprints);
    }
}

// The first dated message gets a marker; the next gets one when at least 30 minutes have passed or
// the local day has changed.
TEST(ConversationLog, TimeMarkersBeforeDatedRows) {
    struct Case {
        const char* name;
        Date first;
        Date second;
        std::size_t markers;
    };
    // 12:00 to 12:29 keeps a single marker and 12:30 adds a second. 23:57 to 00:02 is only 5
    // minutes but crosses midnight, so it has two. A step back within the same day adds none. The
    // last pair is 299 years apart, while a signed 64-bit count of nanoseconds reaches about 292.
    std::vector<Case> cases = {
        {"29 minutes apart", localAt(0, 12, 0), localAt(0, 12, 29), 1},
        {"30 minutes apart", localAt(0, 12, 0), localAt(0, 12, 30), 2},
        {"5 minutes across midnight", localAt(0, 23, 57), localAt(1, 0, 2), 2},
        {"earlier than the one before", localAt(0, 12, 0), localAt(0, 11, 0), 1},
        // Further apart than one count of nanoseconds reaches.
        {"centuries apart", Date(std::chrono::sys_days(std::chrono::year(1726) / 1 / 1)),
         Date(std::chrono::sys_days(std::chrono::year(2025) / 3 / 1)), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationLog log(transcriptOf({said(EntryRole::user, "a", c.first),
                                          said(EntryRole::assistant, "b", c.second)}),
                            0, Mode::grouped, 400);
        EXPECT_EQ(countRows<ConversationRows::Time>(log), c.markers);
        ASSERT_TRUE(std::holds_alternative<ConversationRows::Time>(log.rows.front()));
        // Follows the last entry even when its date is earlier than the one before, so it is not a
        // maximum.
        EXPECT_EQ(log.lastSent, c.second);
    }
}

TEST(ConversationLog, RowsMadeFromEachKindOfEntry) {
    MessageAttachment picture;
    picture.kind = MessageAttachment::Kind::image;
    picture.label = "shot.png";
    // Dated, so that its case also shows that a message consisting only of attachments still gets
    // a time marker.
    TranscriptEntry withAttachment(EntryRole::user, "", std::nullopt, localAt(0, 9, 0));
    withAttachment.attachments = std::vector<MessageAttachment>{picture};
    TranscriptEntry emptyAttachments(EntryRole::user, "look");
    emptyAttachments.attachments = std::vector<MessageAttachment>{};
    RecordEvent command{RecordEvent::Kind::command, "/compact"};
    TranscriptEntry userEvent(EntryRole::user, "/compact now");
    // The entry's text differs from the event's "/compact", which lets the check at the end of the
    // test tell which of the two the row shows.
    userEvent.event = command;

    struct Case {
        const char* name;
        TranscriptEntry entry;
        std::vector<std::size_t> kinds; // variant indices of the rows
    };
    // Positions of the alternatives in the ConversationRow variant; reordering the variant
    // requires changing these numbers too.
    const std::size_t user = 0, assistant = 1, system = 3, event = 6, attachments = 7, time = 8;
    // An attachments list gives a row when it is present, even if empty. Empty assistant text
    // still makes a row while empty user text makes none. Task and peer entries lacking their
    // details, and events without an event, fall back to system rows, and system rows get no time
    // marker even when dated. An attached event takes precedence over the user role.
    std::vector<Case> cases = {
        {"empty user text with attachments", withAttachment, {time, attachments}},
        {"present but empty attachments", emptyAttachments, {user, attachments}},
        {"empty assistant text", replied(""), {assistant}},
        {"empty user text", userSaid(""), {}},
        {"task without notice", said(EntryRole::task, "bg", localAt(0, 9, 0)), {system}},
        {"peer without message", said(EntryRole::peer, "hi", localAt(0, 9, 0)), {system}},
        {"event without event", said(EntryRole::event, "ev"), {system}},
        {"user entry carrying an event", userEvent, {event}},
        {"system note", said(EntryRole::system, "note", localAt(0, 9, 0)), {system}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationLog log(transcriptOf({c.entry}), 0, Mode::grouped, 400);
        std::vector<std::size_t> kinds;
        for (const ConversationRow& row : log.rows)
            kinds.push_back(row.index());
        EXPECT_EQ(kinds, c.kinds);
    }
    ConversationLog carried(transcriptOf({userEvent}), 0, Mode::grouped, 400);
    // The row shows the entry's full text, not the shorter text of the event.
    EXPECT_EQ(std::get<ConversationRows::Event>(carried.rows[0]).text, "/compact now");
    // The last term equals the 12 characters of "/compact now".
    EXPECT_EQ(carried.weights[0], 300 + 0 + 12);
}

// Capacity is counted in entries, but a cut may fall only between rows, so a log can end up
// holding more or fewer entries than its capacity. What is cut away stays in the counters, which
// keeps absolute numbers valid.
TEST(ConversationLog, TrimmingCutsWholeRowsAndKeepsNumbers) {
    struct Case {
        const char* name;
        Mode mode;
        std::int64_t capacity;
        std::vector<TranscriptEntry> entries;
        // Relative to the first entry, which the test numbers 10; the check adds that 10 back.
        std::int64_t base;
        std::int64_t usersBefore;
        // Rows cut away, which differs from the entries cut when a grouped run folds several
        // entries into one row.
        std::int64_t rowBase;
    };
    std::vector<TranscriptEntry> toolTail = {userSaid("u"),  replied("a"),   toolCall("t1"),
                                             toolCall("t2"), toolCall("t3"), toolCall("t4")};
    std::vector<TranscriptEntry> settled = toolTail;
    settled.push_back(replied("done"));
    // Seven settled entries with capacity 3 put the cut at 7 - 3 = 4. One-line rows can be cut
    // there; grouped, entry 4 lies inside the run 2 to 5, so the cut moves on to 6, removing the
    // rows u, a and the run: rowBase 3. While the run is still the tail, nothing is cut in either
    // mode. A capacity of -5 acts as 1, leaving the last of three entries.
    std::vector<Case> cases = {
        {"two of four", Mode::grouped, 2, numbered(0, 4), 2, 1, 2},
        {"two users of six", Mode::grouped, 2, numbered(0, 6), 4, 2, 4},
        {"one-line run still growing", Mode::oneLine, 3, toolTail, 0, 0, 0},
        {"grouped run still growing", Mode::grouped, 3, toolTail, 0, 0, 0},
        {"one-line run settled", Mode::oneLine, 3, settled, 4, 1, 4},
        {"grouped run settled", Mode::grouped, 3, settled, 6, 1, 3},
        {"capacity below one", Mode::grouped, -5, numbered(0, 3), 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationLog log(transcriptOf(c.entries, "g1", 10), 0, c.mode, c.capacity);
        EXPECT_GE(log.capacity, 1);
        EXPECT_EQ(log.base, 10 + c.base);
        EXPECT_EQ(log.usersBefore, c.usersBefore);
        EXPECT_EQ(log.rowBase, c.rowBase);
        // Trimming removes entries from the front only, so the absolute end stays where it was.
        EXPECT_EQ(log.base + static_cast<std::int64_t>(log.entries.size()),
                  10 + static_cast<std::int64_t>(c.entries.size()));
        // Compared with the whole input, because the count must include users already cut: of
        // numbered(0, 4) one user is cut and one held, and the result is 2.
        EXPECT_EQ(log.userCount(), static_cast<std::int64_t>(std::count_if(
                                       c.entries.begin(), c.entries.end(),
                                       [](const auto& e) { return e.role == EntryRole::user; })));
        expectParallelLists(log);
    }
}

TEST(ConversationLog, TrimmingKeepsAMessageWithItsTimeMarker) {
    ConversationLog log(transcriptOf({said(EntryRole::user, "a", localAt(0, 9, 0)),
                                      said(EntryRole::assistant, "b", localAt(0, 10, 0)),
                                      said(EntryRole::user, "c", localAt(0, 11, 0))}),
                        0, Mode::grouped, 1);
    // Rows: time a, a, time b, b, time c, c: the cut falls before c's marker.
    EXPECT_EQ(log.base, 2);
    // base counts entries and rowBase counts rows: two messages are gone, but with their two
    // markers that makes four rows.
    EXPECT_EQ(log.rowBase, 4);
    ASSERT_EQ(log.rows.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ConversationRows::Time>(log.rows[0]));
}

TEST(ConversationLog, ModeChangeRebuildsUnderANewEpoch) {
    std::vector<TranscriptEntry> entries = {userSaid("u"), toolCall("t1"), toolCall("t2"),
                                            replied("a")};
    ConversationLog log(transcriptOf(entries), 2, Mode::grouped, 400);
    // Set by hand to a value other than zero so the checks below can show whether it is kept,
    // reset or added to.
    log.rowBase = 7;
    // Same mode and a smaller capacity that still fits all four entries: neither the epoch nor the
    // rows change. The three rows are the user's message, the folded run and the reply.
    log.configure(Mode::grouped, 300);
    EXPECT_EQ(log.epoch, 2);
    EXPECT_EQ(log.capacity, 300);
    EXPECT_EQ(log.rows.size(), 3u);
    log.configure(Mode::oneLine, 400);
    EXPECT_EQ(log.epoch, 3);
    // Unlike a reset by merge(), which brings rowBase back to 0, a mode change keeps it while
    // still starting a new epoch.
    EXPECT_EQ(log.rowBase, 7);
    EXPECT_EQ(countRows<ConversationRows::Tool>(log), 2u);
    // A capacity below 1 keeps one entry: the cut falls before the last row.
    log.configure(Mode::oneLine, 0);
    EXPECT_EQ(log.epoch, 3);
    EXPECT_EQ(log.capacity, 1);
    EXPECT_EQ(log.base, 3);
    // The one-line log has four rows for its four entries; cutting three raises rowBase from 7 to
    // 10. Trimming alone leaves the epoch at 3.
    EXPECT_EQ(log.rowBase, 10);
    expectParallelLists(log);
}

// toolMode() reports an unknown name as no value, while toolModeSetting() turns unknown names and
// values that are not strings into grouped, so a bad setting still yields a usable mode.
TEST(ConversationLog, ToolModeFromSetting) {
    EXPECT_EQ(ConversationLog::toolModeSetting(JSON("one-line")), Mode::oneLine);
    EXPECT_EQ(ConversationLog::toolModeSetting(JSON("hidden")), Mode::hidden);
    EXPECT_EQ(ConversationLog::toolModeSetting(JSON("folded")), Mode::grouped);
    EXPECT_EQ(ConversationLog::toolModeSetting(JSON(true)), Mode::grouped);
    EXPECT_EQ(ConversationLog::toolMode("folded"), std::nullopt);
    EXPECT_EQ(ConversationLog::toolMode("one-line"), Mode::oneLine);
}

TEST(ConversationLog, FingerprintsOfKnownRows) {
    // Worked out by hand: FNV-1a over each field's bytes followed by 0xFF.
    Date tenSeconds =
        Date(std::chrono::sys_days(std::chrono::year(2001) / 1 / 1)) + std::chrono::seconds(10);
    // Fixed values pin the exact byte sequence that is hashed. Any change to the field order, the
    // separator or the way a date is written makes these fail, even if equal rows still hash
    // alike.
    EXPECT_EQ(ConversationLog::fingerprint(ConversationRows::System{"hi"}), 331799747139954003ull);
    EXPECT_EQ(ConversationLog::fingerprint(ConversationRows::User{"hi", tenSeconds}),
              10770083057539525659ull);
    EXPECT_EQ(ConversationLog::fingerprint(ConversationRows::User{"hi", std::nullopt}),
              9990495299321375234ull);
    // Same text and no date in both rows, so the difference must come from the kind of row, which
    // is part of the hash.
    EXPECT_NE(ConversationLog::fingerprint(ConversationRows::User{"hi", std::nullopt}),
              ConversationLog::fingerprint(ConversationRows::Assistant{"hi", std::nullopt}));
}

TEST(ConversationLog, ACopyTakesTranscriptsWithoutTouchingTheLogItCameFrom) {
    // Copies share their rows: whatever a copy takes next (more entries, a tool run growing, a
    // trim, another generation, another mode) must leave the original as a log made on its own
    // from the same transcript, row for row.
    const std::vector<TranscriptEntry> start = {userSaid("ask"), replied("answer"), toolCall("t1"),
                                                toolCall("t2")};
    struct Case {
        const char* name;
        std::function<void(ConversationLog&)> change;
    };
    // The third call extends the run the log already holds and the reply then ends it, so this one
    // transcript covers both changing the last row and adding new ones.
    std::vector<TranscriptEntry> longer = start;
    longer.push_back(toolCall("t3"));
    longer.push_back(replied("done"));
    const std::vector<Case> cases = {
        {"more entries", [&](ConversationLog& log) { log.merge(transcriptOf(longer)); }},
        {"the tool run growing",
         [&](ConversationLog& log) {
             auto grown = start;
             grown.push_back(toolCall("t3"));
             log.merge(transcriptOf(grown));
         }},
        {"a trim",
         [&](ConversationLog& log) {
             // The capacity drops to 2 first, so that the merge, which brings the total to six
             // entries, has to trim rows that the original shares.
             log.configure(Mode::grouped, 2);
             log.merge(transcriptOf(longer));
         }},
        {"another generation",
         [&](ConversationLog& log) { log.merge(transcriptOf(numbered(0, 3), "g2")); }},
        {"another mode", [&](ConversationLog& log) { log.configure(Mode::oneLine, 400); }},
        {"a live reply",
         [&](ConversationLog& log) {
             Transcript live = transcriptOf(start);
             live.liveReply = "streaming";
             log.merge(live);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationLog original(transcriptOf(start), 0, Mode::grouped, 400);
        // Built separately from an equal transcript. Comparing the original only with its copy
        // could not reveal a write into shared rows, since both would show it.
        const ConversationLog alone(transcriptOf(start), 0, Mode::grouped, 400);
        ConversationLog copy = original;
        c.change(copy);
        // Makes sure the change had an effect; with a copy left as it was, the checks on the
        // original would prove nothing.
        EXPECT_NE(copy, original);
        EXPECT_EQ(original, alone);
        // Asserted before the loop, which indexes both lists with the same i.
        ASSERT_EQ(original.rows.size(), alone.rows.size());
        for (std::size_t i = 0; i < alone.rows.size(); ++i)
            EXPECT_EQ(original.rows[i], alone.rows[i]) << i;
    }
}

TEST(ConversationLog, AMessageRowHoldsItsEntrysOwnTextNotACopy) {
    // A reply of tens of MiB was held once by its entry and once more by its row, which the view
    // reads; the row now points at the entry's own bytes, however the log took the entry in.
    const std::string body(64 * 1024, 'x');
    const Transcript first = transcriptOf(
        {userSaid("ask " + body), replied("answer " + body), said(EntryRole::system, "note")});
    // Gives the address of the text inside the row itself, not of a copy, so the data pointers can
    // be compared later. Rows of other kinds give null and are skipped.
    const auto textOf = [](const ConversationRow& row) -> const SharedString* {
        if (const auto* user = std::get_if<ConversationRows::User>(&row))
            return &user->text;
        if (const auto* assistant = std::get_if<ConversationRows::Assistant>(&row))
            return &assistant->text;
        if (const auto* system = std::get_if<ConversationRows::System>(&row))
            return &system->text;
        return nullptr;
    };
    struct Case {
        const char* name;
        std::function<ConversationLog()> made;
    };
    Transcript grown = first;
    // Appending to a copy of the transcript leaves `first` as it was for the other cases.
    grown.entries.push_back(replied("more " + body));
    Transcript rewritten = first;
    rewritten.entries = EntryList(std::vector<TranscriptEntry>{
        first.entries[0], replied("answer, written again " + body), first.entries[2]});
    // The capacity of 1 << 30 is far above the number of entries, so nothing is trimmed and each
    // message row still has its entry to compare with.
    const std::vector<Case> cases = {
        {"made from a transcript",
         [&] { return ConversationLog(first, 0, Mode::grouped, 1 << 30); }},
        {"an appended entry merged",
         [&] {
             ConversationLog log(first, 0, Mode::grouped, 1 << 30);
             log.merge(grown);
             return log;
         }},
        {"an entry written again merged",
         [&] {
             ConversationLog log(first, 0, Mode::grouped, 1 << 30);
             log.merge(rewritten);
             return log;
         }},
        {"a copy of the log", [&] {
             // The source log is local to the lambda and gone when the copy is examined.
             const ConversationLog log(first, 0, Mode::grouped, 1 << 30);
             return ConversationLog(log);
         }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversationLog log = c.made();
        std::size_t messages = 0;
        for (std::size_t i = 0; i < log.rows.size(); ++i) {
            const SharedString* text = textOf(log.rows[i]);
            if (text == nullptr)
                continue;
            // Row starts are absolute, so base is subtracted to reach the held entry.
            const TranscriptEntry& entry =
                log.entries[static_cast<std::size_t>(log.rowStarts[i] - log.base)];
            EXPECT_EQ(text->view(), entry.text.view()) << i;
            // Equal contents would also hold for a duplicate; only the same data address shows
            // that the row and its entry share the bytes.
            EXPECT_EQ(static_cast<const void*>(text->data()),
                      static_cast<const void*>(entry.text.data()))
                << "row " << i << " holds a copy of its entry's text";
            ++messages;
        }
        // Guards against a loop that skipped every row and so compared nothing; each case has at
        // least a user, an assistant and a system message.
        EXPECT_GE(messages, 3u);
    }
}
