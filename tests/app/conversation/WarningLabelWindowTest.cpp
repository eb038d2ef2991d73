// An agent's failed turn, "⚠ WARNING" and the error's words, in the real main window over
// panex-sim's scripted Claude Code agent and tolvand, in the narrow cell of a three-cell tab at
// the smallest window and in the same cell at the largest: where the room beside the label is
// narrower than the error's longest word, the error goes under the label, the cell's width wide
// (beside it, it wrapped three to five letters a line); where there is room, it stays beside.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <fstream>
#include <string>

using namespace tolvan;
using windowtest::WindowRig;

TEST(MainWindowEndToEnd, AnErrorBesideItsWarningLabelNeverWrapsUnderAWordsWidth) {
    WindowRig rig;
    const std::string file = rig.dir() + "/overloaded.json";
    const QString error = "529 overloaded_error: the service is temporarily overloaded";
    std::ofstream(file) << R"({"agent": "claude", "title": "Logs", "steps": [)"
                           R"({"do": "user", "text": "Summarise the logs"}, )"
                           R"({"do": "work", "seconds": 0.3}, {"do": "error", "message": ")"
                        << error.toStdString() << R"("}]})";
    e2e::System system({e2e::agentPane("logs", file),
                        {"left", {"sh", "-c", "sleep 600"}},
                        {"right", {"sh", "-c", "sleep 600"}}},
                       1, 3);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    const std::string pane = rig.firstAgentPane(machine, 60);
    ASSERT_FALSE(pane.empty());
    rig.fleet().show({machine, pane});

    const struct {
        QSize size;
        bool below;
    } cases[] = {{QSize(800, 600), true}, {QSize(2560, 1440), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        rig.window()->resize(c.size);
        QQuickItem* title = nullptr;
        auto find = [&] {
            QQuickItem* cell = rig.item("canvas-conversation-" + pane);
            const auto found = cell ? windowtest::shownNamed(cell, "record-event-title")
                                    : std::vector<QQuickItem*>{};
            title = nullptr;
            for (QQuickItem* item : found)
                if (item->property("shown").toString().contains("overloaded_error"))
                    title = item;
            return title != nullptr;
        };
        // Beside the label (at the line's top, right of its tag) or under it (from the line's
        // start, below the label). Waited for: the cells glide to the window's new size once the
        // multiplexer has laid the tab out for it, and until then the label stands as it did.
        const auto under = [&] { return title->y() > 4 && title->x() < 1; };
        EXPECT_TRUE(rig.settleUntil([&] { return find() && under() == c.below; }, 60))
            << "at " << (title ? title->x() : -1) << "," << (title ? title->y() : -1);
        rig.settle(0.5);
        ASSERT_TRUE(find());
        QQuickItem* header = title->parentItem();
        const QFontMetricsF metrics(title->property("font").value<QFont>());
        double widest = 0;
        for (const QString& word : error.split(' '))
            widest = std::max(widest, metrics.horizontalAdvance(word));
        // Either way every word of the error fits its line.
        EXPECT_EQ(under(), c.below) << "at " << title->x() << "," << title->y();
        EXPECT_GE(title->width() + 0.5, std::min(widest, header->width()))
            << "the error's lines are " << title->width() << " wide, its longest word " << widest;
        if (under())
            EXPECT_GE(title->width() + 0.5,
                      std::min(header->width(), metrics.horizontalAdvance(error)));
        rig.pictures("window-warning-label-" + std::to_string(c.size.width()));
    }
}

#endif
