#pragma once
// What the long-reply window tests share: a talk with the daemon over panex-sim whose reply pane
// stands alone in its tab or in a cell beside a shell, and the window's view of that pane, found
// anew at each look (the lists make their rows again, and a tab shown again makes the lone view
// again).

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "e2e/Rig.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace longreplyscene {

using windowtest::WindowRig;

inline QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

/// Where the reply's pane stands: alone in its tab (the selected pane's whole view), or in a cell
/// of a tab split with a second pane. Either way a pane of a second tab is there to go to.
struct Layout {
    const char* name;
    bool split;
};

inline const Layout layouts[] = {{"lone", false}, {"split", true}};

/// The first shown item under `root` whose name starts with `prefix`; nullptr when none.
inline QQuickItem* shownStartingWith(QQuickItem* root, const QString& prefix) {
    return windowtest::findItem(root, [&](QQuickItem* item) {
        return item->isVisible() && item->objectName().startsWith(prefix);
    });
}

/// The scene rectangle of the line of text `text` where a shown text under `root` draws it: from
/// the text's first character to its last, one line tall. Nothing when no shown text holds it.
inline std::optional<QRectF> lineRect(QQuickItem* root, const QString& text) {
    for (QQuickItem* item : windowtest::shownItems(root, {}, text)) {
        QString plain;
        if (!QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                                       Q_ARG(int, item->property("length").toInt())))
            continue;
        const int at = plain.indexOf(text);
        if (at < 0)
            continue;
        QRectF first, last;
        QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, first),
                                  Q_ARG(int, at));
        QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, last),
                                  Q_ARG(int, at + int(text.size())));
        return item->mapRectToScene(first.united(last));
    }
    return std::nullopt;
}

/// The window's view of the reply's pane.
struct ReplyPaneView {
    WindowRig& rig;
    const Layout& layout;
    std::string pane;

    /// The view holding the pane's rows and its reply area.
    QQuickItem* root() const {
        return layout.split ? rig.item("canvas-conversation-" + pane)
                            : rig.item("lone-conversation");
    }
    QQuickItem* rows() const {
        QQuickItem* at = root();
        if (!at || !at->isVisible())
            return nullptr;
        return layout.split ? shownStartingWith(at, "pane-conversation-")
                            : shownStartingWith(at, "conversation-rows");
    }
    QQuickItem* latest() const {
        QQuickItem* at = root();
        if (!at || !at->isVisible())
            return nullptr;
        return shownStartingWith(at, layout.split ? "pane-latest-" : "conversation-latest");
    }
    /// What stands below the rows: the reply strips, the composer and what goes with them.
    QQuickItem* below() const {
        QQuickItem* at = root();
        if (!at)
            return nullptr;
        if (!layout.split)
            return shownStartingWith(at, "conversation-bottom");
        QQuickItem* full = shownStartingWith(at, "pane-answers-");
        return full && full->height() > 0 ? full : shownStartingWith(at, "light-reply");
    }
    bool latestShown() const {
        QQuickItem* button = latest();
        return button && button->isVisible();
    }
    /// Why the line `text` is not on screen whole, empty when it is: inside the rows, above the
    /// reply strip and composer below them.
    std::string lineHidden(const QString& text) const {
        QQuickItem* list = rows();
        if (!list)
            return "no rows";
        const std::optional<QRectF> line = lineRect(list, text);
        if (!line)
            return "no last line";
        const QRectF area = sceneRect(list);
        std::string where = " (line " + std::to_string(line->top()) + "-" +
                            std::to_string(line->bottom()) + ", rows " +
                            std::to_string(area.top()) + "-" + std::to_string(area.bottom());
        if (QQuickItem* strip = below())
            where += ", below from " + std::to_string(sceneRect(strip).top());
        where += ")";
        if (line->height() < 1)
            return "last line not laid out" + where;
        if (line->top() < area.top() - 0.5 || line->bottom() > area.bottom() + 0.5)
            return "last line outside the rows" + where;
        if (QQuickItem* strip = below(); strip && line->bottom() > sceneRect(strip).top() + 0.5)
            return "last line under the reply strip" + where;
        return {};
    }
};

inline void setTheme(WindowRig& rig, const std::string& palette) {
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << "[appearance]\ntheme = \"" << palette << "\"\n";
    rig.fleet().setConfig(tolvan::TolvanConfig(path));
    rig.settle(0.4);
}

/// The system a test reads the reply in: the daemon over panex-sim, with the reply's pane alone
/// in its tab or in a cell beside a shell, and a pane in a tab of its own to go to.
struct ReplyTalk {
    WindowRig& rig;
    const Layout& layout;
    std::unique_ptr<e2e::System> system;
    std::string machine, pane, home, away;

    ReplyTalk(WindowRig& rig, const Layout& layout) : rig(rig), layout(layout) {}

    /// Starts the agent playing `file` and shows its pane; false when the app never had it.
    bool start(const std::string& file) {
        using namespace tolvan;
        // The reply's pane first; the split layout puts a shell beside it; the last pane fills a
        // tab of its own.
        std::vector<e2e::PaneSpec> panes{e2e::agentPane("writer", file)};
        if (layout.split)
            panes.push_back({"beside", {"sh", "-c", "sleep 600"}});
        panes.push_back({"elsewhere", {"sh", "-c", "sleep 600"}});
        system = std::make_unique<e2e::System>(panes, 1, layout.split ? 2 : 1);
        system->daemon().panexTool = PANEX_SIM_BIN;
        system->daemon().start();
        rig.fleet().holdLaunchJump();
        machine = system->daemon().machine();
        rig.fleet().add(machine, Endpoint::local(system->daemon().socket()));
        if (!rig.open())
            return false;
        pane = rig.firstAgentPane(machine, 60);
        if (pane.empty())
            return false;
        // The reply's tab and the other one, once the app has both.
        if (!rig.settleUntil(
                [&] {
                    MachineState* state = rig.fleet().machine(machine);
                    if (!state || !state->snapshot() || !state->snapshot()->layouts)
                        return false;
                    home.clear();
                    away.clear();
                    for (const TabLayout& tab : *state->snapshot()->layouts) {
                        const bool holds =
                            std::any_of(tab.panes.begin(), tab.panes.end(),
                                        [&](const PaneFrame& f) { return f.paneID == pane; });
                        (holds ? home : away) = tab.tabID;
                        if (holds && tab.panes.size() != (layout.split ? 2u : 1u))
                            return false;
                    }
                    return !home.empty() && !away.empty();
                },
                60))
            return false;
        rig.fleet().show({machine, pane});
        return true;
    }

    /// Whether the pane's record holds an assistant entry with `text`.
    bool recorded(const std::string& text) const {
        const auto* box = rig.fleet().conversations.find({machine, pane});
        if (!box || !box->log)
            return false;
        for (const auto& entry : box->log->entries)
            if (entry.role == tolvan::EntryRole::assistant &&
                entry.text.str().find(text) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace longreplyscene
