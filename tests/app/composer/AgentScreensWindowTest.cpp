// What scripted agents on panex-sim behind a real tolvand show in the real main window: a turn
// that ends on a failed request, a Codex plan answered from the reply strip, and the agent text
// on a screen (a faint suggestion, a plan menu) that must never become the user's draft.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/composer/PromptController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

using namespace tolvan;
using windowtest::WindowRig;

namespace agent_screens_window_test {

const std::string scenarios = std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/";

/// The window on a real daemon over one scripted agent, showing that agent's pane.
struct OnAnAgent {
    explicit OnAnAgent(const std::string& scenario)
        : system({e2e::agentPane("agent", scenario)}, 4, 1) {
        system.daemon().panexTool = PANEX_SIM_BIN;
        system.daemon().start();
        rig.fleet().holdLaunchJump();
        machine = system.daemon().machine();
        rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    }
    /// Opens the window at `width` x `height` on the agent's pane; false when it did not show.
    bool open(int width = 1320, int height = 840) {
        if (!rig.open())
            return false;
        // The app starts reading the agents' prompt lines into their drafts at launch.
        PromptController(rig.fleet()).startPromptMirror();
        rig.window()->resize(width, height);
        pane = rig.firstAgentPane(machine, 60);
        if (pane.empty())
            return false;
        rig.fleet().show({machine, pane});
        return rig.settleUntil([&] { return rig.visible("composer-editor"); }, 30);
    }
    AgentRef ref() const { return {machine, pane}; }
    /// The queue's item of the pane, if it has one.
    std::optional<AttentionItem> item() {
        MachineState* state = rig.fleet().machine(machine);
        if (!state || !state->snapshot())
            return std::nullopt;
        for (const AttentionItem& each : state->snapshot()->queue)
            if (each.card.paneID == pane)
                return each;
        return std::nullopt;
    }
    /// What the composer's editor shows.
    std::string composerText() const {
        QQuickItem* editor = rig.item("composer-editor");
        return editor ? editor->property("text").toString().toStdString() : "<no composer>";
    }

    e2e::System system;
    WindowRig rig;
    std::string machine;
    std::string pane;
};

/// The agent's row in the sidebar, which holds what the row shows.
QQuickItem* agentRowFace(WindowRig& rig, const std::string& pane) {
    return windowtest::findItem(rig.item("agents-list"), [&](QQuickItem* item) {
        return item->objectName() == QString::fromStdString("agent-" + pane);
    });
}

/// The pane's screen as the multiplexer keeps it.
std::string simScreen(simtest::SimProcess& sim, const std::string& pane) {
    panex::PanexJSON read =
        sim.call("pane.read", panex::PanexJSON::object({{"pane_id", pane}, {"source", "visible"}}));
    const panex::PanexJSON* result = read.member("read");
    const panex::PanexJSON* text = result ? result->member("text") : nullptr;
    return text && text->asString() ? std::string(*text->asString()) : std::string();
}

std::string prop(QQuickItem* item, const char* name) {
    return item ? item->property(name).toString().toStdString() : "<none>";
}

/// Every visible text under `root` that contains `needle`.
std::vector<std::string> textsWith(QQuickItem* root, const std::string& needle) {
    std::vector<std::string> found;
    windowtest::window_rig::collect(root, [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() == 0)
            return true;
        const QVariant text = item->property("text");
        if (text.isValid()) {
            const std::string shown = text.toString().toStdString();
            if (shown.find(needle) != std::string::npos)
                found.push_back(shown);
        }
        return false;
    });
    return found;
}

} // namespace agent_screens_window_test

using namespace agent_screens_window_test;

TEST(AgentScreensWindow, ATurnThatEndsOnAFailedRequestShowsAsStoppedWithItsMessage) {
    OnAnAgent scene(scenarios + "error.json");
    ASSERT_TRUE(scene.open());
    WindowRig& rig = scene.rig;
    const std::string message = "Overloaded (529)";
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* face = agentRowFace(rig, scene.pane);
            return face && !prop(face, "entryLabel").empty() && rig.visible("strip-title") &&
                   !textsWith(rig.window()->contentItem(), message).empty();
        },
        90))
        << textsWith(rig.window()->contentItem(), "Overloaded").size() << " row "
        << prop(agentRowFace(rig, scene.pane), "entryLabel") << ", strip "
        << prop(rig.item("strip-title"), "text");
    // A moment more: a finished turn would follow the error's item if the record said so.
    rig.settle(3);
    ASSERT_TRUE(scene.item());
    EXPECT_EQ(scene.item()->kind, AttentionKind::error);

    // The sidebar's row and the strip name it as stopped, with the error's mark; the failure's
    // message stands in the conversation over the strip.
    EXPECT_EQ(prop(agentRowFace(rig, scene.pane), "entryLabel"), "Stopped");
    QQuickItem* strip = rig.item("strip-title");
    while (strip && !strip->property("symbol").isValid())
        strip = strip->parentItem();
    EXPECT_EQ(prop(rig.item("strip-title"), "text"), "Stopped");
    EXPECT_EQ(prop(strip, "symbol"), "xmark.octagon.fill");
    EXPECT_TRUE(rig.visibleText("API Error: " + message));
    EXPECT_TRUE(textsWith(rig.window()->contentItem(), "Turn finished").empty());
    rig.picture("agent-screens-api-error.png");
}

TEST(AgentScreensWindow, ACodexPlanShowsWithoutItsMarkupAndOnceAnsweredIsNoLongerAWait) {
    OnAnAgent scene(scenarios + "codex-plan.json");
    ASSERT_TRUE(scene.open());
    WindowRig& rig = scene.rig;
    auto chooseInStrip = [&](const std::string& choice) {
        ASSERT_TRUE(rig.settleUntil(
            [&] { return windowtest::entryOffering(rig.fleet(), choice).has_value(); }, 90))
            << choice;
        QQuickItem* button = nullptr;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                button = windowtest::findItem(rig.item("reply-strips"), [&](QQuickItem* item) {
                    return item->isVisible() &&
                           item->property("title").toString().toStdString() == choice &&
                           item->property("number").isValid();
                });
                return button != nullptr;
            },
            30))
            << choice;
        rig.settle(0.5); // where it stays once the strip has grown in
        rig.click(button);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return !windowtest::entryOffering(rig.fleet(), choice).has_value(); }, 30))
            << choice;
    };
    chooseInStrip("Yes, proceed");
    // While the plan's menu is up, the strip shows the plan as its words, and the menu's lines
    // never fill the composer.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return windowtest::entryOffering(rig.fleet(), "Yes, implement this plan").has_value();
        },
        90));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return !textsWith(rig.window()->contentItem(), "Add a storage layer").empty(); },
        30));
    for (int size = 0; size < 3; ++size) {
        rig.window()->resize(std::vector{1320, 800, 2560}[size], std::vector{840, 600, 1440}[size]);
        rig.settle(1.5);
        EXPECT_EQ(scene.composerText(), "") << "at size " << size;
        EXPECT_EQ(rig.fleet().prompts.drafts.text(scene.ref()), "") << "at size " << size;
    }
    rig.window()->resize(1320, 840);
    rig.picture("agent-screens-codex-plan.png");
    EXPECT_TRUE(textsWith(rig.window()->contentItem(), "proposed_plan").empty());

    // Staying in Plan mode is answered from the strip; the agent then waits for nothing.
    const std::string stay = [&] {
        const std::optional<AttentionEntry> plan =
            windowtest::entryOffering(rig.fleet(), "Yes, implement this plan");
        for (const std::string& choice : plan->item.choices)
            if (choice.find("stay in Plan mode") != std::string::npos || choice.find("No") == 0)
                return choice;
        return std::string();
    }();
    ASSERT_FALSE(stay.empty());
    chooseInStrip(stay);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return scene.item() && scene.item()->kind == AttentionKind::finished; }, 90))
        << (scene.item() ? std::string(title(scene.item()->kind)) : std::string("no item"));
    rig.settle(2);
    ASSERT_TRUE(scene.item());
    EXPECT_EQ(scene.item()->kind, AttentionKind::finished);
    // What the user sees of it, in the strip, the sidebar and the conversation: the plan's text,
    // no tags and no wait on it.
    EXPECT_TRUE(textsWith(rig.window()->contentItem(), "proposed_plan").empty());
    EXPECT_TRUE(textsWith(rig.window()->contentItem(), "Blocked").empty());
    EXPECT_NE(prop(rig.item("strip-title"), "text"), "Blocked");
    EXPECT_EQ(prop(agentRowFace(rig, scene.pane), "entryLabel"), "Turn finished");
    EXPECT_FALSE(textsWith(rig.window()->contentItem(), "Wire it into the service").empty());
    EXPECT_EQ(scene.composerText(), "");
    rig.picture("agent-screens-codex-plan-answered.png");
}

TEST(AgentScreensWindow, AnAgentsFaintSuggestionIsNeverTheUsersDraft) {
    e2e::Scratch scratch;
    const std::string scenario = scratch.path() + "/suggests.json";
    const std::string suggestion = "Build and run the tests";
    e2e::writeFile(scenario, R"({"agent": "claude", "title": "Cache", "steps": [
        {"do": "user", "text": "Add a cache to the notes service"},
        {"do": "work", "seconds": 1, "activity": "Thinking"},
        {"do": "say", "text": "The cache is in."},
        {"do": "finish", "suggest": ")" +
                                 suggestion + R"("}]})");
    OnAnAgent scene(scenario);
    ASSERT_TRUE(scene.open());
    WindowRig& rig = scene.rig;
    // The suggestion is on the agent's screen, as its multiplexer shows it.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return simScreen(scene.system.sim(), scene.pane).find(suggestion) != std::string::npos;
        },
        90));
    // The prompt line is read again and again, the pane resized with the window in between.
    struct Size {
        int width, height;
    };
    for (const Size& size : {Size{1320, 840}, Size{800, 600}, Size{2560, 1440}, Size{1320, 840}}) {
        rig.window()->resize(size.width, size.height);
        rig.settle(1.5);
        EXPECT_EQ(scene.composerText(), "") << size.width << "x" << size.height;
        EXPECT_EQ(rig.fleet().prompts.drafts.text(scene.ref()), "")
            << size.width << "x" << size.height;
    }
    // What the user types is all the draft holds.
    rig.click(rig.item("composer-editor"));
    rig.type("now");
    ASSERT_TRUE(rig.settleUntil([&] { return scene.composerText() == "now"; }, 10))
        << scene.composerText();
    rig.settle(2);
    EXPECT_EQ(scene.composerText(), "now");
    EXPECT_EQ(rig.fleet().prompts.drafts.text(scene.ref()), "now");
    rig.picture("agent-screens-suggestion.png");
}

#endif
