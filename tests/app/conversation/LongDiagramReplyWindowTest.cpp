// A reply of the shape an agent answers a design question with: a table of eight columns and
// ten rows, a Mermaid flowchart and one last line, written by panex-sim's scripted Claude Code
// agent against the real tolvand, in the main window, with the reply's pane alone in its tab and
// in a cell of a tab it shares. Once recorded, with the view at the conversation's end, the
// diagram is drawn at its height (ink where it stands, not a piece a pixel high) and the line
// after it is drawn whole above the reply strip; and every road back to the end lands there
// again: the wheel, End, Ctrl+Down and the Latest button.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace longdiagram {

const QString lastLine = "That is the whole answer, read to its end.";

/// The reply as the agent writes it (Markdown), its lines joined by line feeds.
std::string reply() {
    std::string text = "Here is how the eight stages compare, and how a request flows through "
                       "them.\n\n|";
    for (int column = 1; column <= 8; ++column)
        text += " Stage " + std::to_string(column) + " |";
    text += "\n|";
    for (int column = 1; column <= 8; ++column)
        text += "---|";
    for (int row = 1; row <= 10; ++row) {
        text += "\n|";
        for (int column = 1; column <= 8; ++column)
            text += " r" + std::to_string(row) + " c" + std::to_string(column) +
                    " holds a value the stage reads |";
    }
    text += "\n\n```mermaid\nflowchart TD\n"
            "  A[Read the request] --> B{Is it valid?}\n"
            "  B -->|yes| C[Plan the change]\n"
            "  B -->|no| D[Ask for more]\n"
            "  C --> E[Write the code]\n"
            "  E --> F[Run the tests]\n"
            "  F --> G[Report back]\n"
            "  D --> A\n"
            "```\n\n" +
            lastLine.toStdString();
    return text;
}

/// `text` as a JSON string's contents.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

std::string scenario(double seconds) {
    return R"({"agent": "claude", "title": "Stages", "steps": [)"
           R"({"do": "user", "text": "Compare the stages and draw the flow"}, )"
           R"({"do": "say", "stream": true, "text": ")" +
           escaped(reply()) + R"(", "seconds": )" + std::to_string(seconds) +
           R"(}, {"do": "finish"}]})";
}

QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

/// Where the reply's pane stands: alone in its tab, or in a cell of a tab split with a second
/// pane. Either way a pane of a second tab is there.
struct Layout {
    const char* name;
    bool split;
};

const Layout layouts[] = {{"lone", false}, {"split", true}};

QQuickItem* shownStartingWith(QQuickItem* root, const QString& prefix) {
    return windowtest::findItem(root, [&](QQuickItem* item) {
        return item->isVisible() && item->objectName().startsWith(prefix);
    });
}

/// The scene rectangle where a shown text under `root` draws `text`, one line tall.
std::optional<QRectF> lineRect(QQuickItem* root, const QString& text) {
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

/// How many of the picture's pixels inside `area` stand apart from the colour most of them have
/// (the ground): the lines, boxes and labels drawn there.
int inkIn(const QImage& picture, const QRectF& area) {
    const QRect inside = area.toAlignedRect().intersected(picture.rect());
    std::map<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y)];
    if (counts.empty())
        return 0;
    const QColor ground(
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first);
    int ink = 0;
    for (const auto& [rgb, count] : counts) {
        const QColor c(rgb);
        if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                std::abs(c.blue() - ground.blue()) >
            60)
            ink += count;
    }
    return ink;
}

/// The window's view of the reply's pane, found anew at each look.
struct PaneView {
    WindowRig& rig;
    const Layout& layout;
    std::string pane;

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
    /// The reply's diagram piece, when its row is made.
    QQuickItem* diagram() const {
        QQuickItem* list = rows();
        const std::vector<QQuickItem*> found =
            list ? windowtest::shownNamed(list, "conversation-diagram")
                 : std::vector<QQuickItem*>{};
        return found.empty() ? nullptr : found.front();
    }

    /// Why the reply's last line is not on screen whole, empty when it is.
    std::string lastLineHidden() const {
        QQuickItem* list = rows();
        if (!list)
            return "no rows";
        const std::optional<QRectF> line = lineRect(list, lastLine);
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

    /// Why the diagram is not drawn, empty when it is: its piece at a real height, its picture
    /// done at that size, inside the rows, and ink where it stands in the window's picture.
    std::string diagramUndrawn() const {
        QQuickItem* piece = diagram();
        if (!piece)
            return "no diagram piece";
        const QRectF at = sceneRect(piece);
        const std::string where = " (piece " + std::to_string(at.width()) + "x" +
                                  std::to_string(at.height()) + " at " + std::to_string(at.top()) +
                                  ")";
        if (at.height() < 60 || at.width() < 60)
            return "diagram piece without its height" + where;
        QQuickItem* drawing = windowtest::findItem(
            piece, [](QQuickItem* item) { return item->objectName() == "diagramItem"; });
        if (!drawing || !drawing->property("ready").toBool())
            return "diagram not drawn yet" + where;
        if (std::abs(drawing->height() - at.height()) > 1)
            return "diagram drawn at " + std::to_string(drawing->height()) + " high" + where;
        QQuickItem* list = rows();
        const QRectF shown = sceneRect(drawing).intersected(sceneRect(list));
        if (shown.height() < 40)
            return "diagram out of sight" + where;
        const QImage picture = rig.window()->grabWindow();
        const qreal ratio = picture.devicePixelRatio();
        const QRectF pixels(shown.topLeft() * ratio, shown.size() * ratio);
        const int ink = inkIn(picture, pixels);
        if (ink < pixels.width() * pixels.height() / 200)
            return "no ink in the diagram's place: " + std::to_string(ink) + " pixels" + where;
        return {};
    }
    /// The reply's end as a reader wants it: the diagram drawn and the last line whole, with the
    /// view knowing itself at its end (no Latest button).
    std::string endHidden() const {
        std::string why = lastLineHidden();
        if (why.empty())
            why = diagramUndrawn();
        if (why.empty() && latestShown())
            why = "Latest shown at the end";
        return why;
    }
};

void usePalette(WindowRig& rig, const std::string& palette) {
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << "[appearance]\ntheme = \"" << palette << "\"\n";
    rig.fleet().setConfig(TolvanConfig(path));
    rig.settle(0.4);
}

/// The daemon over panex-sim with the reply's pane alone in its tab or beside a shell, and a
/// pane in a tab of its own.
struct Talk {
    WindowRig& rig;
    const Layout& layout;
    std::unique_ptr<e2e::System> system;
    std::string machine, pane;

    Talk(WindowRig& rig, const Layout& layout) : rig(rig), layout(layout) {}

    bool start(const std::string& file) {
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
        if (!rig.settleUntil(
                [&] {
                    MachineState* state = rig.fleet().machine(machine);
                    if (!state || !state->snapshot() || !state->snapshot()->layouts)
                        return false;
                    for (const TabLayout& tab : *state->snapshot()->layouts)
                        if (std::any_of(tab.panes.begin(), tab.panes.end(),
                                        [&](const PaneFrame& f) { return f.paneID == pane; }))
                            return tab.panes.size() == (layout.split ? 2u : 1u);
                    return false;
                },
                60))
            return false;
        rig.fleet().show({machine, pane});
        return true;
    }

    bool recorded(const std::string& text) const {
        const auto* box = rig.fleet().conversations.find({machine, pane});
        if (!box || !box->log)
            return false;
        for (const auto& entry : box->log->entries)
            if (entry.role == EntryRole::assistant &&
                entry.text.str().find(text) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace longdiagram

class ALongDiagramReply : public testing::TestWithParam<longdiagram::Layout> {};

TEST_P(ALongDiagramReply, DrawsItsDiagramAndItsLastLineAtTheEndByEveryRoad) {
    using namespace longdiagram;
    const Layout& layout = GetParam();
    WindowRig rig;
    const std::string file = rig.dir() + "/stages.json";
    std::ofstream(file) << scenario(6);
    Talk talk(rig, layout);
    ASSERT_TRUE(talk.start(file));
    const PaneView view{rig, layout, talk.pane};
    const std::string shot = std::string("window-long-diagram-reply-") + layout.name;
    ASSERT_TRUE(rig.settleUntil([&] { return talk.recorded("read to its end"); }, 120));

    // Recorded, with the view at the conversation's end: the diagram drawn, the last line whole.
    EXPECT_TRUE(rig.settleUntil([&] { return view.endHidden().empty(); }, 30)) << view.endHidden();
    rig.settle(1);
    EXPECT_EQ(view.endHidden(), "");
    rig.picture(shot + "-recorded.png");
    // From here on the diagram has been drawn: in every frame that shows its piece (made again
    // for another width, theme or place of the view), the piece stands at its height, not at
    // none until its drawing is prepared again.
    std::string collapsed;
    const QMetaObject::Connection frames =
        QObject::connect(rig.window(), &QQuickWindow::afterAnimating, [&] {
            QQuickItem* piece = collapsed.empty() ? view.diagram() : nullptr;
            if (piece && piece->height() < 60)
                collapsed = "a frame showed the diagram's piece " +
                            std::to_string(piece->height()) + " high";
        });
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        rig.window()->resize(size);
        for (const char* palette : {"github-dark", "github-light"}) {
            usePalette(rig, palette);
            EXPECT_TRUE(rig.settleUntil([&] { return view.endHidden().empty(); }, 30))
                << size.width() << "x" << size.height() << " " << palette << ": "
                << view.endHidden();
            rig.picture(shot + "-" + std::to_string(size.width()) + "x" +
                        std::to_string(size.height()) + "-" + palette + ".png");
        }
    }
    usePalette(rig, "github-dark");
    rig.window()->resize(QSize(1320, 840));
    EXPECT_TRUE(rig.settleUntil([&] { return view.endHidden().empty(); }, 30)) << view.endHidden();

    auto notch = [&](int towards) {
        QQuickItem* rows = view.rows();
        if (rows)
            rig.wheel(rows, towards);
        return rows != nullptr;
    };
    // Up into the reply with the wheel, until its last line has gone below and the Latest
    // button offers the way back.
    auto scrolledUp = [&] { return !view.lastLineHidden().empty() && view.latestShown(); };
    auto scrollAway = [&](const char* road) -> testing::AssertionResult {
        for (int turned = 0; turned < 40 && !scrolledUp() && notch(1); ++turned)
            rig.settleUntil(scrolledUp, 0.5);
        rig.settle(0.5);
        if (!scrolledUp())
            return testing::AssertionFailure() << "before " << road << ": " << view.endHidden();
        return testing::AssertionSuccess();
    };
    auto backAtTheEnd = [&](const char* road) {
        EXPECT_TRUE(rig.settleUntil([&] { return view.endHidden().empty(); }, 20))
            << road << ": " << view.endHidden();
        rig.settle(0.5);
        EXPECT_EQ(view.endHidden(), "") << road;
        rig.picture(shot + "-" + road + ".png");
    };

    ASSERT_TRUE(scrollAway("wheel"));
    for (int turned = 0; turned < 60 && !view.lastLineHidden().empty() && notch(-1); ++turned)
        rig.settleUntil([&] { return view.lastLineHidden().empty(); }, 0.5);
    backAtTheEnd("wheel");

    ASSERT_TRUE(scrollAway("end"));
    rig.click(view.rows());
    rig.key(Qt::Key_End);
    backAtTheEnd("end");

    ASSERT_TRUE(scrollAway("ctrl-down"));
    rig.key(Qt::Key_Down, Qt::ControlModifier);
    backAtTheEnd("ctrl-down");

    ASSERT_TRUE(scrollAway("latest"));
    rig.click(view.latest());
    backAtTheEnd("latest");

    QObject::disconnect(frames);
    EXPECT_EQ(collapsed, "");
}

INSTANTIATE_TEST_SUITE_P(MainWindowEndToEnd, ALongDiagramReply,
                         testing::ValuesIn(longdiagram::layouts),
                         [](const testing::TestParamInfo<longdiagram::Layout>& info) {
                             return std::string(info.param.name);
                         });

#endif
