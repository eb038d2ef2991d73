// A blocked agent whose record ends in the user's answer, against an in-process multiplexer
// stand-in: the moment an agent takes to move on from the menu it dropped, and the block on a
// prompt of its own told once that moment has passed.

#include <gtest/gtest.h>

#include "AttentionFixtures.hpp"
#include "StubPanex.hpp"
#include "core/attention/AttentionEngine.hpp"

namespace tolvan {
namespace answered_block_tests {

using namespace std::chrono_literals;

const Date t0 = Date(std::chrono::seconds(1700000000));

struct AnsweredBlock : ::testing::Test {
    testing::StubPanex stub;
    std::shared_ptr<testing::FakeRecords> records = std::make_shared<testing::FakeRecords>();
    std::unique_ptr<AttentionEngine> engine = std::make_unique<AttentionEngine>(
        std::make_shared<PanexClient>(stub.path()), "m1", QueueOptions{}, nullptr,
        testing::fakeExtensions(records));

    std::vector<AttentionItem> queue() { return engine->snapshot().queue; }
    static Question question(std::string id) {
        Question q;
        q.id = std::move(id);
        q.text = "Which database?";
        q.options = {{"SQLite", "one file"}, {"Postgres", std::nullopt}};
        return q;
    }
    static Transcript transcriptWith(std::optional<Pending> pending) {
        Transcript t;
        t.pending = std::move(pending);
        t.lastUserPrompt = "Add persistence";
        t.lastActivity = t0;
        t.entries.push_back({EntryRole::user, "Add persistence"});
        return t;
    }
};

// The record ends in an answer and the screen shows no menu the reader knows: the agent dropped
// the answered menu and tells it works a moment later, or it blocked again on a prompt of its
// own. It is told as blocked once it stays so for longer than an agent takes to move on, and
// not before; a new answer starts the moment again.
TEST_F(AnsweredBlock, WithoutAMenuIsToldOnceTheAgentStays) {
    Transcript answered = transcriptWith(std::nullopt);
    RecordEvent asked(RecordEvent::Kind::questionAsked, "Which database?");
    asked.questions = {question("q")};
    asked.questions->front().text = "Which database?";
    answered.entries.push_back(TranscriptEntry::fromEvent(asked, t0));
    answered.entries.push_back(TranscriptEntry(
        EntryRole::user, "SQLite", std::nullopt, t0, false, std::nullopt, std::nullopt,
        std::nullopt, RecordEvent(RecordEvent::Kind::answer, "Which database?")));
    std::chrono::milliseconds clock{0};
    engine->now = [&] { return t0 + 10s + clock; };
    records->set("s1", answered);
    const std::string ownPrompt = " Apply the migration to notes.db now? (y/n)\n";
    std::int64_t revision = 0;
    const auto look = [&] {
        stub.setPanes(
            {{.id = "p1", .status = "blocked", .revision = ++revision, .visible = ownPrompt}});
        return queue();
    };
    EXPECT_TRUE(look().empty()) << "told before the agent had the moment to move on";
    clock = 4s;
    EXPECT_TRUE(look().empty());
    // Nothing changes on the screen or in the record meanwhile: the clock alone tells it.
    clock = 6s;
    std::vector<AttentionItem> items = queue();
    ASSERT_EQ(items.size(), 1u) << "an agent blocked on a prompt of its own is never told";
    EXPECT_EQ(items[0].kind, AttentionKind::blocked);
    EXPECT_EQ(look().size(), 1u);

    // A later question answered: its own moment.
    Transcript again = answered;
    again.entries.push_back(TranscriptEntry::fromEvent(asked, t0 + 20s));
    again.entries.push_back(TranscriptEntry(
        EntryRole::user, "Postgres", std::nullopt, t0 + 20s, false, std::nullopt, std::nullopt,
        std::nullopt, RecordEvent(RecordEvent::Kind::answer, "Which database?")));
    records->set("s1", again);
    EXPECT_TRUE(look().empty());
    clock = 12s;
    EXPECT_EQ(look().size(), 1u);
}

} // namespace answered_block_tests
} // namespace tolvan
