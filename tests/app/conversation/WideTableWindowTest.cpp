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

#include <QAbstractTextDocumentLayout>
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

#include <algorithm>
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

/// The same thirteen columns over `rows` rows (about 130 bytes each), each row's numbers its
/// own: long enough a table goes in runs of whole rows.
std::string longWideTable(int rows) {
    std::string out = "Where each job stands, all of them:\n\n"
                      "| id | state | path | share | step | date | ok | n | run | bytes | note "
                      "| kind | end |\n"
                      "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (int r = 0; r < rows; ++r)
        out += "| " + std::to_string(12340 + r) + " | " + (r % 3 ? "waiting" : "finished") +
               " | /home/user/projects/tolvan" + std::to_string(r % 7) + " | " +
               std::to_string(90 + r % 10) + ".5% | running | 2026-12-" +
               std::to_string(10 + r % 20) + " | yes | " + std::to_string(r % 50) + " | " +
               std::to_string(r % 9) + " | " + std::to_string(1048576 + 37 * r) +
               " | waits for job " + std::to_string(r % 11) + " | build | r" + std::to_string(r) +
               " |\n";
    return out + "\nThat is every job, and this line wraps at the bubble's width like any other "
                 "paragraph of the answer does.\n";
}

void answer(WindowRig& rig, const AgentRef& ref, const std::string& text = wideTable()) {
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Where are the jobs?", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, text, std::nullopt, at));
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

/// The tables' sideways scrollers shown in the canvas cell of `pane`, top to bottom.
std::vector<QQuickItem*> tablesOf(WindowRig& rig, const QString& pane) {
    std::vector<QQuickItem*> out;
    for (QQuickItem* scroller :
         windowtest::shownNamed(rig.window()->contentItem(), "conversation-table-scroll"))
        for (QQuickItem* at = scroller; at; at = at->parentItem())
            if (at->objectName() == "canvas-cell-" + pane ||
                at->objectName() == "pane-cell-" + pane) {
                out.push_back(scroller);
                break;
            }
    std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    return out;
}

/// The table's sideways scroller shown in the canvas cell of `pane`.
QQuickItem* tableOf(WindowRig& rig, const QString& pane) {
    const auto found = tablesOf(rig, pane);
    return found.empty() ? nullptr : found.front();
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

/// Where each column of the document's first table starts in it, to the point.
std::vector<int> columnStarts(QTextDocument& doc) {
    std::vector<int> out;
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            for (int column = 0; column < table->columns(); ++column)
                out.push_back(qRound(
                    doc.documentLayout()
                        ->blockBoundingRect(table->cellAt(0, column).firstCursorPosition().block())
                        .x()));
            break;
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

TEST(WideTableWindow, ALongWideTableGoesInRunsThatKeepEveryWordWholeAndScrollSidewaysTogether) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(popoutfixture::studio("studio"));
    // 160 rows, about 21 KB: cut into runs of whole rows on the worker, in the cell of p1.
    answer(rig, {"studio", "p1"}, longWideTable(160));
    ASSERT_TRUE(rig.open());
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        SCOPED_TRACE("at " + std::to_string(size.width()));
        rig.window()->resize(size);
        rig.fleet().show({"studio", "p1"});
        rig.settle(1.0);
        // The conversation opens at its end: the table's last runs, then the line after it.
        std::vector<QQuickItem*> runs;
        const bool found = rig.settleUntil(
            [&] {
                runs = tablesOf(rig, "p1");
                return runs.size() >= 2 &&
                       std::all_of(runs.begin(), runs.end(),
                                   [](QQuickItem* run) { return documentOf(run) != nullptr; }) &&
                       documentOf(runs.back())->toPlainText().contains("r159") &&
                       rig.visibleText("That is every job");
            },
            30);
        if (!found)
            rig.picture("long-wide-table-missing-" + std::to_string(size.width()) + ".png");
        ASSERT_TRUE(found) << runs.size() << " runs of the table in sight";
        // No cell of any run breaks inside its word or number ("r180 / 06c0" before), and
        // every run's columns start where the others' do.
        const std::vector<int> starts = columnStarts(*documentOf(runs.front()));
        ASSERT_EQ(starts.size(), 13u);
        for (QQuickItem* run : runs) {
            QTextDocument* doc = documentOf(run);
            EXPECT_EQ(brokenCells(*doc), std::vector<std::string>{});
            EXPECT_EQ(columnStarts(*doc), starts);
        }
        const double width = runs.front()->width();
        const double content = runs.front()->property("contentWidth").toReal();
        for (QQuickItem* run : runs)
            EXPECT_DOUBLE_EQ(run->property("contentWidth").toReal(), content);
        const std::string stem =
            "long-wide-table-" + std::to_string(size.width()) + "x" + std::to_string(size.height());
        for (const char* palette : {"github-dark", "github-light"}) {
            setTheme(rig, palette);
            rig.picture(stem + "-" + palette + ".png");
        }
        if (content <= width + 0.5) {
            // Wide enough a cell shows every column at once.
            EXPECT_EQ(size.width(), 2560);
            continue;
        }
        // A sideways swipe over one run takes every run of the table along.
        runs = tablesOf(rig, "p1");
        ASSERT_GE(runs.size(), 2u);
        const auto contentX = [](QQuickItem* run) { return run->property("contentX").toReal(); };
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                swipeSideways(rig, runs.back(), 2);
                return contentX(runs.back()) >= content - width - 1;
            },
            20))
            << contentX(runs.back()) << " of " << content - width;
        runs = tablesOf(rig, "p1");
        // (Within two points: each run's width is its own, rounded to whole points.)
        for (QQuickItem* run : runs)
            EXPECT_NEAR(contentX(run), content - width, 2);
        rig.picture(stem + "-scrolled.png");
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                swipeSideways(rig, runs.back(), -2);
                return contentX(runs.back()) < 1;
            },
            20));
        for (QQuickItem* run : tablesOf(rig, "p1"))
            EXPECT_LT(contentX(run), 1);
    }
}

} // namespace widetablewindowtest

#endif
