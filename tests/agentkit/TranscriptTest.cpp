#include "agentkit/Transcript.hpp"
#include "agentkit/PerfCounters.hpp"
#include "agentkit/RecordAccumulator.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

TranscriptEntry entry(EntryRole role, std::string text = "t") {
    return TranscriptEntry(role, std::move(text));
}

TranscriptEntry eventEntry(RecordEvent::Kind kind) {
    return TranscriptEntry::fromEvent(RecordEvent(kind, "e"), std::nullopt);
}

TEST(TranscriptEntry, ConstructorsAndFlags) {
    TranscriptEntry plain(EntryRole::tool, "x", "Read", std::nullopt, false, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, {}, {});
    EXPECT_FALSE(plain.attachments);
    EXPECT_FALSE(plain.diffs);
    EXPECT_EQ(plain.encode().serialized(),
              "{\"isError\":false,\"role\":\"tool\",\"text\":\"x\",\"toolName\":\"Read\"}");

    auto task = [](std::optional<std::int64_t> code, std::optional<std::string> status) {
        TaskNotice n;
        n.summary = "s";
        n.exitCode = code;
        n.status = std::move(status);
        return TranscriptEntry::fromTask(n, std::nullopt).isError;
    };
    EXPECT_FALSE(task(0, "completed"));
    EXPECT_TRUE(task(0, "failed"));
    EXPECT_TRUE(task(2, "completed"));
    EXPECT_FALSE(task(std::nullopt, std::nullopt));

    PeerMessage m;
    m.from = "ann";
    m.body = "\n\nfirst\nsecond";
    TranscriptEntry peer = TranscriptEntry::fromPeer(m, std::nullopt);
    EXPECT_EQ(peer.text, "ann: first");
    EXPECT_TRUE(peer.opensTurn());

    TranscriptEntry agent(EntryRole::tool, "a", "Agent");
    agent.report = "r";
    agent.detail = "d";
    EXPECT_FALSE(agent.isSubagentReport());
    agent.detail.reset();
    EXPECT_TRUE(agent.isSubagentReport());
    agent.toolName = "agent";
    EXPECT_FALSE(agent.isSubagentReport());

    EXPECT_TRUE(entry(EntryRole::task).opensTurn());
    EXPECT_TRUE(eventEntry(RecordEvent::Kind::scheduledRun).opensTurn());
    EXPECT_FALSE(eventEntry(RecordEvent::Kind::warning).opensTurn());
    EXPECT_FALSE(entry(EntryRole::tool).opensTurn());

    MessageAttachment one, two;
    one.kind = MessageAttachment::Kind::image;
    one.label = "one";
    two.kind = MessageAttachment::Kind::text;
    two.label = "two";
    TranscriptEntry withOne = entry(EntryRole::user);
    withOne.attachments = std::vector{one};
    EXPECT_EQ(withOne.withAdditionalAttachments({}), withOne);
    auto three = withOne.withAdditionalAttachments({two, two});
    ASSERT_EQ(three.attachments->size(), 3u);
    EXPECT_EQ(three.attachments->front(), one);
}

TEST(TranscriptEntry, PartsHeldApartAreValues) {
    // A copy owns its parts: changing one entry's event or result leaves the other's, and
    // equality compares what they hold, not where.
    TranscriptEntry first = eventEntry(RecordEvent::Kind::compacted);
    first.toolResult = ToolResult{};
    first.toolResult->status = "done";
    TranscriptEntry second = first;
    EXPECT_EQ(second, first);
    EXPECT_NE(&*second.event, &*first.event);
    second.toolResult->status = "failed";
    second.event.reset();
    EXPECT_EQ(first.toolResult->status, "done");
    ASSERT_TRUE(first.event);
    EXPECT_FALSE(second.event);
    EXPECT_NE(second, first);
    // Assigning back, from a value, an optional or nothing.
    second = first;
    EXPECT_EQ(second, first);
    second.task = std::optional<TaskNotice>();
    second.peer = std::nullopt;
    EXPECT_EQ(second, first);
    const std::optional<RecordEvent> asOptional = first.event;
    EXPECT_EQ(asOptional, *first.event);
    EXPECT_THROW(static_cast<void>(TranscriptEntry().event.value()), std::bad_optional_access);
    // Without them an entry is far smaller than the four parts held in place.
    EXPECT_LT(sizeof(TranscriptEntry),
              sizeof(TaskNotice) + sizeof(PeerMessage) + sizeof(RecordEvent) + sizeof(ToolResult));
}

TEST(Transcript, LastTurnEntryAndSteps) {
    Transcript t;
    t.entries =
        EntryList{entry(EntryRole::user), entry(EntryRole::assistant, "reply"),
                  eventEntry(RecordEvent::Kind::compacted), eventEntry(RecordEvent::Kind::warning)};
    ASSERT_TRUE(t.lastTurnEntry());
    EXPECT_EQ(t.lastTurnEntry()->text, "reply");
    t.entries = EntryList{entry(EntryRole::user), eventEntry(RecordEvent::Kind::scheduledRun)};
    EXPECT_EQ(t.lastTurnEntry()->role, EntryRole::event);
    t.entries = EntryList{eventEntry(RecordEvent::Kind::memory)};
    EXPECT_EQ(t.lastTurnEntry(), nullptr);

    t.entries =
        EntryList{entry(EntryRole::tool, "A"), entry(EntryRole::user), entry(EntryRole::tool, "B"),
                  entry(EntryRole::assistant), entry(EntryRole::tool, "C")};
    auto steps = t.stepsSinceLastPrompt();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].text, "B");
    t.entries = EntryList{entry(EntryRole::tool, "A"), entry(EntryRole::assistant)};
    EXPECT_EQ(t.stepsSinceLastPrompt().size(), 1u);
}

TEST(Transcript, JSONFormRoundTripsAndRefusesGaps) {
    Transcript t;
    TranscriptEntry e = entry(EntryRole::tool, "Ran x");
    e.timestamp = parseISODate("2025-03-04T05:06:07Z");
    e.toolResult = ToolResult({}, 0, "o", {}, {}, JSON::array({"c"}), false);
    e.diffs = std::vector{FileDiff{"f", FileDiff::Kind::created, std::nullopt, {"+a"}, 1, 0, 0}};
    t.entries.push_back(e);
    t.pending = Pending{PendingPermission{"Bash", "ls"}};
    t.pendingSince = e.timestamp;
    t.turnFinished = true;
    t.entryStart = 4;
    JSON json = t.encode();
    EXPECT_EQ(Transcript::decode(json), t);
    EXPECT_EQ(Transcript::decode(JSON::parse(json.serialized())), t);
    EXPECT_EQ(*json.member("pendingSince"), JSON("2025-03-04T05:06:07Z"));

    EXPECT_EQ(Transcript::decode(JSON::parse("{\"entries\":[],\"turnFinished\":false}")),
              Transcript{});
    EXPECT_THROW(Transcript::decode(JSON::parse("{\"entries\":[]}")), JSONError);
    EXPECT_THROW(Transcript::decode(JSON::parse(
                     "{\"entries\":[{\"role\":\"user\",\"text\":\"x\"}],\"turnFinished\":false}")),
                 JSONError);
    TranscriptEntry reasoning = TranscriptEntry::decode(JSON::parse(
        "{\"role\":\"reasoning\",\"text\":\"x\",\"isError\":false,\"attachments\":[]}"));
    EXPECT_EQ(reasoning.role, EntryRole::system);
    ASSERT_TRUE(reasoning.attachments); // read as stored, not repaired
    EXPECT_TRUE(reasoning.attachments->empty());
    EXPECT_THROW(
        TranscriptEntry::decode(JSON::parse(
            "{\"role\":\"user\",\"text\":\"x\",\"isError\":false,\"timestamp\":\"yesterday\"}")),
        JSONError);
}

// A decoded entry keeps a long text in the block the push's line was decoded into, so a reply of
// megabytes is held once by the entry and whatever shares it (the transcript's last message, the
// rows), with no copy made while it is decoded; a short text is copied out of the decode's chunk,
// which it would otherwise keep alive. The last message, which the wire carries again, shares the
// entry's text. Either reads exactly as it was written, JSON escapes too.
TEST(TranscriptEntry, ADecodedLongTextKeepsItsDecodedBlock) {
    std::string table;
    while (table.size() < 400 * 1024)
        table += R"(| a \"quoted\" cell | \u00e9t\u00e9 |\n)";
    struct Case {
        const char* name;
        std::string written; // the text's JSON body
        bool shared;
    };
    const Case cases[] = {
        {"a long text", std::string(400 * 1024, 'x'), true},
        {"a long text with escapes", table, true},
        {"a short text", "a short reply", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = "{\"entries\":[{\"role\":\"assistant\",\"text\":\"" + c.written +
                                 "\",\"isError\":false}],\"lastAssistantMessage\":\"" + c.written +
                                 "\",\"turnFinished\":true}";
        const std::string expected = JSON::parse("\"" + c.written + "\"").asString()->str();
        Transcript read;
        const char* decoded = nullptr;
        {
            const JSON json = JSON::parse(line);
            const SharedString& text = *json.arrayMember("entries")->front().stringMember("text");
            decoded = text.data();
            read = Transcript::decode(json);
            // An entry made from a decoded text keeps it on the same terms.
            const TranscriptEntry made(EntryRole::assistant, text);
            EXPECT_EQ(made.text.data() == decoded, c.shared);
        }
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_EQ(read.entries.front().text.data() == decoded, c.shared);
        EXPECT_TRUE(read.entries.front().text == expected);
        ASSERT_TRUE(read.lastAssistantMessage);
        EXPECT_TRUE(*read.lastAssistantMessage == expected);
        // Carried twice on the wire, it is held once: the last message is the entry's text.
        EXPECT_EQ(read.lastAssistantMessage->data(), read.entries.front().text.data());
        EXPECT_EQ(JSON::parse(read.encode().serialized()), JSON::parse(line));
    }
}

TEST(EntryList, CopiesShareUntilChanged) {
    EntryList list;
    for (int i = 0; i < 100; ++i)
        list.push_back(entry(EntryRole::user, std::to_string(i)));
    EntryList copy = list;
    copy.mutableAt(50).text = "changed";
    copy.push_back(entry(EntryRole::assistant, "new"));
    EXPECT_EQ(list[50].text, "50");
    EXPECT_EQ(list.size(), 100u);
    EXPECT_EQ(copy[50].text, "changed");
    EXPECT_EQ(&list[49], &copy[49]); // untouched entries are shared
    copy.eraseFront(70);
    EXPECT_EQ(copy.front().text, "70");
    EXPECT_EQ(copy.size(), 31u);
    EXPECT_NE(copy, list);
    EntryList again = list;
    EXPECT_EQ(again, list);
    EXPECT_EQ(std::vector<std::string>({list.rbegin()->text}), std::vector<std::string>{"99"});
}

// An entry put in place of another in a copy (a message written again) leaves the other lists
// the entry they had, the very object, and the copy measures the new one, not the old size.
TEST(EntryList, ReplacingAnEntryLeavesItsCopiesTheirs) {
    EntryList list;
    for (int i = 0; i < 40; ++i)
        list.push_back(entry(EntryRole::assistant, std::to_string(i)));
    const TranscriptEntry* before = &list[35];
    EntryList copy = list;
    (void)copy.frontExcess(2000, 1 << 20); // the sizes are cached before the change
    copy.replace(35, entry(EntryRole::assistant, std::string(1000, 'x')));
    EXPECT_EQ(&list[35], before);
    EXPECT_EQ(list[35].text, "35");
    EXPECT_EQ(copy[35].text, std::string(1000, 'x'));
    EXPECT_EQ(&copy[34], &list[34]);
    EXPECT_EQ(&copy[36], &list[36]);
    // Below the new entry's own size the copy keeps only the four after it; the list keeps all.
    const std::int64_t budget = copy[35].retainedBytes() - 1;
    EXPECT_EQ(copy.frontExcess(2000, budget), 36u);
    EXPECT_EQ(list.frontExcess(2000, budget), 0u);
}

// Entries erased from the front of a list are let go at once; lists sharing their chunk keep them,
// and measuring and trimming what stays is unchanged.
TEST(EntryList, AFrontErasedPieceByPieceLeavesItsCopiesWhole) {
    EntryList list;
    for (int i = 0; i < 40; ++i)
        list.push_back(entry(EntryRole::assistant, std::to_string(100 + i)));
    EntryList trimmed = list;
    trimmed.eraseFront(5);
    EntryList later = trimmed;
    trimmed.eraseFront(3);
    EXPECT_EQ(list.front().text, "100");
    EXPECT_EQ(list[4].text, "104");
    EXPECT_EQ(later.front().text, "105");
    EXPECT_EQ(later.size(), 35u);
    EXPECT_EQ(trimmed.front().text, "108");
    EXPECT_EQ(trimmed.size(), 32u);
    EXPECT_EQ(trimmed.toVector().back().text, "139");
    // What stays is measured from the newest, never reading what was let go.
    const std::int64_t each = trimmed[0].retainedBytes();
    EXPECT_EQ(trimmed.frontExcess(30, 1 << 20), 2u);
    EXPECT_EQ(trimmed.frontExcess(2000, each * 4), 28u);
    EXPECT_EQ(trimEntries(trimmed, 10, 1 << 20), (TrimResult{22, 0}));
    EXPECT_EQ(trimmed.front().text, "130");
    EXPECT_EQ(later[0].text, "105");
}

TEST(RecordRetention, TrimsByCountAndBytesFromTheFront) {
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        std::int64_t maxEntries, maxBytes;
        TrimResult expected;
    };
    const std::int64_t mib = 1 << 20;
    const Case cases[] = {
        {"2001 small entries", std::vector<std::size_t>(2001, 1), 2000, 16 * mib, {1, 1}},
        {"three of 6 MiB", {6 * mib, 6 * mib, 6 * mib}, 2000, 16 * mib, {1, 1}},
        {"exactly the limit stays", {16 * mib}, 2000, 16 * mib, {0, 0}},
        {"one byte over keeps the newest alone", {1, 16 * mib + 1}, 2000, 16 * mib, {1, 1}},
        {"the newest over keeps it alone", {1, 1, 17 * mib}, 2000, 16 * mib, {2, 2}},
        {"one entry over stays", {17 * mib}, 2000, 16 * mib, {0, 0}},
        {"an older one over goes with all before it", {1, 17 * mib, 1, 1}, 2000, 16 * mib, {2, 2}},
        {"empty list", {}, 2000, 16 * mib, {0, 0}},
        {"across chunks", std::vector<std::size_t>(100, 10), 2000, 305, {70, 70}},
    };
    for (const Case& c : cases) {
        std::vector<TranscriptEntry> vector;
        EntryList list;
        for (std::size_t size : c.sizes) {
            vector.push_back(entry(EntryRole::user, std::string(size, 'x')));
            list.push_back(vector.back());
        }
        EXPECT_EQ(trimEntries(vector, c.maxEntries, c.maxBytes), c.expected) << c.name;
        EXPECT_EQ(trimEntries(list, c.maxEntries, c.maxBytes), c.expected) << c.name;
        EXPECT_EQ(list.toVector(), vector) << c.name;
    }
}

TEST(RecordRetention, SizeCountsDetailEventsResultsAndDiffs) {
    TranscriptEntry e = entry(EntryRole::tool, "abc");
    e.detail = "de";
    e.diffs =
        std::vector{FileDiff{"f", FileDiff::Kind::edited, std::nullopt, {"-a", "+bb"}, 1, 1, 0}};
    e.toolResult = ToolResult({}, {}, "12345", {}, {}, nullptr, false);
    EXPECT_EQ(e.retainedBytes(), 3 + 2 + (1 + 3 + 4) + (5 + 4));
    // A changed entry is measured again after the trim that cached its old size.
    EntryList list{e, entry(EntryRole::user, "u")};
    EXPECT_EQ(trimEntries(list, 10, 1000).dropped, 0);
    list.mutableAt(0).text = std::string(2000, 'x');
    EXPECT_EQ(trimEntries(list, 10, 1000), (TrimResult{1, 0}));
}

TEST(OpenCalls, OrderValuesAndLast) {
    OpenCalls<int> calls;
    calls.open("a", 1);
    calls.open("b", 2);
    calls.open("a", 3);
    EXPECT_EQ(calls.last(), (std::pair<std::string, int>("b", 2)));
    EXPECT_EQ(calls.values.at("a"), 3);
    EXPECT_EQ(calls.close("b"), 2);
    EXPECT_EQ(calls.last(), (std::pair<std::string, int>("a", 3)));
    EXPECT_FALSE(calls.close("zz"));
    EXPECT_EQ(calls.order, std::vector<std::string>{"a"});
    calls.removeAll();
    EXPECT_FALSE(calls.last());
}

TEST(PerfCounters, AddReadResetAndJSON) {
    PerfCounters counters;
    EXPECT_EQ(counters.json(false).serialized(), "{}");
    counters.add("b.zero", 0);
    counters.add("a.one", 1);
    counters.add("a.one", 2);
    EXPECT_EQ(counters.read(false), counters.read(false));
    EXPECT_EQ(counters.json(true).serialized(), "{\"a.one\":3,\"b.zero\":0}");
    EXPECT_TRUE(counters.read(false).empty());
}

} // namespace
