// A reply of the shape an agent answers a design question with: a table of eight columns and
// ten rows, a Mermaid flowchart and one last line, written by panex-sim's scripted Claude Code
// agent against the real tolvand, in the main window, with the reply's pane alone in its tab and
// in a cell of a tab it shares. Once recorded, with the view at the conversation's end, the
// diagram is drawn at its height (ink where it stands, not a piece a pixel high) and the line
// after it is drawn whole above the reply strip; and every road back to the end lands there
// again: the wheel, End, Ctrl+Down and the Latest button.

#ifdef TOLVAN_WITH_APP

#include "app/conversation/LongReplyScene.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

/// The reply with paragraphs after its diagram: written a line at a time, they come in while
/// the diagram above them stands drawn.
std::string replyWithTail() {
    std::string text = reply();
    text.resize(text.size() - lastLine.toStdString().size());
    for (int paragraph = 1; paragraph <= 16; ++paragraph)
        text += "Step " + std::to_string(paragraph) +
                " of the flow is explained here in one short paragraph.\n\n";
    return text + lastLine.toStdString();
}

std::string scenario(double seconds, const std::string& text = reply()) {
    return R"({"agent": "claude", "title": "Stages", "steps": [)"
           R"({"do": "user", "text": "Compare the stages and draw the flow"}, )"
           R"({"do": "say", "stream": true, "text": ")" +
           escaped(text) + R"(", "seconds": )" + std::to_string(seconds) +
           R"(}, {"do": "finish"}]})";
}

using longreplyscene::Layout;
using longreplyscene::layouts;
using longreplyscene::sceneRect;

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

/// The window's view of the reply's pane, with its diagram.
struct PaneView : longreplyscene::ReplyPaneView {
    /// The reply's diagram piece, when its row is made.
    QQuickItem* diagram() const {
        QQuickItem* list = rows();
        const std::vector<QQuickItem*> found =
            list ? windowtest::shownNamed(list, "conversation-diagram")
                 : std::vector<QQuickItem*>{};
        return found.empty() ? nullptr : found.front();
    }

    /// Why the reply's last line is not on screen whole, empty when it is.
    std::string lastLineHidden() const { return lineHidden(lastLine); }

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

using Talk = longreplyscene::ReplyTalk;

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
    const PaneView view{{rig, layout, talk.pane}};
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
            longreplyscene::setTheme(rig, palette);
            EXPECT_TRUE(rig.settleUntil([&] { return view.endHidden().empty(); }, 30))
                << size.width() << "x" << size.height() << " " << palette << ": "
                << view.endHidden();
            rig.picture(shot + "-" + std::to_string(size.width()) + "x" +
                        std::to_string(size.height()) + "-" + palette + ".png");
        }
    }
    longreplyscene::setTheme(rig, "github-dark");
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

// While the lines after a diagram are written, the diagram stays drawn: each line that comes in
// gives the reply's pieces a new text, and a piece made again for it would draw nothing until its
// worker had prepared the diagram once more (a blank in its place line after line).
TEST_P(ALongDiagramReply, KeepsItsDiagramDrawnWhileTheLinesAfterItAreWritten) {
    using namespace longdiagram;
    const Layout& layout = GetParam();
    WindowRig rig;
    const std::string file = rig.dir() + "/stages.json";
    std::ofstream(file) << scenario(14, replyWithTail());
    Talk talk(rig, layout);
    ASSERT_TRUE(talk.start(file));
    rig.window()->resize(QSize(2560, 1440));
    const PaneView view{{rig, layout, talk.pane}};

    // The diagram items each frame shows in the rows, and those that have drawn their picture.
    std::set<QObject*> drawn;
    // (The items outlive the test's look; what it tells of them ends with it.)
    QObject scope;
    auto shownDiagrams = [&] {
        std::vector<QQuickItem*> shown;
        QQuickItem* list = view.rows();
        if (!list)
            return shown;
        const QRectF area = sceneRect(list);
        for (QQuickItem* piece : windowtest::shownNamed(list, "diagramItem"))
            if (sceneRect(piece).intersected(area).height() >= 1)
                shown.push_back(piece);
        return shown;
    };
    // The diagram items shown once it was first drawn, counted as they come (an item made again
    // for every line written after it draws the diagram again on a worker each time, and may
    // show nothing meanwhile); those still there.
    int shownSince = 0;
    std::set<QObject*> there;
    int framesShown = 0;
    int blankFrames = 0;
    std::string firstBlank;
    const QMetaObject::Connection frames =
        QObject::connect(rig.window(), &QQuickWindow::afterAnimating, [&] {
            for (QQuickItem* piece : shownDiagrams()) {
                if (!drawn.empty() && there.insert(piece).second) {
                    ++shownSince;
                    QObject::connect(piece, &QObject::destroyed, &scope,
                                     [&there](QObject* gone) { there.erase(gone); });
                }
                if (piece->property("ready").toBool()) {
                    if (drawn.insert(piece).second)
                        QObject::connect(piece, &QObject::destroyed, &scope,
                                         [&drawn](QObject* gone) { drawn.erase(gone); });
                } else if (!drawn.empty() && !drawn.count(piece)) {
                    // A diagram drawn before, shown again by an item that has no picture yet.
                    if (blankFrames++ == 0)
                        firstBlank = "at " + std::to_string(framesShown) + " frames shown";
                }
                ++framesShown;
            }
        });
    // Drawn while the reply is still being written, then written on below it to the end.
    ASSERT_TRUE(rig.settleUntil([&] { return !drawn.empty(); }, 60))
        << "the diagram was never drawn while the reply was written";
    const int shownBefore = framesShown;
    ASSERT_TRUE(rig.settleUntil([&] { return talk.recorded("read to its end"); }, 120));
    QObject::disconnect(frames);
    EXPECT_GT(framesShown - shownBefore, 20) << "the diagram was out of sight while written on";
    EXPECT_EQ(blankFrames, 0) << "frames that showed the diagram's place without it, first "
                              << firstBlank << " of " << framesShown;
    // (Some 33 lines come after it; its row goes from the reply written to the reply recorded,
    // and a piece may hold another part of the reply as the reply's pieces are cut anew.)
    EXPECT_LE(shownSince, 8) << "the diagram was made again for the lines written after it";
    // And recorded, the reply ends as it did written: the diagram drawn, the last line whole.
    EXPECT_TRUE(rig.settleUntil([&] { return view.endHidden().empty(); }, 30)) << view.endHidden();
    rig.picture(std::string("window-long-diagram-reply-written-on-") + layout.name + ".png");
}

INSTANTIATE_TEST_SUITE_P(MainWindowEndToEnd, ALongDiagramReply,
                         testing::ValuesIn(longdiagram::layouts),
                         [](const testing::TestParamInfo<longdiagram::Layout>& info) {
                             return std::string(info.param.name);
                         });

#endif
