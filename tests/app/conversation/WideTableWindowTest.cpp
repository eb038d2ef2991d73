// An agent's answer with a table wider than its bubble, in the real main window: in a pane cell
// of the canvas and in the pane's full view, at 800x600 and 2560x1440, dark and light, the table
// keeps every word and number of its cells on one piece (a cell wraps only between its words)
// and scrolls sideways inside the bubble, as a code block does, while the text around it wraps
// at the bubble's width.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/canvas/PopOutFixture.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QWheelEvent>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace widetablewindowtest {

/// Thirteen columns of what agents tabulate: numbers, states, paths, dates, a cell of words.
std::string wideTable() {
    std::string out = "Where each job stands:\n\n"
                      "| id | state | path | share | step | date | ok | n | run | bytes | note "
                      "| kind | end |\n"
                      "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (int r = 0; r < 6; ++r)
        out += "| 1234" + std::to_string(r) +
               " | waiting | /home/user/projects/tolvan | 99.5% | running | 2026-12-31 | yes | "
               "17 | 4 | 1048576 | waits for the other job | build | last" +
               std::to_string(r) + " |\n";
    return out + "\nThat is every job, and this line wraps at the bubble's width like any other "
                 "paragraph of the answer does.\n";
}

void answer(WindowRig& rig, const AgentRef& ref) {
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Where are the jobs?", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, wideTable(), std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
}

void setTheme(WindowRig& rig, const std::string& palette) {
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << "[appearance]\ntheme = \"" << palette << "\"\n";
    rig.fleet().setConfig(TolvanConfig(path));
    rig.settle(0.4);
}

/// The table's sideways scroller shown in the canvas cell of `pane`.
QQuickItem* tableOf(WindowRig& rig, const QString& pane) {
    for (QQuickItem* scroller :
         windowtest::shownNamed(rig.window()->contentItem(), "conversation-table-scroll"))
        for (QQuickItem* at = scroller; at; at = at->parentItem())
            if (at->objectName() == "canvas-cell-" + pane ||
                at->objectName() == "pane-cell-" + pane)
                return scroller;
    return nullptr;
}

QTextDocument* documentOf(QQuickItem* scroller) {
    const auto texts = windowtest::shownNamed(scroller, "conversation-message-piece");
    if (texts.empty())
        return nullptr;
    auto* document = texts.front()->property("textDocument").value<QQuickTextDocument*>();
    return document ? document->textDocument() : nullptr;
}

/// The cells whose one word or number the layout broke over lines, as "row,column: text".
std::vector<std::string> brokenCells(QTextDocument& doc) {
    std::vector<std::string> out;
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table == nullptr)
            continue;
        for (int row = 0; row < table->rows(); ++row)
            for (int column = 0; column < table->columns(); ++column) {
                const QTextBlock block = table->cellAt(row, column).firstCursorPosition().block();
                if (!block.text().contains(' ') && block.layout()->lineCount() > 1)
                    out.push_back(std::to_string(row) + "," + std::to_string(column) + ": " +
                                  block.text().toStdString());
            }
    }
    return out;
}

/// A touchpad's sideways swipe over `item`, `notches` of it (towards the table's end when
/// positive).
void swipeSideways(WindowRig& rig, QQuickItem* item, int notches) {
    static ulong stamp = 7'000'000;
    // Over the part of it in sight: every clipping item around it cuts it.
    QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem())
        if (at->clip())
            shown &= at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    const QPointF scene = shown.center();
    const int towards = notches < 0 ? 1 : -1;
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent wheel(scene, rig.window()->mapToGlobal(scene), QPoint(30 * towards, 0),
                          QPoint(120 * towards, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        wheel.setTimestamp(stamp += 16);
        QCoreApplication::sendEvent(rig.window(), &wheel);
        rig.settle(0.01);
    }
}

TEST(WideTableWindow, AWideTableScrollsSidewaysInACellAndTheFullViewWithNoWordBroken) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(popoutfixture::studio("studio"));
    // p1 shares its tab with p2 (a cell of the canvas); p3 is alone in its tab (the full view).
    answer(rig, {"studio", "p1"});
    answer(rig, {"studio", "p3"});
    ASSERT_TRUE(rig.open());
    struct Case {
        const char* where;
        const char* pane;
    };
    const Case cases[] = {{"cell", "p1"}, {"full", "p3"}};
    for (const Case& c : cases)
        for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
            SCOPED_TRACE(std::string(c.where) + " at " + std::to_string(size.width()));
            rig.window()->resize(size);
            rig.fleet().show({"studio", c.pane});
            // (The cells take their new widths over a few frames.)
            rig.settle(1.0);
            QQuickItem* scroller = nullptr;
            const bool found = rig.settleUntil(
                [&] {
                    scroller = tableOf(rig, c.pane);
                    return scroller && documentOf(scroller) &&
                           rig.visibleText("Where each job stands:");
                },
                30);
            if (!found)
                rig.picture(std::string("wide-table-missing-") + c.where + ".png");
            ASSERT_TRUE(found);
            QTextDocument* doc = documentOf(scroller);
            // Every cell of one word or number on one line: "1234 / 5", "waiti / ng" before.
            EXPECT_EQ(brokenCells(*doc), std::vector<std::string>{});
            EXPECT_TRUE(doc->toPlainText().contains("/home/user/projects/tolvan"));
            const double width = scroller->width();
            const double content = scroller->property("contentWidth").toReal();
            // The table does not push the bubble wider than its room: the scroller stays in it.
            QQuickItem* bubble = scroller;
            while (bubble && bubble->objectName() != "conversation-message-surface")
                bubble = bubble->parentItem();
            ASSERT_NE(bubble, nullptr);
            EXPECT_LE(scroller->mapToItem(bubble, QPointF(width, 0)).x(), bubble->width());
            const std::string stem = std::string("wide-table-") + c.where + "-" +
                                     std::to_string(size.width()) + "x" +
                                     std::to_string(size.height());
            if (content <= width + 0.5) {
                // Wide enough a window shows all of it at once: nothing to scroll.
                EXPECT_FALSE(scroller->property("interactive").toBool());
                EXPECT_EQ(size.width(), 2560);
                for (const char* palette : {"github-dark", "github-light"}) {
                    setTheme(rig, palette);
                    rig.picture(stem + "-" + palette + ".png");
                }
                continue;
            }
            EXPECT_TRUE(scroller->property("interactive").toBool());
            EXPECT_DOUBLE_EQ(scroller->property("contentX").toReal(), 0);
            for (const char* palette : {"github-dark", "github-light"}) {
                setTheme(rig, palette);
                rig.picture(stem + "-" + palette + ".png");
            }
            // A sideways swipe brings the last columns into the bubble, and back.
            const auto contentX = [&] { return scroller->property("contentX").toReal(); };
            ASSERT_TRUE(rig.settleUntil(
                [&] {
                    swipeSideways(rig, scroller, 2);
                    return contentX() >= content - width - 1;
                },
                20))
                << contentX() << " of " << content - width << " natural "
                << scroller->property("natural").toReal() << " text "
                << windowtest::shownNamed(scroller, "conversation-message-piece")
                       .front()
                       ->property("contentWidth")
                       .toReal()
                << " at "
                << windowtest::shownNamed(scroller, "conversation-message-piece").front()->width();
            EXPECT_TRUE(rig.visibleText("Where each job stands:"));
            rig.picture(stem + "-scrolled.png");
            ASSERT_TRUE(rig.settleUntil(
                [&] {
                    swipeSideways(rig, scroller, -2);
                    return contentX() < 1;
                },
                20));
        }
}

} // namespace widetablewindowtest

#endif
