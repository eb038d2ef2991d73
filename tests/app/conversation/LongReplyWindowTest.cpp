// A reply longer than the view, written a line at a time by panex-sim's scripted Claude Code
// agent against the real tolvand, in the main window: the reply can be read while it is written,
// also once its first line has gone above the agent's screen, and once recorded it is drawn
// whole to its last line, which stands clear of the reply strip below the rows.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace longreply {

QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

std::string scenario(int lines, double seconds) {
    std::string text;
    for (int line = 1; line <= lines; ++line)
        text += (line > 1 ? "\\n\\n" : "") + std::string("Line ") + std::to_string(line) +
                " of the long reply.";
    return R"({"agent": "claude", "title": "Long reply", "steps": [)"
           R"({"do": "user", "text": "Write it all out"}, )"
           R"({"do": "say", "stream": true, "text": ")" +
           text + R"(", "seconds": )" + std::to_string(seconds) +
           R"(}, {"do": "tool", "name": "Read", "input": {"file_path": "notes.md"}, )"
           R"("result": "Read 3 lines", "seconds": 0.2}, {"do": "finish"}]})";
}

/// The highest line number of the reply that the conversation shows whole, 0 when none.
int lastShownLine(QQuickItem* list, int lines) {
    const QRectF area = sceneRect(list);
    for (int line = lines; line > 0; --line)
        for (QQuickItem* item :
             windowtest::shownItems(list, {}, QString("Line %1 of the long reply.").arg(line)))
            if (area.contains(sceneRect(item)))
                return line;
    return 0;
}

/// Whether the reply's end (the bottom of the text that holds its last line) is inside the
/// list, above the reply strip and composer below it.
bool endInView(QQuickItem* list) {
    const QRectF area = sceneRect(list);
    for (QQuickItem* item : windowtest::shownItems(list, {}, "Line 80 of the long reply."))
        if (const QRectF at = sceneRect(item);
            at.bottom() > area.top() && at.bottom() <= area.bottom() + 1)
            return true;
    return false;
}

} // namespace longreply

TEST(MainWindowEndToEnd, ALongReplyReadsAsItIsWrittenAndToItsLastLineOnceRecorded) {
    using namespace longreply;
    WindowRig rig;
    const std::string file = rig.dir() + "/long.json";
    std::ofstream(file) << scenario(80, 16);
    e2e::System system({e2e::agentPane("writer", file)}, 1, 1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    const std::string pane = rig.firstAgentPane(machine, 60);
    ASSERT_FALSE(pane.empty());
    rig.fleet().show({machine, pane});
    auto recorded = [&] {
        const auto* box = rig.fleet().conversations.find({machine, pane});
        if (!box || !box->log)
            return false;
        for (const auto& entry : box->log->entries)
            if (entry.role == EntryRole::assistant &&
                entry.text.str().find("Line 80 of") != std::string::npos)
                return true;
        return false;
    };
    // While it is written, the reply shows its newest lines as they come, also once it is taller
    // than the agent's screen and its first line has gone above it.
    std::vector<int> seen;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            if (recorded())
                return true;
            const int line = lastShownLine(rig.item("conversation-rows"), 80);
            if (line > 0 && (seen.empty() || line > seen.back())) {
                seen.push_back(line);
                if (line > 60 && seen.size() > 1 && seen[seen.size() - 2] <= 60)
                    rig.picture("window-long-reply-live.png");
            }
            return false;
        },
        120));
    std::string shown;
    for (int line : seen)
        shown += std::to_string(line) + " ";
    ASSERT_FALSE(seen.empty()) << "nothing of the reply showed while it was written";
    EXPECT_GT(seen.back(), 60) << shown;
    EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](int line) { return line > 30; }), 3)
        << shown;

    // Recorded, the rest of the reply is revealed and then drawn whole, also once a step
    // after it has made it no longer the conversation's last row.
    QQuickItem* list = rig.item("conversation-rows");
    // The reply's bubble is looked up anew each time: the list may make its row again.
    auto revealOfLastLine = [&]() -> std::optional<double> {
        const std::vector<QQuickItem*> lastLine =
            windowtest::shownItems(list, {}, "Line 80 of the long reply.");
        QQuickItem* bubble = lastLine.empty() ? nullptr : lastLine.front();
        while (bubble && !bubble->property("reveal").isValid())
            bubble = bubble->parentItem();
        if (!bubble)
            return std::nullopt;
        return bubble->property("reveal").toDouble();
    };
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            const std::optional<double> reveal = revealOfLastLine();
            return reveal && *reveal < 0;
        },
        20))
        << revealOfLastLine().value_or(-2);

    // It reads to its last line above the reply strip, and so it does after the reader scrolled
    // up into it and came back with the Latest button and with End.
    ASSERT_TRUE(rig.settleUntil([&] { return endInView(list); }, 20));
    rig.settle(1);
    EXPECT_TRUE(endInView(list));
    rig.picture("window-long-reply-recorded.png");
    rig.wheel(list, 6);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-latest"); }, 10));
    EXPECT_FALSE(endInView(list));
    rig.click(rig.item("conversation-latest"));
    EXPECT_TRUE(rig.settleUntil([&] { return endInView(list); }, 10));
    rig.picture("window-long-reply-latest.png");
    rig.wheel(list, 6);
    rig.settle(0.5);
    rig.click(list);
    rig.key(Qt::Key_End);
    EXPECT_TRUE(rig.settleUntil([&] { return endInView(list); }, 10));
    rig.picture("window-long-reply-end.png");
}

#endif
