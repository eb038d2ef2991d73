// How far a client has a conversation decides what it is sent: only what it lacks when it holds
// a continuous part of the same record generation, else the newest window.

#include "core/daemon/ConversationWatches.hpp"

#include "agentkit/JSONWriter.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace tolvan;

namespace {

/// Ten entries; every third one (positions 0, 3, 6, 9) is the user's.
EntryList tenEntries() {
    EntryList entries;
    for (int i = 0; i < 10; ++i) {
        TranscriptEntry entry;
        entry.role = i % 3 == 0 ? EntryRole::user : EntryRole::assistant;
        entry.text = "e" + std::to_string(i);
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::string> texts(const Transcript& transcript) {
    std::vector<std::string> out;
    for (const TranscriptEntry& entry : transcript.entries)
        out.push_back(entry.text);
    return out;
}

} // namespace

TEST(ConversationWatches, AppendOnlyWhenTheClientHoldsAContinuousPartOfTheSameGeneration) {
    struct Case {
        const char* name;
        std::optional<ConversationHave> have;
        std::optional<std::string> generation; // of the reading
        std::int64_t limit;
        ConversationPush::Kind kind;
        std::vector<std::string> sent;
        std::int64_t entryStart;
        std::optional<std::int64_t> usersBefore;
    };
    using K = ConversationPush::Kind;
    std::vector<std::string> all{"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9"};
    std::vector<Case> cases{
        {"inside the window",
         ConversationHave{"g1", 105},
         "g1",
         50,
         K::append,
         {"e5", "e6", "e7", "e8", "e9"},
         105,
         std::nullopt},
        {"at the window's start", ConversationHave{"g1", 100}, "g1", 50, K::append, all, 100,
         std::nullopt},
        {"before the window",
         ConversationHave{"g1", 99},
         "g1",
         3,
         K::full,
         {"e7", "e8", "e9"},
         107,
         2 + 3},
        {"after the window",
         ConversationHave{"g1", 111},
         "g1",
         3,
         K::full,
         {"e7", "e8", "e9"},
         107,
         5},
        {"another generation",
         ConversationHave{"g0", 105},
         "g1",
         3,
         K::full,
         {"e7", "e8", "e9"},
         107,
         5},
        {"nothing known", std::nullopt, "g1", 50, K::full, all, 100, 2},
        {"no generation",
         ConversationHave{"g1", 105},
         std::nullopt,
         2,
         K::full,
         {"e8", "e9"},
         108,
         2 + 3},
        {"zero limit keeps one", std::nullopt, "g1", 0, K::full, {"e9"}, 109, 2 + 3},
        {"negative limit keeps one", std::nullopt, "g1", -5, K::full, {"e9"}, 109, 5},
    };
    Transcript summary;
    summary.title = "t";
    for (const Case& c : cases) {
        ConversationWatches watches;
        watches.watch("w1:p1", c.limit, c.have);
        auto push = watches.push("w1:p1", c.generation, 100, tenEntries(), 2, summary);
        ASSERT_TRUE(push) << c.name;
        EXPECT_EQ(push->kind, c.kind) << c.name;
        EXPECT_EQ(texts(push->transcript), c.sent) << c.name;
        EXPECT_EQ(push->transcript.entryStart, c.entryStart) << c.name;
        EXPECT_EQ(push->transcript.userEntriesBefore, c.usersBefore) << c.name;
        EXPECT_EQ(push->transcript.generation, c.generation) << c.name;
        EXPECT_EQ(push->transcript.title, "t") << c.name;
    }
}

TEST(ConversationWatches, FollowsWhatWasPushedAndStaysQuietWithoutChange) {
    ConversationWatches watches;
    Transcript summary;
    EntryList entries = tenEntries();
    EXPECT_FALSE(watches.push("w1:p1", "g", 0, entries, 0, summary)) << "not watched";

    // A client that already has everything still gets one (empty) append: it has no summary.
    watches.watch("w1:p1", 200, ConversationHave{"g", 10});
    auto first = watches.push("w1:p1", "g", 0, entries, 0, summary);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, ConversationPush::Kind::append);
    EXPECT_TRUE(first->transcript.entries.empty());
    EXPECT_FALSE(watches.push("w1:p1", "g", 0, entries, 0, summary));

    // A summary change alone is pushed; so are new entries, as an append from the last end.
    summary.liveReply = "typing";
    auto live = watches.push("w1:p1", "g", 0, entries, 0, summary);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->transcript.liveReply, "typing");
    TranscriptEntry more;
    more.text = "e10";
    entries.push_back(more);
    auto appended = watches.push("w1:p1", "g", 0, entries, 0, summary);
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->kind, ConversationPush::Kind::append);
    EXPECT_EQ(texts(appended->transcript), std::vector<std::string>{"e10"});
    EXPECT_EQ(appended->transcript.entryStart, 10);

    // A record read afresh (new generation) sends a full window again.
    auto fresh = watches.push("w1:p1", "h", 0, entries, 0, summary);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->kind, ConversationPush::Kind::full);

    EXPECT_TRUE(watches.unwatch("w1:p1"));
    EXPECT_FALSE(watches.push("w1:p1", "h", 0, entries, 0, summary));
}

// The reader replaces a message's entry when the message is written again under its id: a
// client holding the earlier form is sent the window afresh, whether more entries followed the
// new form or not; entries equal to what it holds, read afresh into new storage, send nothing.
TEST(ConversationWatches, AClientHoldingAMessageWrittenAgainGetsItsNewestForm) {
    struct Case {
        const char* name;
        std::function<void(EntryList&)> change;
        std::optional<ConversationPush::Kind> kind; // nothing: no push
        std::vector<std::string> lastTexts;         // the window's last entries
    };
    auto rewrite = [](EntryList& entries) { entries.mutableBack().text = "e9, written again"; };
    const std::vector<Case> cases{
        {"written again", rewrite, ConversationPush::Kind::full, {"e8", "e9, written again"}},
        {"written again, then a call",
         [&](EntryList& entries) {
             rewrite(entries);
             TranscriptEntry call;
             call.role = EntryRole::tool;
             call.text = "Ran ls";
             entries.push_back(call);
         },
         ConversationPush::Kind::full,
         {"e9, written again", "Ran ls"}},
        {"written again at the same length",
         [](EntryList& entries) { entries.mutableBack().text = "E9"; },
         ConversationPush::Kind::full,
         {"e8", "E9"}},
        {"read afresh, the same",
         [](EntryList& entries) { entries = tenEntries(); },
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationWatches watches;
        const Transcript summary;
        EntryList entries = tenEntries();
        watches.watch("w1:p1", 50, std::nullopt);
        ASSERT_TRUE(watches.push("w1:p1", "g", 0, entries, 0, summary));
        ASSERT_FALSE(watches.push("w1:p1", "g", 0, entries, 0, summary));
        c.change(entries);
        auto push = watches.push("w1:p1", "g", 0, entries, 0, summary);
        ASSERT_EQ(push.has_value(), c.kind.has_value());
        if (!push)
            continue;
        EXPECT_EQ(push->kind, *c.kind);
        std::vector<std::string> sent = texts(push->transcript);
        ASSERT_GE(sent.size(), c.lastTexts.size());
        EXPECT_EQ(std::vector<std::string>(
                      sent.end() - static_cast<std::ptrdiff_t>(c.lastTexts.size()), sent.end()),
                  c.lastTexts);
        EXPECT_EQ(push->transcript.entryStart, 0);
        EXPECT_FALSE(watches.push("w1:p1", "g", 0, entries, 0, summary)) << "sent twice";
    }
}

// The last message is remembered apart from the rest of the summary: a message written again at
// the same length is pushed, and the same words read afresh into new storage are not.
TEST(ConversationWatches, ALastMessageChangedAloneIsPushedOnce) {
    ConversationWatches watches;
    const EntryList entries = tenEntries();
    Transcript summary;
    summary.lastAssistantMessage = SharedString(std::string(300 * 1024, 'a'));
    watches.watch("w1:p1", 50, std::nullopt);
    ASSERT_TRUE(watches.push("w1:p1", "g", 0, entries, 0, summary));
    summary.lastAssistantMessage = SharedString(std::string(300 * 1024, 'a'));
    EXPECT_FALSE(watches.push("w1:p1", "g", 0, entries, 0, summary)) << "the same words";
    summary.lastAssistantMessage = SharedString(std::string(300 * 1024 - 1, 'a') + "b");
    auto changed = watches.push("w1:p1", "g", 0, entries, 0, summary);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->transcript.lastAssistantMessage == summary.lastAssistantMessage);
    summary.lastAssistantMessage.reset();
    EXPECT_TRUE(watches.push("w1:p1", "g", 0, entries, 0, summary)) << "gone";
    EXPECT_FALSE(watches.push("w1:p1", "g", 0, entries, 0, summary));
}

TEST(ConversationWatches, HaveAndPushDecoding) {
    struct HaveCase {
        const char* json;
        std::optional<ConversationHave> have;
    };
    std::vector<HaveCase> haves{
        {R"({"generation":"g","end":12})", ConversationHave{"g", 12}},
        {R"({"generation":"g","end":12.9})", ConversationHave{"g", 12}},
        {R"({"generation":"g","end":-3.5})", ConversationHave{"g", -3}},
        {R"({"generation":"g","end":1e300})", std::nullopt},
        {R"({"generation":"g","end":"12"})", std::nullopt},
        {R"({"generation":7,"end":12})", std::nullopt},
        {R"({"end":12})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const HaveCase& c : haves) {
        JSON value = JSON::parse(c.json);
        EXPECT_EQ(ConversationHave::decode(&value), c.have) << c.json;
    }
    EXPECT_EQ(ConversationHave::decode(nullptr), std::nullopt);

    ConversationPush push{"w1:p2", ConversationPush::Kind::append, Transcript()};
    push.transcript.entryStart = 4;
    EXPECT_EQ(ConversationPush::decode(push.event()), push);
    // Written as it is made, a push is the event's own text, whichever its kind.
    for (ConversationPush::Kind kind :
         {ConversationPush::Kind::full, ConversationPush::Kind::append}) {
        ConversationPush each{"w1:p2", kind, Transcript()};
        each.transcript.entries = tenEntries();
        each.transcript.lastAssistantMessage = SharedString("e8");
        EXPECT_EQ(JSONWriter::text([&](JSONWriter& out) { each.write(out); }),
                  each.event().serialized());
    }
    for (const char* bad : {R"({"event":"conversation","pane":"p","kind":"delta","transcript":{}})",
                            R"({"event":"snapshot","pane":"p","kind":"full","transcript":{}})",
                            R"({"event":"conversation","kind":"full","transcript":{}})",
                            R"({"event":"conversation","pane":"p","kind":"full","transcript":[]})",
                            R"({"event":"conversation","pane":"p","kind":"full"})"})
        EXPECT_EQ(ConversationPush::decode(JSON::parse(bad)), std::nullopt) << bad;
}

namespace {

/// A text of about `bytes` bytes whose escapes, characters of two to four bytes and a control
/// fall on every place of a written piece's cut (its rows are 27 bytes, pieces a power of two);
/// `form` names it at its start.
std::string longForm(int form, std::size_t bytes) {
    std::string text = "form " + std::to_string(form) + "\n";
    while (text.size() < bytes)
        text += "| row \"q\" \\ \xC3\xA9 \xF0\x9F\x98\x80 \t \x01 ||\n";
    return text;
}

/// A push of the entries with the last of them as the last message, as the watch makes it.
ConversationPush pushOf(const std::vector<std::string>& texts, ConversationPush::Kind kind) {
    ConversationPush push;
    push.pane = "w1:p1";
    push.kind = kind;
    push.transcript.generation = "g1";
    push.transcript.entryStart = 40;
    if (kind == ConversationPush::Kind::full)
        push.transcript.userEntriesBefore = 3;
    push.transcript.title = "a title";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        TranscriptEntry entry;
        entry.role = i % 2 == 0 ? EntryRole::user : EntryRole::assistant;
        entry.text = texts[i];
        push.transcript.entries.push_back(entry);
    }
    if (!texts.empty())
        push.transcript.lastAssistantMessage = push.transcript.entries.back().text;
    return push;
}

/// Written in pieces of 1 KiB: many cuts, each of them where the writer's own would fall.
std::string written(const SharedConversationPush& push) {
    return JSONWriter::text([&](JSONWriter& out) { push.write(out); }, 1024);
}

} // namespace

// A push written to several watchers is written from its own copy of each long text, a piece
// at a time; the line must still be the push's own, byte for byte.
TEST(SharedConversationPush, WritesThePushsOwnBytes) {
    const std::string longText = longForm(1, SharedConversationPush::longText + 70000);
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        ConversationPush::Kind kind;
    };
    std::vector<Case> cases{
        {"short texts only", {"hi", "hello there"}, ConversationPush::Kind::full},
        {"a long last message", {"show me", longText}, ConversationPush::Kind::full},
        {"a long entry before a short last message",
         {longText, "and more"},
         ConversationPush::Kind::full},
        {"two long entries, appended", {longText, longText + "x"}, ConversationPush::Kind::append},
        {"no entries", {}, ConversationPush::Kind::full},
    };
    for (const Case& c : cases) {
        ConversationPush push = pushOf(c.texts, c.kind);
        push.transcript.liveStatus = "thinking";
        const std::string expected = JSONWriter::text([&](JSONWriter& out) { push.write(out); });
        SharedConversationPush shared(push);
        EXPECT_TRUE(written(shared) == expected) << c.name;
        EXPECT_TRUE(JSON::parse(expected).serialized() == expected) << c.name;
    }
}

// A slow watcher's push of an older form moves onto a newer form that begins with all of it:
// the older form is let go and the line stays the same; a newer form that reads otherwise is
// no stand-in, and the push keeps its own.
TEST(SharedConversationPush, MovesOntoANewerFormThatBeginsWithItsBytes) {
    const std::string first = longForm(1, SharedConversationPush::longText + 1000);
    ConversationPush push = pushOf({"show me", first}, ConversationPush::Kind::full);
    const SharedString older = push.transcript.entries.back().text;
    const std::string expected = JSONWriter::text([&](JSONWriter& out) { push.write(out); });
    SharedConversationPush shared(std::move(push));
    ASSERT_TRUE(shared.holds(older));

    struct Case {
        const char* name;
        std::string newer;
        std::size_t moved;
    };
    std::vector<Case> cases{
        {"a form that reads otherwise", longForm(2, first.size() + 5000), 0},
        {"a shorter form", first.substr(0, first.size() - 1), 0},
        {"a form that goes on", first + "| one more row |\n", 2},
    };
    for (const Case& c : cases) {
        EntryList newest =
            pushOf({"show me", c.newer}, ConversationPush::Kind::full).transcript.entries;
        const SharedString newer = newest.back().text;
        EXPECT_EQ(shared.chase(40, newest, newer), c.moved) << c.name;
        EXPECT_EQ(shared.holds(older), c.moved == 0) << c.name;
        EXPECT_EQ(shared.holds(newer), c.moved > 0) << c.name;
        EXPECT_TRUE(written(shared) == expected) << c.name;
    }
    // Once moved it holds the newer form, and moves again onto the next.
    EntryList next = pushOf({"show me", first + "| one more row |\n| and another |\n"},
                            ConversationPush::Kind::full)
                         .transcript.entries;
    EXPECT_EQ(shared.chase(40, next, next.back().text), 2u);
    EXPECT_TRUE(written(shared) == expected);
}

// Watchers owed the same bytes share the push being written; one owed other bytes gets its own,
// and a push no longer written is not shared.
TEST(ConversationPushShelf, SharesThePushBeingWrittenWithAWatcherOwedTheSameBytes) {
    const std::string text = longForm(1, SharedConversationPush::longText + 10);
    ConversationPushShelf shelf;
    bool shared = true;
    auto first = shelf.share("w1:p1", pushOf({"a", text}, ConversationPush::Kind::full), &shared);
    EXPECT_FALSE(shared);
    // The same bytes from another reading of the same record (texts not in the same blocks).
    auto second = shelf.share("w1:p1", pushOf({"a", text}, ConversationPush::Kind::full), &shared);
    EXPECT_TRUE(shared);
    EXPECT_EQ(first, second);
    auto append =
        shelf.share("w1:p1", pushOf({"a", text}, ConversationPush::Kind::append), &shared);
    EXPECT_FALSE(shared);
    auto otherPane =
        shelf.share("w1:p2", pushOf({"a", text}, ConversationPush::Kind::full), &shared);
    EXPECT_FALSE(shared);
    EXPECT_EQ(shelf.writing("w1:p1").size(), 2u);
    first.reset();
    second.reset();
    EXPECT_EQ(shelf.writing("w1:p1").size(), 1u);
    auto later = shelf.share("w1:p1", pushOf({"a", text}, ConversationPush::Kind::full), &shared);
    EXPECT_FALSE(shared);
}
