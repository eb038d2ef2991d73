/*
 * Pins the payloads sent to the Watch and the rules that keep them within size limits. Agents,
 * machines and hits are checked for order, identity and JSON form. Panes are then cut to a byte
 * budget, and review lines are split into chunks that are packed into pages. Both size rules count
 * encoded JSON, so escaping and field names use up space along with the text.
 */
#include "core/relay/RelayJSON.hpp"
#include "core/relay/WatchFleet.hpp"
#include "core/relay/WatchPane.hpp"
#include "core/relay/WatchRepositoryReviewBudget.hpp"

#include <gtest/gtest.h>

namespace tolvan {
namespace relay_payload_tests {

using Case = panex::AgentStatus::Case;

WatchAgent agent(std::optional<AttentionKind> waiting, panex::AgentStatus status,
                 std::string title) {
    WatchAgent out;
    out.machine = "m";
    // The title doubles as the pane, and must be copied here before the next line moves it away.
    out.pane = title;
    out.title = std::move(title);
    out.space = "s";
    out.kind = AgentKind::claude;
    out.status = std::move(status);
    out.waiting = waiting;
    return out;
}

TEST(WatchAgent, DisplayOrder) {
    std::vector<WatchAgent> rows{
        agent(AttentionKind::question, Case::working, "Zed"),
        agent(std::nullopt, Case::blocked, "alpha"),
        agent(AttentionKind::finished, Case::done, "Beta"),
        agent(std::nullopt, Case::working, "gamma"),
        agent(std::nullopt, Case::idle, "Delta"),
        agent(std::nullopt, panex::AgentStatus::catchAll("paused"), "Epsilon"),
        agent(std::nullopt, Case::unknown, "eta")};
    std::vector<std::string> titles;
    for (const auto& row : WatchAgent::ordered(rows))
        titles.push_back(row.title);
    // Alpha leads although it has no waiting kind, since a blocked status is enough. Zed is
    // working but has an open question, which puts it ahead of the finished Beta and the working
    // gamma.
    EXPECT_EQ(titles, (std::vector<std::string>{"alpha", "Zed", "Beta", "gamma", "Delta", "Epsilon",
                                                "eta"}));
    auto same = WatchAgent::ordered(
        {agent(std::nullopt, Case::idle, "Build"), agent(std::nullopt, Case::idle, "build")});
    EXPECT_EQ(same[0].title, "Build");
    // The waiting kind decides here: an idle agent with an error needs attention, one that merely
    // finished does not.
    EXPECT_TRUE(agent(AttentionKind::error, Case::idle, "x").needsYou());
    EXPECT_FALSE(agent(AttentionKind::finished, Case::idle, "x").needsYou());
}

TEST(WatchAgent, AnsweringAndSessions) {
    auto row = agent(AttentionKind::plan, Case::working, "a");
    // Set so that the checks below can show answering() clearing them; left unset, those checks
    // would prove nothing.
    row.followUps = std::vector<std::string>{"x"};
    row.waitingSince = Date{};
    Question question;
    question.id = "q1";
    question.text = "Which?";
    question.options = {{"One", std::nullopt}, {"Two", std::string("detail")}};
    question.selectionScopes = std::vector<MenuSelectionScope>{MenuSelectionScope::session};
    WatchPendingQuestion pending{question, {"m", "a", 1, AttentionKind::question, "h"}};
    // The plan gives way to the pending question: option labels become the choices without their
    // details, and the fingerprint comes from the question.
    auto answering = row.answering(pending);
    EXPECT_EQ(answering.waiting, AttentionKind::asking);
    EXPECT_EQ(answering.choices, (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(answering.waitingFingerprint, pending.fingerprint);
    EXPECT_FALSE(answering.followUps);
    EXPECT_FALSE(answering.waitingSince);
    // The question's own scopes are not copied onto the row.
    EXPECT_FALSE(answering.selectionScopes);
    EXPECT_EQ(pending.id(), "h");

    auto other = row;
    EXPECT_TRUE(row.isSameSession(other));
    // A session id on one side and none on the other counts as two different sessions.
    other.sessionID = "s";
    EXPECT_FALSE(row.isSameSession(other));
}

TEST(WatchAgent, JSONForms) {
    // A status outside the known cases travels as its own text and decodes to an equal value. The
    // agent kind is strict: "robot" below is refused.
    auto row = agent(AttentionKind::question, panex::AgentStatus::catchAll("paused"), "a");
    auto text = relay::write(row.encode());
    EXPECT_EQ(
        text,
        R"({"choices":[],"kind":"claude","machine":"m","pane":"a","space":"s","status":"paused","title":"a","waiting":"question"})");
    EXPECT_EQ(WatchAgent::decode(relay::read(text)), row);
    EXPECT_THROW(
        WatchAgent::decode(relay::read(
            R"({"choices":[],"kind":"robot","machine":"m","pane":"a","space":"s","status":"idle","title":"a"})")),
        JSONError);
}

WatchSpace space(std::string name, std::optional<std::vector<WatchSpace>> children = std::nullopt) {
    return {"m", std::move(name), "label", Case::idle, std::nullopt, {}, 0, std::move(children)};
}

TEST(WatchMachine, SpacesTravelFlatAndComeBackAsATree) {
    WatchMachine machine{
        "m",
        true,
        std::nullopt,
        0,
        {space("A", std::vector<WatchSpace>{space("B", std::vector<WatchSpace>{space("C")})}),
         space("D")},
        std::nullopt,
        std::nullopt};
    JSON json = machine.encode();
    std::vector<std::string> order;
    for (const JSON& entry : *json.arrayMember("spaces"))
        order.push_back(std::string(entry.stringMember("workspace")->view()));
    // Children follow their parent directly, depth first, so C comes before D although it is
    // nested two levels deeper.
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(WatchMachine::decode(relay::read(relay::write(json))), machine);

    // Two spaces share the name X. Decoding must neither merge them nor nest one in the other, so
    // a name alone cannot serve as identity when the tree is rebuilt.
    WatchMachine flat{
        "m",          true,        std::nullopt, 0, {space("X"), space("Y"), space("X")},
        std::nullopt, std::nullopt};
    EXPECT_EQ(WatchMachine::decode(flat.encode()), flat);
}

TEST(WatchHit, Identifiers) {
    WatchHit hit{WatchHit::Kind::agent, "m", "3", "w", "t", "s"};
    // The workspace "w" and the snippet are not part of the id, so hits differing just in those
    // share one.
    EXPECT_EQ(hit.id(), "agent|m|3|t");
    WatchHit machine{WatchHit::Kind::machine, "m", std::nullopt, std::nullopt, "t", "s"};
    // A missing part leaves its slot empty and keeps the separators, so the title stays in fourth
    // place.
    EXPECT_EQ(machine.id(), "machine|m||t");
    EXPECT_THROW(WatchHit::decode(relay::read(
                     R"({"kind":"workspace","machine":"m","title":"t","snippet":"s"})")),
                 JSONError);
    EXPECT_THROW(WatchOutgoing::decode(relay::read(R"({"id":"i","text":"t"})")), JSONError);
}

TEST(WatchPane, ClippingAndFitting) {
    EXPECT_EQ(WatchPane::clipped("abcdef", 6), "abcdef");
    // The end of the text is kept, and the ellipsis is not counted: limit 6 gives the ellipsis
    // plus the last six characters. Limit 0 leaves the ellipsis alone.
    EXPECT_EQ(WatchPane::clipped("abcdefg", 6), "\u2026bcdefg");
    EXPECT_EQ(WatchPane::clipped("a", 0), "\u2026");

    WatchPane pane;
    // Each entry repeats a letter of its own, so the text shows which entries survived; entry 14
    // is all "o".
    for (int i = 0; i < 20; ++i) {
        TranscriptEntry entry(EntryRole::assistant,
                              std::string(100, 'a' + static_cast<char>(i % 26)));
        entry.detail = "dropped";
        pane.entries.push_back(entry);
    }
    // Measure the budget at which exactly the last six entries fit.
    WatchPane six = pane;
    six.entries.erase(six.entries.begin(), six.entries.begin() + 14);
    // Fitting drops the details, so they must go before measuring or the budget would come out too
    // large.
    for (auto& entry : six.entries)
        entry.detail.reset();
    auto budget = static_cast<std::int64_t>(relay::encodedSize(six.encode()));
    bool fits = false;
    // The text limit of 1000 is above the 100 characters of each entry, so the byte budget alone
    // does the cutting, oldest entries first.
    auto fitted = pane.fitting(budget, 1000, 10, &fits);
    EXPECT_TRUE(fits);
    EXPECT_EQ(fitted.entries.size(), 6u);
    EXPECT_EQ(fitted.entries[0].text, pane.entries[14].text);
    EXPECT_FALSE(fitted.entries[0].detail);

    WatchPane huge;
    huge.error = std::string(500, 'x');
    huge.entries.push_back(TranscriptEntry(EntryRole::user, "hi"));
    // The error text alone is over 100 bytes, so dropping every entry does not help and the flag
    // must report that.
    auto over = huge.fitting(100, 10, 10, &fits);
    EXPECT_TRUE(over.entries.empty());
    EXPECT_FALSE(fits); // told, not silently over

    WatchPane screen;
    screen.screen = std::string(51, 's');
    // With a budget of 100, 50 characters stay whole, but 51 are cut to 25, half rounded down, and
    // not trimmed to 50. With a budget of 3 even "abc" shrinks to an empty string, though the
    // screen stays present.
    EXPECT_EQ(screen.fitting(100, 10, 10).screen, std::string(25, 's'));
    screen.screen = std::string(50, 's');
    EXPECT_EQ(screen.fitting(100, 10, 10).screen->size(), 50u);
    screen.screen = "abc";
    EXPECT_EQ(screen.fitting(3, 10, 10).screen, "");

    WatchPane tool;
    TranscriptEntry call(EntryRole::tool, "run");
    call.toolResult = ToolResult(std::nullopt, std::nullopt, std::string("out"), std::string("err"),
                                 std::nullopt, JSON(), false);
    tool.entries.push_back(call);
    auto clippedTool = tool.fitting(100000, 4, 10).entries[0].toolResult;
    ASSERT_TRUE(clippedTool);
    EXPECT_FALSE(clippedTool->stdoutText);
    EXPECT_EQ(clippedTool->truncated, true);
    // Output and error are joined as "out", a line break and "err", then clipped to the last 4
    // characters, which are the line break and "err". The separate output field is emptied.
    EXPECT_EQ(*clippedTool->content.asString(), "\u2026\nerr");
}

TEST(WatchRepositoryReviewBudget, ChunksAtTheByteLimit) {
    auto whole =
        WatchRepositoryReviewBudget::chunks(1, 1, 1, "add", std::string(12000, 'a'), "s", "f");
    ASSERT_EQ(whole.size(), 1u);
    // A line of exactly 12000 bytes is not split, and carries no chunk index.
    EXPECT_FALSE(whole[0].chunkIndex);
    auto two =
        WatchRepositoryReviewBudget::chunks(1, 1, 1, "add", std::string(12001, 'a'), "s", "f");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].text.size(), 12000u);
    EXPECT_EQ(two[1].text.size(), 1u);
    // Chunk indexes count from 0, while logicalID ties the pieces to their line.
    EXPECT_EQ(two[1].chunkIndex, 1);
    EXPECT_EQ(two[0].chunkCount, 2);
    EXPECT_EQ(two[0].logicalID, 1);

    std::string wide;
    // Each character takes four bytes in UTF-8, 20000 in total. The first chunk holds 3000 whole
    // characters and the second the other 2000.
    for (int i = 0; i < 5000; ++i)
        wide += "\U0001F600";
    auto scalars = WatchRepositoryReviewBudget::chunks(2, 1, 1, "add", wide, "s", "f");
    ASSERT_EQ(scalars.size(), 2u);
    EXPECT_EQ(scalars[0].text.size(), 12000u);
    EXPECT_EQ(scalars[1].text.size(), 8000u);

    // Characters JSON escapes make a short line too big for one page: it is split.
    auto escaped =
        WatchRepositoryReviewBudget::chunks(3, 1, 1, "add", std::string(11000, '\x01'), "s", "f");
    // Each control byte is written as a six-character escape, so 11000 bytes grow to 66000, far
    // over the 36000-byte page although the raw text is under the chunk limit.
    EXPECT_GT(escaped.size(), 1u);
    std::string joined;
    for (const auto& chunk : escaped)
        joined += chunk.text;
    EXPECT_EQ(joined, std::string(11000, '\x01'));

    // Identifiers too long for any page: the line is still sent, whole.
    auto oversized =
        WatchRepositoryReviewBudget::chunks(4, 1, 1, "add", "", std::string(40000, 'i'), "f");
    EXPECT_EQ(oversized.size(), 1u);
}

TEST(WatchRepositoryReviewBudget, FittingPages) {
    // With no groups the page is empty and the next offset passed in, 42, is handed back
    // unchanged.
    auto empty = WatchRepositoryReviewBudget::fittingPage("s", "f", {}, 42, 0, 0);
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.nextOffset, 42);
    EXPECT_FALSE(empty.nextChunkOffset);

    // At 11000 bytes each line stays one chunk; three fit in a 36000-byte page, and a fourth would
    // bring the text alone to 44000.
    auto big = [](std::int64_t id) {
        return WatchRepositoryReviewBudget::chunks(id, id, id, "add", std::string(11000, 'x'), "s",
                                                   "f");
    };
    std::vector<std::vector<WatchRepositoryReviewLine>> groups{big(0), {}, big(1), big(2), big(3)};
    auto page = WatchRepositoryReviewBudget::fittingPage("s", "f", groups, std::nullopt, 10, 0);
    EXPECT_EQ(page.lines.size(), 3u);
    // The empty group still uses up an offset. Starting from 10, four groups are consumed, so the
    // next page begins at 14, the last group.
    EXPECT_EQ(page.nextOffset, 14);
    EXPECT_EQ(page.nextChunkOffset, 0);
    EXPECT_LE(WatchRepositoryReviewBudget::encodedReplyBytes(page), 36000);

    // Splits into 12000, 12000 and 6000 bytes.
    auto split =
        WatchRepositoryReviewBudget::chunks(9, 9, 9, "add", std::string(30000, 'y'), "s", "f");
    ASSERT_EQ(split.size(), 3u);
    auto inside = WatchRepositoryReviewBudget::fittingPage("s", "f", {big(0), big(1), split},
                                                           std::nullopt, 0, 0);
    // The two big lines and the first chunk make 34000 bytes of text, and the second chunk no
    // longer fits. The next page therefore resumes within group 2, at chunk 1.
    EXPECT_EQ(inside.nextOffset, 2);
    EXPECT_EQ(inside.nextChunkOffset, 1);
    // Chunk offset 7 is past the three chunks, and the page falls back to the last one instead of
    // coming out empty.
    auto resumed = WatchRepositoryReviewBudget::fittingPage("s", "f", {split}, std::nullopt, 2, 7);
    ASSERT_EQ(resumed.lines.size(), 1u);
    EXPECT_EQ(resumed.lines[0].chunkIndex, 2);
}

} // namespace relay_payload_tests
} // namespace tolvan
