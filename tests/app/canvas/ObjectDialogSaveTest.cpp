// The save-template dialog's save without a window, against panex-sim and tolvand: confirmed for
// a tab, the tab is kept under the typed name in the configuration file and reads back from it;
// confirmed for a pane, or with a blank name, nothing is asked of the multiplexer and nothing is
// kept.

#include "app/DaemonFleet.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/ObjectDialog.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/overview/LayoutTemplate.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace objectdialogsave {

TEST(ObjectDialogs, SaveTabAsTemplateKeepsTheTabInTheConfigurationFile) {
    const std::string scenario =
        std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/works-and-finishes.json";
    e2e::System system({e2e::agentPane("one", scenario), e2e::PaneSpec{"tool", {"sleep", "600"}}},
                       4);
    system.daemon().start();
    // Before the fleet, which may notify as it goes.
    std::vector<std::string> notices;
    apptest::DaemonFleet linked(system);
    Fleet& fleet = linked.fleet;
    const std::string machine = linked.name;
    auto tab = [&]() -> std::optional<std::string> {
        MachineState* state = fleet.machine(machine);
        if (!state || !state->snapshot() || !state->snapshot()->layouts)
            return std::nullopt;
        for (const TabLayout& layout : *state->snapshot()->layouts)
            if (layout.panes.size() == 2)
                return layout.tabID;
        return std::nullopt;
    };
    ASSERT_TRUE(linked.main->runUntil([&] { return tab().has_value(); }, 60));
    const PanexObject tabObject = PanexObject::tab(machine, *tab());
    const std::string pane = fleet.layout(machine, *tab())->panes.front().paneID;
    auto save = [&](const PanexObject& object, const std::string& name) {
        const ObjectRequest request{"r-" + name, ObjectRequest::Kind::saveTemplate, object};
        ObjectDialogFace::confirmed(fleet, request, name, nullptr);
    };
    fleet.addObserver([&](FleetProperty property) {
        if (property == FleetProperty::notice && fleet.notice())
            notices.push_back(*fleet.notice());
    });

    // The dialog opens with the tab's name; for a pane, or with a blank name, Save keeps nothing.
    const ObjectDialogFace face = ObjectDialogFace::of(
        fleet, ObjectRequest{"r", ObjectRequest::Kind::saveTemplate, tabObject});
    EXPECT_EQ(face.title, "Save Tab as Template");
    EXPECT_EQ(face.text, CanvasController::title(fleet, tabObject));
    save(PanexObject::pane({machine, pane}), "Pane");
    save(tabObject, "  ");
    linked.main->runFor(1);
    EXPECT_TRUE(notices.empty()) << notices.front();
    EXPECT_TRUE(TolvanConfig(fleet.config().path).list("layout.templates").empty());

    save(tabObject, " Pair ");
    ASSERT_TRUE(linked.main->runUntil(
        [&] { return fleet.notice() == std::optional<std::string>("Saved Pair: 2 panes"); }, 30))
        << fleet.notice().value_or("no notice");
    const std::vector<std::string> entries =
        TolvanConfig(fleet.config().path).list("layout.templates");
    ASSERT_EQ(entries.size(), 1u);
    std::optional<LayoutTemplate> stored = LayoutTemplate::fromEntry(entries.front());
    ASSERT_TRUE(stored) << entries.front();
    EXPECT_EQ(stored->name, "Pair");
    EXPECT_EQ(stored->paneCount(), 2);
    // The tool pane keeps what it runs.
    EXPECT_NE(entries.front().find("\"command\":[\"sleep\"]"), std::string::npos)
        << entries.front();

    // Saved again under a name already kept, it replaces that one and goes last.
    auto saved = [&](const std::string& notice) {
        return linked.main->runUntil(
            [&] { return fleet.notice() == std::optional<std::string>(notice); }, 30);
    };
    save(tabObject, "Other");
    ASSERT_TRUE(saved("Saved Other: 2 panes"));
    save(tabObject, "Pair");
    ASSERT_TRUE(saved("Saved Pair: 2 panes"));
    std::vector<std::string> names;
    for (const std::string& entry : TolvanConfig(fleet.config().path).list("layout.templates"))
        names.push_back(LayoutTemplate::fromEntry(entry).value_or(LayoutTemplate{}).name);
    EXPECT_EQ(names, (std::vector<std::string>{"Other", "Pair"}));
}

} // namespace objectdialogsave
