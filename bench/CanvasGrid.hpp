#pragma once
// The canvas benches' fleet: one machine with one tab of 16 panes (4 columns of 4), each pane's
// conversation twenty prompts answered in a few lines of Markdown; and the wait until the
// cells' conversations have stopped growing, so measured frames never make or grow one.

#include "app/canvas/ui/SpaceCanvasModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"
#include "core/overview/PaneTree.hpp"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QString>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

namespace canvasgrid {

/// How many cells under `root` show their full reply area and how many a light one: what the
/// frames measured carry.
inline std::pair<int, int> replyAreas(QQuickItem* root) {
    std::pair<int, int> count;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible())
            return;
        if (item->objectName() == QStringLiteral("reply-area"))
            ++count.first;
        else if (item->objectName() == QStringLiteral("light-reply"))
            ++count.second;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(root);
    return count;
}

/// Runs `step` (a frame, or a wait the size of one) until the counts of the reply areas under
/// `root` have held for half a second, 20 s at most: the cells' areas made and settled after
/// their agents began or stopped waiting, before a case measures.
inline void untilReplyAreasSettle(QQuickItem* root, const std::function<void()>& step) {
    QElapsedTimer waited, still;
    waited.start();
    still.start();
    std::pair<int, int> areas = replyAreas(root);
    while (still.elapsed() < 500 && waited.elapsed() < 20'000) {
        step();
        if (std::pair<int, int> now = replyAreas(root); now != areas) {
            areas = now;
            still.restart();
        }
    }
}

constexpr int paneCount = 16;

/// Panes `from`..`to` (exclusive) halved along `direction`, each half again, evenly.
inline tolvan::PaneTree halves(int from, int to, const std::string& direction,
                               const std::function<tolvan::PaneTree(int)>& leaf) {
    if (to - from == 1)
        return leaf(from);
    int middle = (from + to) / 2;
    return tolvan::PaneTree::split(direction, 0.5, halves(from, middle, direction, leaf),
                                   halves(middle, to, direction, leaf));
}

inline tolvan::MachineSnapshot sixteenPanes() {
    using namespace tolvan;
    MachineSnapshot snapshot;
    snapshot.machine = "m";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "grid";
    space.number = 1;
    snapshot.workspaces.push_back(space);
    TabLayout layout;
    layout.tabID = "t1";
    layout.workspaceID = "w1";
    layout.area = {0, 0, 240, 64};
    // Four columns of four, panes p0..p15 row by row: the outer split is side by side, so its
    // divider changes the width of half the cells, which re-wraps their text.
    PaneTree tree = halves(0, 4, "right", [](int column) {
        return halves(0, 4, "down", [column](int row) {
            return PaneTree::leaf("p" + std::to_string(row * 4 + column));
        });
    });
    layout = laying(layout, tree);
    snapshot.layouts = std::vector<TabLayout>{layout};
    snapshot.tabs = std::vector<PanexTab>{PanexTab{"t1", "w1", 1, "t1", {}, paneCount}};
    for (const PaneFrame& frame : layout.panes) {
        PanexAgent agent;
        agent.paneID = frame.paneID;
        agent.tabID = "t1";
        agent.workspaceID = "w1";
        agent.agent = "claude";
        agent.name = "agent " + frame.paneID;
        agent.cwd = "/src/grid";
        agent.status = panex::AgentStatus::Case::working;
        snapshot.agents.push_back(agent);
    }
    return snapshot;
}

/// The split that halves the tab side by side: its divider is the one the benches drag.
inline std::string outerSplit() {
    return sixteenPanes().layouts->front().splits->front().id;
}

/// Twenty prompts to the pane's agent, each answered in a few lines of Markdown.
inline tolvan::Transcript conversation(const std::string& pane) {
    using namespace tolvan;
    Transcript t;
    const Date start = std::chrono::system_clock::now() - std::chrono::hours(1);
    for (int i = 0; i < 20; ++i) {
        const Date at = start + std::chrono::seconds(30 * i);
        t.entries.push_back(
            TranscriptEntry(EntryRole::user, "Prompt " + std::to_string(i), std::nullopt, at));
        t.entries.push_back(TranscriptEntry(
            EntryRole::assistant,
            "Answer " + std::to_string(i) + " from " + pane +
                ": the parser **skips** blank lines.\n\n- read the file\n- ran the tests\n\n"
                "```cpp\nint parse(const char* text);\n```",
            std::nullopt, at + std::chrono::seconds(5)));
    }
    t.turnFinished = true;
    return t;
}

/// The machine, its snapshot and every pane's conversation, for MainWindowRig's `fill`.
inline void fill(tolvan::Fleet& fleet, const std::string& dir) {
    using namespace tolvan;
    fleet.add("m", Endpoint::local(dir + "/nobody.sock"));
    fleet.applySnapshot(sixteenPanes(), "m");
    for (int i = 0; i < paneCount; ++i) {
        const std::string pane = "p" + std::to_string(i);
        fleet.conversations.setLog(
            ConversationLog(conversation(pane), 0, ConversationLog::ToolMode::grouped, 2'000),
            {"m", pane});
    }
}

/// The tab again with every pane's agent waiting for the user on a question with three
/// choices (`waiting`), or with none waiting.
inline void setWaiting(tolvan::Fleet& fleet, bool waiting) {
    using namespace tolvan;
    MachineSnapshot snapshot = sixteenPanes();
    if (waiting)
        for (const PanexAgent& agent : snapshot.agents) {
            Card card;
            card.machine = "m";
            card.paneID = agent.paneID;
            card.workspaceID = agent.workspaceID;
            card.title = "task " + agent.paneID;
            snapshot.queue.push_back(AttentionItem(
                AttentionKind::question, {"m", agent.paneID, 1, AttentionKind::question, "q"}, card,
                snapshot.takenAt, 1, 1, true, {"Postgres", "SQLite", "Both"},
                "Which database should the store use?"));
        }
    fleet.applySnapshot(snapshot, "m");
}

/// Runs `frame` until every cell of `canvas` has made its conversation and
/// none has grown for a second (the cells make them one a frame, then grow them a row a frame),
/// or for a minute at most.
inline void waitUntilLaidOut(tolvan::SpaceCanvasModel& canvas, const std::function<void()>& frame) {
    auto laidOut = [&] {
        int rows = 0;
        for (int i = 0; i < paneCount; ++i)
            if (QObject* c = canvas.conversation(QString("m|t1|p%1").arg(i)))
                rows += c->property("laidOutRows").toInt();
            else
                return -1;
        return rows;
    };
    QElapsedTimer waited, still;
    waited.start();
    still.start();
    int rows = laidOut();
    while ((rows < 0 || still.elapsed() < 1'000) && waited.elapsed() < 60'000) {
        frame();
        if (int now = laidOut(); now != rows) {
            rows = now;
            still.restart();
        }
    }
}

} // namespace canvasgrid
