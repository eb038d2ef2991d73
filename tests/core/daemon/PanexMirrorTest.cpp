// Waiting counts mirrored into the stand-in multiplexer: only what changed is sent between full
// passes, counts that fall to zero clear their token, and the window title follows the total.

#include "core/daemon/PanexMirror.hpp"
#include "core/panex/PanexClient.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using namespace std::chrono_literals;

namespace {

AttentionItem item(AttentionKind kind, const std::string& workspace) {
    AttentionItem made;
    made.kind = kind;
    made.card.workspaceID = workspace;
    return made;
}

std::optional<std::string> token(const PanexClient& panex, const std::string& workspace) {
    for (const PanexWorkspace& space : panex.workspaces())
        if (space.workspaceID == workspace) {
            auto found = space.tokens.find(PanexMirror::token);
            return found == space.tokens.end() ? std::nullopt : std::optional(found->second);
        }
    return std::nullopt;
}

/// A snapshot of one space and nothing in it.
MachineSnapshot withSpace(const std::string& space) {
    MachineSnapshot snapshot;
    snapshot.workspaces.resize(1);
    snapshot.workspaces[0].workspaceID = space;
    return snapshot;
}

} // namespace

TEST(PanexMirror, CountsTitlesAndToasts) {
    MachineSnapshot snapshot;
    snapshot.workspaces.resize(2);
    snapshot.workspaces[0].workspaceID = "w1";
    snapshot.workspaces[1].workspaceID = "w2";
    snapshot.queue = {item(AttentionKind::question, "w1"), item(AttentionKind::finished, "w1"),
                      item(AttentionKind::permission, "w1"), item(AttentionKind::error, "w9")};
    EXPECT_EQ(PanexMirror::waiting(snapshot),
              (std::map<std::string, int>{{"w1", 2}, {"w2", 0}, {"w9", 1}}));

    EXPECT_EQ(PanexMirror::title(0), std::nullopt);
    EXPECT_EQ(PanexMirror::title(3), "3 waiting \u00B7 Tolvan");

    OutputWatch watch;
    watch.text = "PASS";
    EXPECT_EQ(PanexMirror::toast(watch, "tests").serialized(),
              "{\"sound\":\"done\",\"title\":\"tests printed \u201CPASS\u201D\"}");
    watch.line = "12 PASS";
    EXPECT_EQ(*PanexMirror::toast(watch, "tests").stringMember("body"), "12 PASS");
}

TEST(PanexMirror, SendsOnlyWhatChangedBetweenFullPasses) {
    simtest::SimProcess sim(
        {"--layout", std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/layouts/demo.json"});
    PanexClient panex(sim.socket());
    std::string space = panex.workspaces().at(0).workspaceID;
    PanexMirror mirror(panex, {.spaceTokens = true, .windowTitle = true, .toastWatches = false});

    MachineSnapshot snapshot = withSpace(space);
    // An item of a space the multiplexer does not know: its token fails and is tried again.
    snapshot.queue = {item(AttentionKind::question, space), item(AttentionKind::plan, space),
                      item(AttentionKind::question, "w-gone")};
    Date t0 = std::chrono::system_clock::now();
    EXPECT_EQ(mirror.apply(snapshot, t0), 2) << "one token and the title";
    EXPECT_EQ(token(panex, space), "2");
    EXPECT_EQ(mirror.apply(snapshot, t0 + 10s), 0) << "nothing changed";

    snapshot.queue.clear();
    EXPECT_EQ(mirror.apply(snapshot, t0 + 20s), 2) << "the cleared token and the cleared title";
    EXPECT_EQ(token(panex, space), std::nullopt);
    EXPECT_EQ(mirror.apply(snapshot, t0 + 30s), 0);
    EXPECT_EQ(mirror.apply(snapshot, t0 + 301s), 1) << "every token again after five minutes";
    EXPECT_EQ(mirror.apply(snapshot, t0 + 302s), 0);
}

// A snapshot made from the last one shares its lists: one item changed among them is counted
// again and sent, and the one it replaced is not taken for it.
TEST(PanexMirror, AQueueThatChangedInOneItemIsCountedAgain) {
    simtest::SimProcess sim(
        {"--layout", std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/layouts/demo.json"});
    PanexClient panex(sim.socket());
    std::string space = panex.workspaces().at(0).workspaceID;
    PanexMirror mirror(panex, {.spaceTokens = true, .windowTitle = false, .toastWatches = false});

    MachineSnapshot snapshot = withSpace(space);
    for (int i = 0; i < 300; ++i)
        snapshot.queue.push_back(item(AttentionKind::finished, space));
    Date t0 = std::chrono::system_clock::now();
    EXPECT_EQ(mirror.apply(snapshot, t0), 1);
    EXPECT_EQ(token(panex, space), std::nullopt);

    MachineSnapshot next = snapshot;
    next.queue.set(150, item(AttentionKind::question, space));
    EXPECT_EQ(mirror.apply(next, t0 + 10s), 1);
    EXPECT_EQ(token(panex, space), "1");
    EXPECT_EQ(mirror.apply(next, t0 + 20s), 0) << "nothing changed";
    EXPECT_EQ(mirror.apply(snapshot, t0 + 30s), 1) << "the item as it was";
    EXPECT_EQ(token(panex, space), std::nullopt);
}
