// What the control socket's "state" says of the real main window against the real system
// (panex-sim with a scripted agent and tolvand): the pane the user opened from the agents panel
// is listed among the shown panes with its conversation while it is on screen, and leaves the
// list when the settings cover it; what the user typed into the sidebar's search is listed as
// the sidebar lists it.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/conversation/ConversationFeeds.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ControlStateExport.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

using namespace tolvan;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace controlstatewindow {

/// The state's shown pane of `ref`, when it lists it.
std::optional<JSON> shownPane(const Fleet& fleet, const AgentRef& ref) {
    JSON state = controlState(fleet, std::nullopt);
    const JSON* shown = state.member("shown_panes");
    if (!shown || !shown->asArray())
        return std::nullopt;
    for (const JSON& pane : *shown->asArray())
        if (pane.stringMember("machine") && *pane.stringMember("machine") == ref.machine &&
            pane.stringMember("pane_id") && *pane.stringMember("pane_id") == ref.pane)
            return pane;
    return std::nullopt;
}

std::string text(const JSON* json) {
    return json && json->asString() ? std::string(*json->asString()) : std::string();
}

} // namespace controlstatewindow

TEST(ControlStateWindow, TheStateListsThePaneOnScreenAndTheSidebarsSearchHits) {
    e2e::System system({e2e::agentPane("fixer", simtest::scenario("works-and-finishes.json"))}, 4,
                       1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    const std::string pane = rig.firstAgentPane(machine, 60);
    ASSERT_FALSE(pane.empty());
    const AgentRef ref{machine, pane};
    UserRoad road(rig);

    // The user opens the agent from the panel: its conversation is on screen, with the agent's
    // last reply once the agent has given it.
    QQuickItem* row = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            row = windowtest::findItem(rig.item("agents-list"), [&](QQuickItem* item) {
                return item->objectName() == QString::fromStdString("agent-" + pane);
            });
            return row != nullptr;
        },
        20));
    ASSERT_TRUE(road.press(row));
    const std::string reply =
        "The test now waits on a deadline instead of sleeping; all three timeout tests pass.";
    std::optional<JSON> shown;
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            shown = controlstatewindow::shownPane(rig.fleet(), ref);
            return shown && controlstatewindow::text(shown->member("last_reply")) == reply;
        },
        60))
        << (shown ? shown->serialized() : controlState(rig.fleet(), std::nullopt).serialized());
    ASSERT_TRUE(shown);
    EXPECT_EQ(controlstatewindow::text(shown->member("kind")), "claude");
    EXPECT_GE(shown->member("entries")->asDouble().value_or(0), 2);
    // Its feed knows it is looked at: it is polled, when it is, at the pace of a pane in sight.
    std::shared_ptr<ConversationFeeds> feeds = ConversationFeeds::of(rig.fleet());
    ASSERT_TRUE(feeds);
    EXPECT_EQ(feeds->demand(ref), ConversationDemand::visible);

    // Under the settings no conversation is in sight; the pane is still fed in the background.
    rig.key(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.fleet().screen() == Screen::settings; }, 10));
    EXPECT_TRUE(rig.settleUntil(
        [&] { return !controlstatewindow::shownPane(rig.fleet(), ref).has_value(); }, 10))
        << controlState(rig.fleet(), std::nullopt).serialized();
    EXPECT_EQ(feeds->demand(ref), ConversationDemand::synced);
    rig.key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(rig.settleUntil(
        [&] { return controlstatewindow::shownPane(rig.fleet(), ref).has_value(); }, 10));

    // The sidebar's search: what it lists, the state lists, in its order.
    QQuickItem* search = rig.item("sidebar-search");
    ASSERT_TRUE(search);
    ASSERT_TRUE(road.press(search));
    rig.type("fixer");
    JSON hits;
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            hits = *controlState(rig.fleet(), std::nullopt).member("search_hits");
            return hits.asArray() && !hits.asArray()->empty();
        },
        20))
        << controlState(rig.fleet(), std::nullopt).serialized();
    ASSERT_TRUE(hits.asArray());
    bool agentHit = false;
    for (const JSON& hit : *hits.asArray()) {
        EXPECT_EQ(controlstatewindow::text(hit.member("machine")), machine) << hit.serialized();
        if (controlstatewindow::text(hit.member("kind")) == "agent") {
            agentHit = true;
            EXPECT_EQ(controlstatewindow::text(hit.member("pane")), pane);
            EXPECT_TRUE(rig.visibleText(controlstatewindow::text(hit.member("title"))))
                << hit.serialized();
        }
    }
    EXPECT_TRUE(agentHit) << hits.serialized();
    rig.picture("control-state-search.png");
}

#endif
