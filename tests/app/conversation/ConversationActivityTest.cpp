// What the agent is doing while its turn runs, and the task notice rows' texts.

#include "app/conversation/ConversationActivity.hpp"
#include "agentkit/tools/ToolSummary.hpp"

#include <gtest/gtest.h>

namespace conversationactivitytest {

using namespace tolvan;
using namespace tolvan::ConversationActivity;
using namespace std::chrono_literals;

// A fixed instant that the cases pass as the clock or offset from it, so no expected value depends
// on the time the test runs.
const Date t0 = Date{} + 1'000'000s;

// Builds a transcript that counts as mid-turn at t0: a user message, then one entry of role
// `last`, with its activity time at t0. Cases start from this and spoil one fact each, so a false
// result can be traced to that fact.
Transcript working(EntryRole last = EntryRole::tool) {
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, "go", std::nullopt, t0));
    t.entries.push_back(TranscriptEntry(last, "step"));
    t.lastActivity = t0;
    return t;
}

TEST(ConversationActivity, InTurn) {
    // Puts an event behind the last entry. A memory event changes nothing, so the entry before it
    // still decides: an answer stays an answer, a step stays a step. A scheduled run opens a turn
    // even after an answer.
    const auto withEvent = [](EntryRole last, RecordEvent::Kind kind) {
        auto t = working(last);
        t.entries.push_back(TranscriptEntry::fromEvent(RecordEvent(kind, "note"), t0));
        return t;
    };
    auto finished = working();
    finished.turnFinished = true;
    auto failed = working();
    failed.errorMessage = "boom";
    auto quiet = working();
    quiet.lastActivity.reset();
    struct Case {
        const char* what;
        std::optional<Transcript> transcript;
        Date now;
        bool inTurn;
    };
    // The time limit is half-open: 899 s after the last activity is still in turn, exactly 900 s
    // is not. Activity later than `now`, as with clocks that disagree, counts as recent rather
    // than as an error.
    const Case cases[] = {
        {"no transcript", std::nullopt, t0, false},
        {"no entries", Transcript{}, t0, false},
        {"a step just now", working(), t0, true},
        {"a step 899 s ago", working(), t0 + 899s, true},
        {"a step exactly 900 s ago", working(), t0 + 900s, false},
        {"activity ahead of the clock", working(), t0 - 60s, true},
        {"the agent answered", working(EntryRole::assistant), t0, false},
        {"an event after the answer", withEvent(EntryRole::assistant, RecordEvent::Kind::memory),
         t0, false},
        {"a scheduled run after the answer",
         withEvent(EntryRole::assistant, RecordEvent::Kind::scheduledRun), t0, true},
        {"an event after a step", withEvent(EntryRole::tool, RecordEvent::Kind::memory), t0, true},
        {"the turn finished", finished, t0, false},
        {"an error", failed, t0, false},
        {"no activity time", quiet, t0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inTurn(c.transcript, c.now), c.inTurn) << c.what;
}

TEST(ConversationActivity, LabelByThePanesState) {
    auto transcript = working();
    transcript.runningStep = "Read main.cpp";
    struct Case {
        PaneFacts pane;
        bool shown;
    };
    // The transcript is in turn at t0 in every row, so a missing label comes from the pane's flags
    // alone. The last row, with no flag set, shows the transcript deciding by itself.
    const Case cases[] = {
        {{true, true, false, false, false}, true},  // working
        {{true, true, false, false, true}, false},  // asking the user
        {{true, false, true, false, false}, false}, // an idle claude agent, whatever its transcript
        {{true, false, true, true, false}, true},   // ... unless something waits in its queue
        {{true, false, false, false, false}, true}, // another idle kind still in its turn
        {{false, false, false, false, false}, true}, // no agent record: the transcript decides
    };
    for (const auto& c : cases)
        EXPECT_EQ(label(c.pane, transcript, t0).has_value(), c.shown);
    // Flags left out of the braces take their defaults. The label is the running step put through
    // ToolSummary::ongoing, not the raw step text.
    EXPECT_EQ(label({true, true}, transcript, t0), ToolSummary::ongoing("Read main.cpp"));
    // The running step is still set here, so this shows that a live status wins over it. With no
    // transcript at all, the text falls back to "Thinking…".
    transcript.liveStatus = "Compacting";
    EXPECT_EQ(activity(transcript), "Compacting");
    EXPECT_EQ(activity(std::nullopt), "Thinking\u2026");
    EXPECT_EQ(turnStart(transcript), t0);
}

TEST(ConversationActivity, ElapsedText) {
    // Elapsed time is cut to whole seconds, never rounded up: 59.9 s gives "59s". A start later
    // than now gives "0s". Minutes don't roll over into hours, so 2 h 5 s, or 7205 s, reads "120m
    // 5s".
    const std::pair<std::chrono::milliseconds, const char*> cases[] = {
        {-5s, "0s"},    {0s, "0s"},      {59'900ms, "59s"},
        {60s, "1m 0s"}, {185s, "3m 5s"}, {2h + 5s, "120m 5s"},
    };
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(elapsedText(t0 + elapsed, t0), text);
}

TEST(ConversationActivity, TaskNoticeTexts) {
    // The title is the same in every notice, so the rows differ only by kind, status and exit
    // code.
    auto notice = [](TaskNotice::Kind kind, std::optional<std::string> status,
                     std::optional<std::int64_t> exit) {
        TaskNotice n;
        n.kind = kind;
        n.title = "build";
        n.status = status;
        n.exitCode = exit;
        return n;
    };
    using K = TaskNotice::Kind;
    struct Case {
        TaskNotice notice;
        bool finished;
        std::optional<std::string> status;
        std::string outcome;
        std::string spoken;
        std::string symbol;
    };
    // A nonzero exit code outranks the status: "completed" with exit 2 reads "exit 2" and counts
    // as failed. Exit 0 adds nothing: "failed" with 0 stays failed, and 0 without a status still
    // counts as running. The `finished` column is true for agent notices only, including one with
    // neither status nor exit code, but not for an agent that exited with 1.
    const Case cases[] = {
        {notice(K::agent, "completed", std::nullopt), true, "finished", "done",
         "Subagent, build, finished", "checkmark.circle"},
        {notice(K::monitor, "completed", std::nullopt), false, "finished", "done",
         "Monitor, build, finished", "checkmark.circle"},
        {notice(K::command, "failed", 0), false, "failed", "failed",
         "Background command, build, failed", "xmark.circle"},
        {notice(K::command, "completed", 2), false, "exit 2", "failed",
         "Background command, build, exit 2", "xmark.circle"},
        {notice(K::other, std::nullopt, std::nullopt), false, std::nullopt, "running",
         "Background task, build", "clock.arrow.circlepath"},
        {notice(K::agent, std::nullopt, 1), false, "exit 1", "failed", "Subagent, build, exit 1",
         "xmark.circle"},
        // Still running, each kind shows its own symbol.
        {notice(K::command, std::nullopt, std::nullopt), false, std::nullopt, "running",
         "Background command, build", "terminal"},
        {notice(K::agent, std::nullopt, std::nullopt), true, std::nullopt, "running",
         "Subagent, build", "person.crop.circle"},
        {notice(K::monitor, std::nullopt, 0), false, std::nullopt, "running", "Monitor, build",
         "bell"},
    };
    for (const auto& c : cases) {
        // The spoken text differs in every row, so it also names the row in a failure message.
        EXPECT_EQ(finishedSubagent(c.notice), c.finished) << c.spoken;
        EXPECT_EQ(taskStatusText(c.notice), c.status) << c.spoken;
        EXPECT_EQ(taskOutcome(c.notice), c.outcome) << c.spoken;
        EXPECT_EQ(taskSymbolName(c.notice), c.symbol) << c.spoken;
        EXPECT_EQ(taskAccessibilityLabel(c.notice), c.spoken);
    }
    EXPECT_EQ(taskBadge(K::agent), "SUBAGENT");
}

} // namespace conversationactivitytest
