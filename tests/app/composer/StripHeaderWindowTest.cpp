// The reply strip's header (its symbol, what the agent waits for, how long) in the narrow cell of
// a three-cell tab at the smallest window, over panex-sim's scripted agents and tolvand: a Codex
// approval and a Claude Code turn stopped by an error. The title is elided only where the
// header has no room for it: laid out on whole pixels, a title given the floor of its width
// read "Aski…" or "Stopp…" with the strip's room beside it.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <fstream>
#include <string>

using namespace tolvan;
using windowtest::WindowRig;

TEST(MainWindowEndToEnd, AStripsHeaderInANarrowCellIsCutOnlyWhereItHasNoRoom) {
    const struct {
        const char* name;
        std::string scenario;
    } cases[] = {
        {"codex-approval",
         std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/codex-approval.json"},
        {"stopped", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig rig;
        std::string scenario = c.scenario;
        if (scenario.empty()) {
            scenario = rig.dir() + "/stopped.json";
            std::ofstream(scenario)
                << R"({"agent": "claude", "title": "Logs", "steps": [)"
                   R"({"do": "user", "text": "Summarise the logs"}, {"do": "work", "seconds": 0.3}, )"
                   R"({"do": "error", "message": "Overloaded"}]})";
        }
        e2e::System system({e2e::agentPane("agent", scenario),
                            {"left", {"sh", "-c", "sleep 600"}},
                            {"right", {"sh", "-c", "sleep 600"}}},
                           1, 3);
        system.daemon().panexTool = PANEX_SIM_BIN;
        system.daemon().start();
        rig.fleet().holdLaunchJump();
        const std::string machine = system.daemon().machine();
        rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
        ASSERT_TRUE(rig.open());
        rig.window()->resize(800, 600);
        const std::string pane = rig.firstAgentPane(machine, 60);
        ASSERT_FALSE(pane.empty());
        rig.fleet().show({machine, pane});
        QQuickItem* title = nullptr;
        auto find = [&] {
            QQuickItem* cell = rig.item("canvas-conversation-" + pane);
            const auto found =
                cell ? windowtest::shownNamed(cell, "strip-title") : std::vector<QQuickItem*>{};
            title = found.empty() ? nullptr : found.front();
            return title != nullptr;
        };
        ASSERT_TRUE(rig.settleUntil(find, 90));
        rig.settle(0.5);
        ASSERT_TRUE(find());
        // What the header's parts take on one line, against the strip's room for them.
        QQuickItem* header = title->parentItem();
        double wanted = -header->property("spacing").toDouble();
        for (QQuickItem* part : header->childItems())
            if (part->isVisible())
                wanted += part->implicitWidth() + header->property("spacing").toDouble();
        const double room = header->parentItem()->width();
        const std::string shown = title->property("text").toString().toStdString();
        ASSERT_GT(room, wanted + 2)
            << "the cell is too narrow to tell: " << room << " for " << wanted;
        EXPECT_FALSE(title->property("truncated").toBool())
            << "\"" << shown << "\" cut at " << title->width() << " of " << title->implicitWidth()
            << ", with " << room << " for the header's " << wanted;
        rig.pictures(std::string("window-strip-header-") + c.name);
    }
}

#endif
