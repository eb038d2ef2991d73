// What scripted agents on panex-sim behind a real tolvand show in the real main window: a turn
// that ends on a failed request, a Codex plan answered from the reply strip (one wait, one desktop
// notification), and the agent text on a screen (a faint suggestion, a plan menu) that must never
// become the user's draft, read while the user resizes the pane through its live terminal.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/composer/PromptController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/AttentionNotifier.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>

#include <map>
#include <set>

using namespace tolvan;
using windowtest::WindowRig;

namespace agent_screens_window_test {

/// The pane's width in cells as the multiplexer lays it out; 0 when it is not laid out.
int simWidth(simtest::SimProcess& sim, const std::string& pane) {
    if (std::optional<TabLayout> layout = windowtest::simLayout(sim, pane))
        for (const PaneFrame& frame : layout->panes)
            if (frame.paneID == pane)
                return static_cast<int>(frame.rect.width);
    return 0;
}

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
    /// Shows the pane's live terminal, or its conversation again, by the window's Ctrl+T; false
    /// when the view did not come.
    bool showTerminal(bool shown) {
        rig.key(Qt::Key_T, Qt::ControlModifier);
        return rig.settleUntil(
            [&] {
                return shown ? rig.visible("live-terminal")
                             : !rig.visible("live-terminal") && rig.visible("composer-editor");
            },
            10);
    }
    /// Resizes the window while the live terminal shows; false unless the multiplexer then lays
    /// the pane out at the grid the terminal draws, as the pane's cell holds it.
    bool resizeShowingTerminal(int width, int height) {
        rig.window()->resize(width, height);
        rig.settle(1); // the terminal fits its grid to the cell once the cell stopped changing
        return rig.settleUntil(
            [&] {
                QQuickItem* terminal = rig.item("live-terminal");
                const int cols = terminal ? terminal->property("cols").toInt() : 0;
                return cols > 1 && simWidth(system.sim(), pane) == cols;
            },
            30);
    }
    /// The pane's prompt line as the app last read it from the agent's screen; nothing while
    /// the line was never read (or could not be).
    std::optional<std::string> promptRead() {
        auto found = rig.fleet().prompts.promptInPanex.find(ref());
        if (found == rig.fleet().prompts.promptInPanex.end())
            return std::nullopt;
        return found->second;
    }

    e2e::System system;
    WindowRig rig;
    std::string machine;
    std::string pane;
};

/// The desktop's notification service as the app hands it its notifications.
struct Notifications : NotificationCenter {
    std::vector<Request> added;
    void setCategories(const std::vector<Category>&) override {}
    void add(const Request& request) override { added.push_back(request); }
    void removeDelivered(const std::vector<std::string>&) override {}
    /// Each notification that went up, by request (an update in place is the same one), with the
    /// titles it showed in turn.
    std::map<std::string, std::vector<std::string>> shown() const {
        std::map<std::string, std::vector<std::string>> titles;
        for (const Request& request : added)
            titles[request.identifier].push_back(request.title);
        return titles;
    }
};

void pictures(WindowRig& rig, const std::string& name) {
    rig.pictures(name);
}

/// Resizes the window to each size in turn, as the user does, and expects neither the composer
/// nor the pane's draft to hold any text at any of them; a picture of each size but the usual
/// one is written as `stem`-WxH.
void expectNoDraftAtEachSize(OnAnAgent& scene, std::initializer_list<QSize> sizes,
                             const std::string& stem) {
    WindowRig& rig = scene.rig;
    for (const QSize size : sizes) {
        rig.window()->resize(size);
        rig.settle(1.5);
        EXPECT_EQ(scene.composerText(), "") << size.width() << "x" << size.height();
        EXPECT_EQ(rig.fleet().prompts.drafts.text(scene.ref()), "")
            << size.width() << "x" << size.height();
        if (size.width() != 1320)
            pictures(rig, stem + "-" + std::to_string(size.width()) + "x" +
                              std::to_string(size.height()));
    }
}

/// The attention label the sidebar's rows give the agent (a pinned row shows it); empty while
/// the pane has no entry.
std::string agentEntryLabel(WindowRig& rig, const std::string& pane) {
    for (const QVariantMap& row : rig.models().agents().rows())
        if (row.value("pane").toString().toStdString() == pane)
            return row.value("entryLabel").toString().toStdString();
    return {};
}

/// The pane's screen as the multiplexer keeps it. "recent_unwrapped" is what the daemon reads a
/// prompt line from: the last lines, each row that fills the pane to its last column joined to
/// the row under it.
std::string simScreen(simtest::SimProcess& sim, const std::string& pane,
                      const std::string& source = "visible") {
    panex::PanexJSON::Object params{{"pane_id", pane}, {"source", source}};
    if (source != "visible")
        params.emplace("lines", 40);
    panex::PanexJSON read = sim.call("pane.read", panex::PanexJSON(std::move(params)));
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

/// Whether the item stands for a wait on the user (a turn's end does not).
bool isWait(const AttentionItem& item) {
    return item.kind != AttentionKind::finished && item.kind != AttentionKind::error;
}

/// Every entry of `pane` the queue held from each change on, while `on`; hooked to the fleet
/// for as long as it lives.
struct PaneEntries {
    PaneEntries(Fleet& fleet, const std::string& pane) : fleet(fleet) {
        fleet.onQueueChange = [this, pane](const std::vector<AttentionEntry>&,
                                           const std::vector<AttentionEntry>& after) {
            if (on)
                for (const AttentionEntry& entry : after)
                    if (entry.item.card.paneID == pane)
                        seen.push_back(entry);
        };
    }
    ~PaneEntries() { fleet.onQueueChange = nullptr; }
    Fleet& fleet;
    bool on = false;
    std::vector<AttentionEntry> seen;
};

/// The titles of the strip's follow-up chips, in order.
std::vector<std::string> followUpTitles(WindowRig& rig) {
    std::vector<std::string> titles;
    for (int i = 0; QQuickItem* chip = rig.item("follow-up-" + std::to_string(i)); ++i)
        titles.push_back(prop(chip, "title"));
    return titles;
}

/// Presses the strip's choice titled `title` as the user does, where it stays once the strip has
/// grown in, and waits until the queue no longer offers `offered`.
void pressInStrip(WindowRig& rig, const std::string& title, const std::string& offered) {
    QQuickItem* button = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            button = windowtest::findItem(rig.item("reply-strips"), [&](QQuickItem* item) {
                return item->isVisible() &&
                       item->property("title").toString().toStdString() == title &&
                       item->property("number").isValid();
            });
            return button != nullptr;
        },
        30))
        << title;
    rig.settle(0.5);
    rig.click(button);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return !windowtest::entryOffering(rig.fleet(), offered).has_value(); }, 30))
        << title;
}

} // namespace agent_screens_window_test

using namespace agent_screens_window_test;

TEST(AgentScreensWindow, ATurnThatEndsOnAFailedRequestShowsAsStoppedWithItsMessage) {
    OnAnAgent scene(simtest::scenario("error.json"));
    ASSERT_TRUE(scene.open());
    WindowRig& rig = scene.rig;
    const std::string message = "Overloaded (529)";
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return !agentEntryLabel(rig, scene.pane).empty() && rig.visible("strip-title") &&
                   !textsWith(rig.window()->contentItem(), message).empty();
        },
        90))
        << textsWith(rig.window()->contentItem(), "Overloaded").size() << " row "
        << agentEntryLabel(rig, scene.pane) << ", strip " << prop(rig.item("strip-title"), "text");
    // A moment more: a finished turn would follow the error's item if the record said so.
    rig.settle(3);
    ASSERT_TRUE(scene.item());
    EXPECT_EQ(scene.item()->kind, AttentionKind::error);

    // The sidebar's row and the strip name it as stopped, with the error's mark; the failure's
    // message stands in the conversation over the strip.
    EXPECT_EQ(agentEntryLabel(rig, scene.pane), "Stopped");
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
    OnAnAgent scene(simtest::scenario("codex-plan.json"));
    ASSERT_TRUE(scene.open());
    WindowRig& rig = scene.rig;
    auto chooseInStrip = [&](const std::string& choice) {
        ASSERT_TRUE(rig.settleUntil(
            [&] { return windowtest::entryOffering(rig.fleet(), choice).has_value(); }, 90))
            << choice;
        pressInStrip(rig, choice, choice);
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
    // In the smallest window the user looks at the pane's live terminal: the pane is laid out
    // at the cell's grid, too narrow for the menu's options, so the agent cuts each option at
    // the last column; read back, each stays a line of its own, the selected option's marker
    // first (nothing wrapped, so nothing is joined).
    rig.window()->resize(800, 600);
    ASSERT_TRUE(scene.showTerminal(true));
    ASSERT_TRUE(scene.resizeShowingTerminal(800, 600));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const std::string screen =
                simScreen(scene.system.sim(), scene.pane, "recent_unwrapped");
            const auto menu = screen.find("\u203a 1. Yes, implement this plan");
            const auto end = screen.find('\n', menu);
            return menu != std::string::npos && end != std::string::npos &&
                   screen.compare(end + 1, 23, "  2. Yes, clear context") == 0;
        },
        30))
        << simWidth(scene.system.sim(), scene.pane) << " columns:\n"
        << simScreen(scene.system.sim(), scene.pane, "recent_unwrapped");
    rig.settle(1.5);
    EXPECT_EQ(rig.fleet().prompts.drafts.text(scene.ref()), "") << "beside the live terminal";
    pictures(rig, "agent-screens-codex-plan-terminal-800x600");
    // Back in the conversation, the pane stays that narrow whatever the window's size.
    ASSERT_TRUE(scene.showTerminal(false));
    expectNoDraftAtEachSize(scene, {QSize(800, 600), QSize(2560, 1440), QSize(1320, 840)},
                            "agent-screens-codex-plan");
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
    // The agent tells it is idle before its screen has dropped the menu: the plan's wait may
    // stand until the screen shows it answered, and no other wait may take its place.
    const std::string waited = scene.item() ? scene.item()->id() : std::string();
    PaneEntries entries(rig.fleet(), scene.pane);
    entries.on = true;
    chooseInStrip(stay);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return scene.item() && scene.item()->kind == AttentionKind::finished; }, 90))
        << (scene.item() ? std::string(title(scene.item()->kind)) : std::string("no item"));
    // Over the following seconds, what the user sees of the pane asks nothing.
    for (int tick = 0; tick < 30; ++tick) {
        rig.settle(0.1);
        ASSERT_TRUE(scene.item());
        EXPECT_EQ(scene.item()->kind, AttentionKind::finished) << title(scene.item()->kind);
        EXPECT_EQ(agentEntryLabel(rig, scene.pane), "Turn finished");
        EXPECT_EQ(prop(rig.item("strip-title"), "text"), "Turn finished");
    }
    entries.on = false;
    for (const AttentionEntry& entry : entries.seen)
        if (isWait(entry.item))
            EXPECT_EQ(entry.id(), waited) << "a wait after the plan's: " << title(entry.item.kind);
    // The finished turn never offers the answered menu's options as replies (a numbered list the
    // agent left on its screen, such as the plan's steps, may stand as choices).
    const std::vector<std::string> chips = followUpTitles(rig);
    ASSERT_FALSE(chips.empty());
    for (const std::string& chip : chips)
        for (const char* answered : {"Yes, ", "No, stay"})
            EXPECT_EQ(chip.find(answered), std::string::npos) << chip;
    // Nor does the answered menu become a draft, whatever the window's size.
    expectNoDraftAtEachSize(scene, {QSize(800, 600), QSize(2560, 1440), QSize(1320, 840)},
                            "agent-screens-codex-plan-answered");
    // What the user sees of it, in the strip, the sidebar and the conversation: the plan's text,
    // no tags and no wait on it.
    EXPECT_TRUE(textsWith(rig.window()->contentItem(), "proposed_plan").empty());
    EXPECT_TRUE(textsWith(rig.window()->contentItem(), "Blocked").empty());
    EXPECT_NE(prop(rig.item("strip-title"), "text"), "Blocked");
    EXPECT_EQ(agentEntryLabel(rig, scene.pane), "Turn finished");
    EXPECT_FALSE(textsWith(rig.window()->contentItem(), "Wire it into the service").empty());
    EXPECT_EQ(scene.composerText(), "");
    rig.picture("agent-screens-codex-plan-answered.png");
}

// A Claude plan approved from the strip stays in the conversation, readable whole above the
// agent's reply to the approval, as a Codex plan does.
TEST(AgentScreensWindow, AnApprovedClaudePlanStaysReadableInTheConversation) {
    OnAnAgent scene(simtest::scenario("plan.json"));
    ASSERT_TRUE(scene.open());
    WindowRig& rig = scene.rig;
    const std::string approve = "Yes, and auto-accept edits";
    ASSERT_TRUE(rig.settleUntil(
        [&] { return windowtest::entryOffering(rig.fleet(), approve).has_value(); }, 90));
    pressInStrip(rig, approve, approve);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return !textsWith(rig.window()->contentItem(), "starting with the export button")
                        .empty();
        },
        60));
    QQuickItem* card = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (card = rig.item("proposed-plan")) && card->isVisible(); }, 30));
    for (const char* step : {"Add an export button to the reports toolbar",
                             "Stream large reports instead of building them in memory",
                             "Test quoting, empty reports and large reports"})
        EXPECT_FALSE(textsWith(card, step).empty()) << step;
    EXPECT_FALSE(textsWith(card, "Proposed plan").empty());
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        rig.window()->resize(size);
        rig.settle(0.5);
        pictures(rig, "agent-screens-claude-plan-approved-" + std::to_string(size.width()) + "x" +
                          std::to_string(size.height()));
    }
}

// The strip's link capsules are those of the reply it answers: once the user has answered and
// the agent replied again with no links, the links of its earlier reply are gone from the strip.
// They are the whole reply's: a long reply's links after its first 1,200 characters show too.
TEST(AgentScreensWindow, TheStripsLinksAreTheNewestReplysOnly) {
    std::string filler;
    while (filler.size() < 2'900)
        filler += "The notes service keeps each note in memory and loses it on a restart. ";
    for (const std::string& before : {std::string(), filler}) {
        SCOPED_TRACE(before.empty() ? "a short reply" : "a reply of 3,000 characters");
        e2e::Scratch folder;
        const std::string scenario = folder.path() + "/links.json";
        e2e::writeFile(
            scenario,
            R"({"agent": "claude", "title": "Pick a database", "steps": [
        {"do": "user", "text": "Add persistence to the notes service"},
        {"do": "work", "seconds": 1, "activity": "Thinking"},
        {"do": "say", "text": ")" +
                before +
                R"(The draft is https://github.com/acme/notes/pull/41 and its checks https://github.com/acme/notes/actions/runs/77 pass."},
        {"do": "ask", "questions": [{"header": "Database", "question": "Which database should the notes service use?",
          "options": [{"label": "SQLite", "description": "One file next to the service"},
                      {"label": "Postgres", "description": "A server the team already runs"}]}]},
        {"do": "work", "seconds": 1, "activity": "Thinking"},
        {"do": "say", "text": "Going with {answer}; the storage layer is in place."},
        {"do": "finish"}]})");
        OnAnAgent scene(scenario);
        ASSERT_TRUE(scene.open(800, 600));
        WindowRig& rig = scene.rig;
        const auto capsules = [&] {
            std::vector<std::string> labels;
            for (QQuickItem* capsule :
                 windowtest::shownNamed(rig.window()->contentItem(), "evidence-capsule"))
                labels.push_back(windowtest::UserRoad::accessibleName(capsule));
            return labels;
        };
        // While the question waits, the reply before it is the newest: its two links show.
        ASSERT_TRUE(rig.settleUntil(
            [&] { return windowtest::entryOffering(rig.fleet(), "SQLite").has_value(); }, 90));
        EXPECT_TRUE(rig.settleUntil([&] { return capsules().size() == 2; }, 30))
            << capsules().size() << " capsules";
        if (!before.empty())
            pictures(rig, "agent-screens-strip-links-long-reply-800x600");
        pressInStrip(rig, "SQLite", "SQLite");
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return !textsWith(rig.window()->contentItem(), "storage layer is in place").empty();
            },
            60));
        ASSERT_TRUE(rig.settleUntil(
            [&] { return scene.item() && scene.item()->kind == AttentionKind::finished; }, 60));
        EXPECT_TRUE(rig.settleUntil([&] { return capsules().empty(); }, 30))
            << capsules().size() << " capsules";
        EXPECT_FALSE(rig.visible("evidence-row"));
        if (before.empty())
            pictures(rig, "agent-screens-strip-links-answered-800x600");
    }
}

TEST(AgentScreensWindow, ACodexPlansChoicesReadWholeWhenItsPaneIsNarrowerThanTheMenu) {
    OnAnAgent scene(simtest::scenario("codex-plan.json"));
    ASSERT_TRUE(scene.open(800, 600));
    WindowRig& rig = scene.rig;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return windowtest::entryOffering(rig.fleet(), "Yes, proceed").has_value(); }, 90));
    pressInStrip(rig, "Yes, proceed", "Yes, proceed");
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return windowtest::entryOffering(rig.fleet(), "Yes, implement this plan").has_value();
        },
        90));
    // The live terminal lays the pane out at the cell's grid, narrower than the menu's lines:
    // the agent cuts each option's description at the last column.
    ASSERT_TRUE(scene.showTerminal(true));
    ASSERT_TRUE(scene.resizeShowingTerminal(800, 600));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const std::string screen =
                simScreen(scene.system.sim(), scene.pane, "recent_unwrapped");
            return screen.find("Yes, implement this plan") != std::string::npos &&
                   screen.find("Switch to Default and start coding.") == std::string::npos;
        },
        30))
        << simScreen(scene.system.sim(), scene.pane, "recent_unwrapped");
    ASSERT_TRUE(scene.showTerminal(false));
    // Read from that screen, the strip's choices say what each does, whole.
    const std::map<std::string, std::string> whole{
        {"Yes, implement this plan", "Switch to Default and start coding."},
        {"Yes, clear context and implement", "Fresh thread with this plan."},
        {"No, stay in Plan mode", "Continue planning with the model."}};
    auto bubble = [&](const std::string& title) {
        return windowtest::findItem(rig.item("reply-strips"), [&](QQuickItem* item) {
            return item->isVisible() && item->property("title").toString().toStdString() == title &&
                   item->property("number").isValid();
        });
    };
    rig.settle(1.5); // the screen is read again after the pane's new size
    for (const auto& choice : whole) {
        const std::string& title = choice.first;
        const std::string& detail = choice.second;
        SCOPED_TRACE(title);
        QQuickItem* shown = nullptr;
        ASSERT_TRUE(rig.settleUntil([&] { return (shown = bubble(title)); }, 30));
        EXPECT_EQ(prop(shown, "detail"), detail);
        QQuickItem* line = shown->findChild<QQuickItem*>("bubble-detail");
        ASSERT_TRUE(line && line->isVisible()) << "no line of the description";
        EXPECT_EQ(windowtest::readOut(line).toStdString(), detail);
        EXPECT_FALSE(line->property("truncated").toBool()) << "elided";
    }
    pictures(rig, "agent-screens-codex-plan-choices-800x600");
    rig.window()->resize(2560, 1440);
    rig.settle(1.5);
    for (const auto& choice : whole)
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                return bubble(choice.first) &&
                       prop(bubble(choice.first), "detail") == choice.second;
            },
            10))
            << choice.first;
    pictures(rig, "agent-screens-codex-plan-choices-2560x1440");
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
    // The user looks at the pane's live terminal and makes the window smaller, then larger: the
    // pane follows its cell each time. The agent waiting at its prompt keeps its box as it drew
    // it, narrower than the pane once the pane grew, and its prompt line, the faint suggestion in
    // it, is then read from its screen into the draft's mirror.
    ASSERT_TRUE(scene.showTerminal(true));
    struct Size {
        int width, height;
    };
    for (const Size& size : {Size{800, 600}, Size{1320, 840}, Size{2560, 1440}}) {
        ASSERT_TRUE(scene.resizeShowingTerminal(size.width, size.height))
            << size.width << "x" << size.height;
        rig.settle(1.5);
        EXPECT_EQ(rig.fleet().prompts.drafts.text(scene.ref()), "")
            << size.width << "x" << size.height;
    }
    ASSERT_TRUE(rig.settleUntil([&] { return scene.promptRead().has_value(); }, 30))
        << "the prompt line was never read from the agent's screen:\n"
        << simScreen(scene.system.sim(), scene.pane, "recent_unwrapped");
    EXPECT_EQ(scene.promptRead(), "") << "the box holds no typed text, only the agent's hint";
    EXPECT_EQ(rig.fleet().prompts.drafts.text(scene.ref()), "");
    pictures(rig, "agent-screens-suggestion-terminal-2560x1440");

    // Back in the conversation, whatever the window's size, the composer stays empty.
    ASSERT_TRUE(scene.showTerminal(false));
    expectNoDraftAtEachSize(scene, {QSize(2560, 1440), QSize(800, 600), QSize(1320, 840)},
                            "agent-screens-suggestion");
    // The hint is offered where the finished turn's replies are: the first follow-up of the
    // strip. Tab in the empty composer, with no command to complete, moves on and types nothing.
    ASSERT_TRUE(
        rig.settleUntil([&] { return prop(rig.item("follow-up-0"), "title") == suggestion; }, 30))
        << prop(rig.item("follow-up-0"), "title");
    rig.click(rig.item("composer-editor"));
    rig.key(Qt::Key_Tab);
    rig.settle(2);
    EXPECT_EQ(scene.composerText(), "");
    EXPECT_EQ(rig.fleet().prompts.drafts.text(scene.ref()), "");
    EXPECT_EQ(prop(rig.item("follow-up-0"), "title"), suggestion);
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

TEST(AgentScreensWindow, WhatTheUserTypesInTheAgentsTerminalIsTheComposersDraft) {
    // Claude Code's prompt box is drawn between two rules as wide as the pane; the prompt typed
    // in the terminal comes back in the composer, and what the user then adds in the composer
    // is typed into the agent's prompt.
    e2e::Scratch scratch;
    const std::string scenario = scratch.path() + "/waits.json";
    e2e::writeFile(scenario, R"({"agent": "claude", "title": "Waits", "steps": []})");
    OnAnAgent scene(scenario);
    ASSERT_TRUE(scene.open());
    WindowRig& rig = scene.rig;
    ASSERT_TRUE(rig.settleUntil([&] { return scene.promptRead() == ""; }, 60))
        << "the empty prompt box was never read:\n"
        << simScreen(scene.system.sim(), scene.pane, "recent_unwrapped");

    // Whether the agent's own prompt line shows the text, within a bound.
    auto agentPromptShows = [&](const std::string& text) {
        return rig.settleUntil(
            [&] {
                return simScreen(scene.system.sim(), scene.pane).find("\u276f " + text) !=
                       std::string::npos;
            },
            30);
    };
    ASSERT_TRUE(scene.showTerminal(true));
    rig.click(rig.item("live-terminal"));
    rig.type("hello there");
    ASSERT_TRUE(agentPromptShows("hello there")) << simScreen(scene.system.sim(), scene.pane);
    ASSERT_TRUE(scene.showTerminal(false));
    EXPECT_TRUE(rig.settleUntil([&] { return scene.composerText() == "hello there"; }, 30))
        << scene.composerText();
    EXPECT_EQ(rig.fleet().prompts.drafts.text(scene.ref()), "hello there");
    rig.picture("agent-screens-prompt-mirrored.png");

    // The user goes on in the composer: the agent's prompt follows, with nothing refused.
    std::vector<std::string> failures;
    auto shown = rig.fleet().commands.onCommandFailed;
    rig.fleet().commands.onCommandFailed = [&](const std::string& error) {
        failures.push_back(error);
        if (shown)
            shown(error);
    };
    rig.click(rig.item("composer-editor"));
    rig.key(Qt::Key_End);
    rig.type(" again");
    ASSERT_TRUE(rig.settleUntil([&] { return scene.composerText() == "hello there again"; }, 10))
        << scene.composerText();
    EXPECT_TRUE(agentPromptShows("hello there again")) << simScreen(scene.system.sim(), scene.pane);
    EXPECT_TRUE(rig.settleUntil([&] { return scene.promptRead() == "hello there again"; }, 30));
    EXPECT_EQ(scene.composerText(), "hello there again");
    EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST(AgentScreensWindow, ACodexPlanIsOneWaitWithOneNotification) {
    OnAnAgent scene(simtest::scenario("codex-plan.json"));
    auto notifications = std::make_shared<Notifications>();
    // The desktop's notifications follow the queue, as the app wires them at launch.
    AttentionNotifier notifier(scene.rig.fleet(), notifications);
    notifier.hourNow = [] { return 12; };
    scene.rig.fleet().onQueueChange = [&](const std::vector<AttentionEntry>& before,
                                          const std::vector<AttentionEntry>& after) {
        notifier.queueChanged(before, after);
    };
    // Whatever ends the test, the fleet no longer reaches the notifier once it is gone.
    struct Unhook {
        Fleet& fleet;
        ~Unhook() { fleet.onQueueChange = nullptr; }
    } unhook{scene.rig.fleet()};
    ASSERT_TRUE(scene.open());
    WindowRig& rig = scene.rig;
    auto answerInStrip = [&](const std::string& offered, const std::string& choice) {
        std::optional<AttentionEntry> entry;
        ASSERT_TRUE(rig.settleUntil(
            [&] { return (entry = windowtest::entryOffering(rig.fleet(), offered)).has_value(); },
            90))
            << offered;
        std::string title = choice;
        for (const std::string& each : entry->item.choices)
            if (each.starts_with(choice))
                title = each;
        pressInStrip(rig, title, offered);
    };
    answerInStrip("Yes, proceed", "Yes, proceed");
    std::optional<AttentionEntry> plan;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            plan = windowtest::entryOffering(rig.fleet(), "Yes, implement this plan");
            return plan.has_value();
        },
        90));
    // The notification that tells of the plan's wait: posted, or brought up to date, for the
    // plan's item as it entered the queue.
    std::string planRequest;
    for (const NotificationCenter::Request& request : notifications->added) {
        const JSON* about = request.userInfo.member("tolvan");
        const auto* fingerprint = about ? about->stringMember("fingerprint") : nullptr;
        if (fingerprint && *fingerprint == plan->id())
            planRequest = request.identifier;
    }
    ASSERT_FALSE(planRequest.empty()) << testing::PrintToString(notifications->shown());
    // While it waits, the plan is read again and again, and read anew when the user looks at the
    // pane's live terminal in the smallest window (the pane, laid out at the cell's grid, joins
    // the menu's rows): still the one wait.
    rig.settle(3);
    rig.window()->resize(800, 600);
    ASSERT_TRUE(scene.showTerminal(true));
    ASSERT_TRUE(scene.resizeShowingTerminal(800, 600));
    rig.settle(3);
    ASSERT_TRUE(scene.showTerminal(false));
    rig.window()->resize(1320, 840);
    rig.settle(2);
    // Staying in Plan mode answers it; after that only the finished turn may be told of. The
    // agent tells it is idle before its screen has dropped the menu.
    const std::size_t toldBeforeTheAnswer = notifications->added.size();
    answerInStrip("Yes, implement this plan", "No, stay in Plan mode");
    ASSERT_TRUE(rig.settleUntil(
        [&] { return scene.item() && scene.item()->kind == AttentionKind::finished; }, 90));
    rig.settle(3);

    // The answered plan is not told of again, not even brought up to date in place: no wait
    // was read again from the screen the agent had not redrawn yet.
    for (std::size_t i = toldBeforeTheAnswer; i < notifications->added.size(); ++i) {
        const NotificationCenter::Request& request = notifications->added[i];
        EXPECT_NE(request.identifier, planRequest) << request.title;
        EXPECT_TRUE(request.title.ends_with("· Turn finished")) << request.title;
    }
    std::set<std::string> told;
    bool planTold = false;
    for (const NotificationCenter::Request& request : notifications->added) {
        EXPECT_EQ(request.title.find("proposed_plan"), std::string::npos) << request.title;
        EXPECT_EQ(request.body.find("proposed_plan"), std::string::npos) << request.body;
        const bool first = told.insert(request.identifier).second;
        if (request.identifier == planRequest)
            planTold = true;
        else if (planTold && first)
            EXPECT_TRUE(request.title.ends_with("· Turn finished"))
                << "a second notification after the plan's: " << request.title << "\n"
                << testing::PrintToString(notifications->shown());
    }
}

#endif
