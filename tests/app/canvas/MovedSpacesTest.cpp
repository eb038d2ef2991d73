// Where panes moved into spaces of their own came from: the record's keys, its stored form and
// what an unreadable one gives, the fleet's one store, and when a pane may move out or go back.

#include "app/canvas/MovedSpaces.hpp"
#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/FleetDefaults.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using apptest::TempDir;

namespace movedspacestest {

/// Remembered values that count their writes.
struct CountingDefaults : MemoryDefaults {
    bool set(std::string_view key, JSON value) override {
        ++writes;
        return MemoryDefaults::set(key, std::move(value));
    }
    int writes = 0;
};

PopOutOrigin bare() {
    PopOutOrigin origin;
    origin.workspace = "w1";
    origin.tab = "w1:t2";
    origin.index = 1;
    return origin;
}

PopOutOrigin full() {
    PopOutOrigin origin = bare();
    origin.neighbor = "w1:p3";
    origin.direction = "right";
    origin.ratio = 0.4;
    origin.first = true;
    origin.panes = std::vector<std::string>{"", "w1:p3", "w1:p4"};
    origin.shape = "(right 0.4 * (down 0.5 * *))";
    return origin;
}

PanexAgent agentIn(const std::string& pane, const std::string& tab, const std::string& space) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.tabID = tab;
    agent.workspaceID = space;
    agent.agent = "claude";
    return agent;
}

/// Space w1 with p1 in tab t1 and, when `second`, p2 in tab t2; space w2 with p3 alone.
MachineSnapshot spaces(bool second) {
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    for (const char* id : {"w1", "w2"}) {
        PanexWorkspace space;
        space.workspaceID = id;
        space.label = id;
        s.workspaces.push_back(space);
    }
    s.agents = {agentIn("p1", "t1", "w1"), agentIn("p3", "t3", "w2")};
    if (second)
        s.agents.push_back(agentIn("p2", "t2", "w1"));
    return s;
}

} // namespace movedspacestest

using namespace movedspacestest;

TEST(MovedSpaces, KeysStoredFormAndUnreadableData) {
    // Machine and space are joined by U+001F, so these are two records.
    EXPECT_NE(MovedSpaces::keyOf("a", "bc"), MovedSpaces::keyOf("ab", "c"));

    // A bare origin writes only its four required members and reads back the same.
    JSON bareJSON = encodeOrigin(bare());
    ASSERT_TRUE(bareJSON.asObject());
    std::vector<std::string> members;
    for (const auto& [name, value] : *bareJSON.asObject())
        members.emplace_back(name);
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<std::string>{"first", "index", "tab", "workspace"}));
    for (const PopOutOrigin& origin : {bare(), full()})
        EXPECT_EQ(decodeOrigin(JSON::parse(encodeOrigin(origin).serialized())), origin);
    EXPECT_THROW(decodeOrigin(JSON::parse(R"({"workspace":"w1","tab":"t1","index":0})")),
                 JSONError);

    // Recorded origins survive into a new store over the same values.
    CountingDefaults defaults;
    {
        MovedSpaces store(defaults);
        store.record("A", "w5", full());
        store.record("B", "w5", bare());
    }
    MovedSpaces again(defaults);
    EXPECT_EQ(again.origin("A", "w5"), full());
    EXPECT_EQ(again.origin("B", "w5"), bare());
    EXPECT_EQ(again.origin("A", "w6"), std::nullopt);

    // Forgetting what is not stored writes nothing; forgetting a record writes once.
    int before = defaults.writes;
    again.forget("A", "w6");
    EXPECT_EQ(defaults.writes, before);
    again.forget("A", "w5");
    EXPECT_EQ(defaults.writes, before + 1);
    EXPECT_EQ(MovedSpaces(defaults).origin("A", "w5"), std::nullopt);

    // Data that does not read starts empty, writes nothing, and the next record replaces it.
    for (JSON corrupt : {JSON("not an object"),
                         JSON::parse(R"({"A\u001fw5":{"workspace":"w1"},"B\u001fw1":{}})")}) {
        defaults.set(MovedSpaces::key, corrupt);
        before = defaults.writes;
        MovedSpaces fresh(defaults);
        EXPECT_TRUE(fresh.origins().empty());
        EXPECT_EQ(defaults.writes, before);
        fresh.record("A", "w7", bare());
        EXPECT_EQ(MovedSpaces(defaults).origins().size(), 1u);
    }
}

TEST(MovedSpaces, AFleetHasOneStoreReadOnceAndAnotherFleetItsOwn) {
    TempDir dir;
    auto main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet = apptest::offlineFleet(dir.path(), main, spaces(true));
    auto defaults = std::make_shared<MemoryDefaults>();
    defaults->set(MovedSpaces::key,
                  JSON(JSON::Object{{MovedSpaces::keyOf("A", "w2"), encodeOrigin(bare())}}));
    fleet->useDefaults(defaults);

    MovedSpaces& first = MovedSpaces::shared(*fleet);
    first.moving.insert({"A", "p1"});
    MovedSpaces& second = MovedSpaces::shared(*fleet);
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(second.moving.contains(AgentRef{"A", "p1"}));
    EXPECT_EQ(second.origin("A", "w2"), bare());
    // A value written behind the store's back is not read again.
    defaults->set(MovedSpaces::key, JSON(JSON::Object{}));
    EXPECT_EQ(MovedSpaces::shared(*fleet).origin("A", "w2"), bare());

    TempDir otherDir;
    std::unique_ptr<Fleet> other = apptest::offlineFleet(otherDir.path(), main, spaces(true));
    EXPECT_NE(&MovedSpaces::shared(*other), &first);
    EXPECT_TRUE(MovedSpaces::shared(*other).moving.empty());
}

TEST(MovedSpaces, APaneMovesOutWhenItSharesItsSpaceAndGoesBackWhileItsOriginSpaceStands) {
    TempDir dir;
    auto main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet = apptest::offlineFleet(dir.path(), main, spaces(false));
    fleet->useDefaults(std::make_shared<MemoryDefaults>());
    CanvasController canvas(*fleet);
    // Alone in its space: nowhere to move out of. A second pane in another tab of the space
    // counts.
    EXPECT_FALSE(canvas.canMoveToOwnSpace({"A", "p1"}));
    fleet->applySnapshot(spaces(true), "A");
    EXPECT_TRUE(canvas.canMoveToOwnSpace({"A", "p1"}));
    EXPECT_FALSE(canvas.canMoveToOwnSpace({"A", "nobody"}));

    // p3's space w2 was made by a move out of w1.
    EXPECT_FALSE(canvas.canPutBack({"A", "p3"}));
    PopOutOrigin origin = bare();
    MovedSpaces::shared(*fleet).record("A", "w2", origin);
    EXPECT_TRUE(canvas.canPutBack({"A", "p3"}));
    EXPECT_FALSE(canvas.canPutBack({"A", "p1"})) << "w1 has no record";
    // Its origin space closed: no put-back, and the record stays.
    MachineSnapshot closed = spaces(true);
    closed.workspaces.eraseIf([](const PanexWorkspace& w) { return w.workspaceID == "w1"; });
    closed.agents.eraseIf([](const PanexAgent& a) { return a.workspaceID == "w1"; });
    fleet->applySnapshot(closed, "A");
    EXPECT_FALSE(canvas.canPutBack({"A", "p3"}));
    EXPECT_EQ(MovedSpaces::shared(*fleet).origin("A", "w2"), origin);
}
