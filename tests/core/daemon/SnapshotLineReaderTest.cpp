// The app's reading of the daemon's snapshot lines: each snapshot what decoding the whole line
// gives, through the run of snapshots the daemon makes, with only the elements that changed
// decoded again and the others shared with the last snapshot; a line of another shape is left
// to the whole parse, and one that does not decode is refused as the whole decode refuses it.

#include "SnapshotSteps.hpp"

#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/client/SnapshotLineReader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace tolvan;

namespace {

/// The snapshot as the subscription decoded every line before: the whole line parsed, then its
/// snapshot decoded; nothing when that decode refuses it.
std::optional<MachineSnapshot> wholeDecode(const std::string& line) {
    try {
        return MachineSnapshot::decode(*JSON::parse(line).member("snapshot"));
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

/// Positions at which both lists hold equal elements that are not one shared element.
template <typename T>
std::size_t equalButNotShared(const SharedList<T>& a, const SharedList<T>& b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] == b[i] && a.shared(i) != b.shared(i))
            ++count;
    return count;
}

/// The line with `from` (which it holds) replaced by `to`.
std::string replaced(std::string line, const std::string& from, const std::string& to) {
    std::size_t at = line.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? line : line.replace(at, from.size(), to);
}

/// The line of the snapshot with one of its members set to `value` (left out when nothing).
std::string withMember(const std::string& line, const std::string& key,
                       const std::optional<JSON>& value) {
    JSON whole = JSON::parse(line);
    JSON::Object& snapshot = *(*whole.asObject())["snapshot"].asObject();
    if (value)
        snapshot.insert_or_assign(key, *value);
    else
        snapshot.erase(key);
    return whole.serialized();
}

} // namespace

TEST(SnapshotLineReader, EachSnapshotIsTheWholeDecodeAndOnlyWhatChangedIsDecodedAgain) {
    const MachineSnapshot first = snapshotsteps::fleet(150);
    SnapshotLineReader reader;
    MachineSnapshot snapshot = first;
    std::optional<MachineSnapshot> last;
    for (const snapshotsteps::Step& step : snapshotsteps::steps(first)) {
        step.change(snapshot);
        const std::string sent = TolvanDaemon::snapshotEvent(snapshot);
        std::string line = sent;
        SnapshotLineReader::Read read = reader.read(line);
        ASSERT_TRUE(read.taken) << step.what;
        ASSERT_TRUE(read.snapshot) << step.what;
        EXPECT_EQ(*read.snapshot, *wholeDecode(sent)) << step.what;
        EXPECT_EQ(read.decoded, step.fresh) << step.what;
        if (last) {
            // What did not change is the last snapshot's own element: the fleet's comparisons
            // pass over it by its pointer.
            EXPECT_EQ(equalButNotShared(last->agents, read.snapshot->agents), 0u) << step.what;
            EXPECT_EQ(equalButNotShared(last->queue, read.snapshot->queue), 0u) << step.what;
            EXPECT_EQ(equalButNotShared(last->workspaces, read.snapshot->workspaces), 0u)
                << step.what;
            if (last->statusLines && read.snapshot->statusLines)
                EXPECT_EQ(equalButNotShared(last->statusLines->entries(),
                                            read.snapshot->statusLines->entries()),
                          0u)
                    << step.what;
        }
        last = read.snapshot;
    }
}

TEST(SnapshotLineReader, ALineOfAnotherShapeIsLeftToTheWholeParse) {
    const std::string base = TolvanDaemon::snapshotEvent(snapshotsteps::fleet(5));
    struct Case {
        const char* what;
        std::string line;
        bool json; // the whole parse reads it
    };
    const std::vector<Case> cases = {
        {"a conversation event",
         R"({"event":"conversation","kind":"full","pane":"%1","transcript":[]})", true},
        {"a reply", R"({"id":1,"result":{}})", true},
        {"a snapshot event with a member more", replaced(base, "{", R"({"id":0,)"), true},
        {"the event's name escaped", replaced(base, R"("snapshot")", R"("snap\u0073hot")"), true},
        {"a list written twice", replaced(base, R"("snapshot":{)", R"("snapshot":{"agents":[],)"),
         true},
        {"an element that is not JSON", replaced(base, R"("agent":"claude")", R"("agent":claude)"),
         false},
        {"a key that is not JSON",
         replaced(base, R"("statusLines":{"%0")", R"("statusLines":{"%\q")"), false},
        {"an element that is not JSON after one that does not decode",
         replaced(replaced(base, R"("paneID":"%3",)", ""), R"("hasRecord":false)",
                  R"("hasRecord":fals)"),
         false},
        {"a line cut short", base.substr(0, base.size() - 1), false},
        {"bytes after the snapshot", base + "x", false},
        {"bytes after a member's text", replaced(base, R"("machine":"box")", R"("machine":"box"x)"),
         false},
        {"bytes after an element", replaced(base, R"(}],"layouts")", R"(}x],"layouts")"), false},
        {"bytes after a list", replaced(base, R"(],"layouts")", R"(]x,"layouts")"), false},
    };
    for (const Case& c : cases) {
        SnapshotLineReader reader;
        std::string first = base;
        ASSERT_TRUE(reader.read(first).taken);
        std::string line = c.line;
        EXPECT_FALSE(reader.read(line).taken) << c.what;
        EXPECT_EQ(line, c.line) << c.what << ": the line is left for the whole parse";
        EXPECT_EQ(JSON::parse(c.line, std::nothrow).has_value(), c.json) << c.what;
        // What the reader kept is the last snapshot it took.
        std::string again = base;
        SnapshotLineReader::Read read = reader.read(again);
        EXPECT_EQ(read.decoded, 0u) << c.what;
    }
}

TEST(SnapshotLineReader, ASnapshotIsReadOrRefusedAsTheWholeDecodeReadsIt) {
    const MachineSnapshot snapshot = snapshotsteps::fleet(5);
    const std::string base = TolvanDaemon::snapshotEvent(snapshot);
    const std::string inner = JSON::parse(base).member("snapshot")->serialized();
    struct Case {
        const char* what;
        std::string line;
        bool decodes;
        std::size_t decodedAfter; // elements decoded again when the first line comes back
    };
    const std::vector<Case> cases = {
        {"an agent without its pane", replaced(base, R"("paneID":"%3",)", ""), false, 0},
        {"agents that are no list", withMember(base, "agents", JSON::Object{}), false, 0},
        {"no time taken", withMember(base, "takenAt", std::nullopt), false, 0},
        {"a status line that is no object", replaced(base, R"("%2":{)", R"("%2":7,"%2a":{)"), false,
         0},
        {"status lines null: none", withMember(base, "statusLines", JSON(nullptr)), true,
         snapshot.statusLines->size()},
        {"tabs null: none", withMember(base, "tabs", JSON(nullptr)), true, snapshot.tabs->size()},
        {"members in another order, with spaces between",
         "{ \"snapshot\" :\n " + inner + " ,\t\"event\" : \"snapshot\" }\n", true, 0},
    };
    for (const Case& c : cases) {
        SnapshotLineReader reader;
        std::string first = base;
        ASSERT_TRUE(reader.read(first).taken);
        std::string line = c.line;
        SnapshotLineReader::Read read = reader.read(line);
        EXPECT_TRUE(read.taken) << c.what;
        std::optional<MachineSnapshot> whole = wholeDecode(c.line);
        EXPECT_EQ(whole.has_value(), c.decodes) << c.what;
        EXPECT_EQ(read.snapshot, whole) << c.what;
        std::string again = base;
        EXPECT_EQ(reader.read(again).decoded, c.decodedAfter) << c.what;
    }
}

TEST(SnapshotLineReader, AnElementNestedDeeperThanTheWholeParseTakesIsRefusedWithItsLine) {
    // Each element is parsed from its own bytes, where its levels count from itself: nested
    // just past what the whole line may hold, it parses alone though the whole parse refuses
    // the line. Every place the reader parses a part of the line alone.
    const std::string base = TolvanDaemon::snapshotEvent(snapshotsteps::fleet(5));
    const std::vector<std::pair<const char*, std::string>> places = {
        {"an agent", R"("agents":[{)"},
        {"a queue item", R"("queue":[{)"},
        {"a space", R"("workspaces":[{)"},
        {"a tab", R"("tabs":[{)"},
        {"a layout", R"("layouts":[{)"},
        {"a status line", R"("statusLines":{"%0":{)"},
        {"a member of its own", R"("snapshot":{)"},
    };
    for (const auto& [what, at] : places) {
        bool someTaken = false, someRefused = false;
        for (std::size_t nesting = 500; nesting <= 510; ++nesting) {
            const std::string nested =
                "\"deep\":" + std::string(nesting, '[') + "0" + std::string(nesting, ']');
            const std::string line = replaced(base, at, at + nested + ",");
            SCOPED_TRACE(std::string(what) + " nested " + std::to_string(nesting));
            // Parsed alone, the nested value is far within the limit.
            ASSERT_TRUE(JSON::parse("{" + nested + "}", std::nothrow));
            SnapshotLineReader reader;
            std::string first = base;
            ASSERT_TRUE(reader.read(first).taken);
            std::string read = line;
            SnapshotLineReader::Read out = reader.read(read);
            if (JSON::parse(line, std::nothrow)) {
                someTaken = true;
                ASSERT_TRUE(out.taken);
                EXPECT_EQ(out.snapshot, wholeDecode(line));
            } else {
                someRefused = true;
                EXPECT_FALSE(out.taken) << "the whole parse refuses the line";
                EXPECT_EQ(read, line);
            }
        }
        // The nestings tried reach both sides of the limit.
        EXPECT_TRUE(someTaken) << what;
        EXPECT_TRUE(someRefused) << what;
    }
}
