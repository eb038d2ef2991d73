// The room a talk is given in the real main window over panex-sim and tolvand: a cell of a tab
// of four too short for all that waits still shows the question whole (or a way to read it) and
// some of the talk; a plan takes the room its conversation leaves and no more.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/conversation/LongReplyScene.hpp"
#include "app/conversation/TalkRoomScene.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tolvan;
using talkroomscene::TalkRoom;
using windowtest::WindowRig;

namespace talkroomwindowtest {

QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

/// The pane's cell and its rows, looked up anew (a cell's list is made again when its tab shows).
QQuickItem* cellOf(WindowRig& rig, const std::string& pane) {
    return rig.item("canvas-cell-" + pane);
}
QQuickItem* rowsOf(WindowRig& rig, const std::string& pane) {
    QQuickItem* cell = cellOf(rig, pane);
    return cell ? windowtest::findItem(
                      cell,
                      [&](QQuickItem* item) {
                          return item->isVisible() &&
                                 item->objectName().startsWith("pane-conversation-") &&
                                 item->objectName().endsWith(QString::fromStdString("|" + pane));
                      })
                : nullptr;
}

/// Why the line `text` is not whole in sight in the pane's cell, empty when it is: inside its
/// rows, above what stands below them.
std::string lineHidden(WindowRig& rig, const std::string& pane, const QString& text) {
    QQuickItem* rows = rowsOf(rig, pane);
    if (!rows)
        return "no rows";
    const std::optional<QRectF> line = longreplyscene::lineRect(rows, text);
    if (!line)
        return "no such line";
    const QRectF area = sceneRect(rows);
    if (line->height() < 1)
        return "not laid out";
    if (line->top() < area.top() - 0.5 || line->bottom() > area.bottom() + 0.5)
        return "outside the rows (line " + std::to_string(line->top()) + "-" +
               std::to_string(line->bottom()) + ", rows " + std::to_string(area.top()) + "-" +
               std::to_string(area.bottom()) + ")";
    return {};
}

bool latestShown(WindowRig& rig, const std::string& pane) {
    QQuickItem* cell = cellOf(rig, pane);
    return cell && windowtest::findItem(cell, [](QQuickItem* item) {
               return item->isVisible() && item->objectName().startsWith("pane-latest-");
           });
}

/// The strip holding `item`: the nearest item above it that tells the room it is given.
QQuickItem* stripOf(QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (item->property("showPlan").isValid() && item->property("replies").isValid())
            return item;
    return nullptr;
}

/// Drags the plan's handle by `dy` points (up when negative) with the mouse, a few points a move.
void dragHandle(WindowRig& rig, QQuickItem* handle, double dy) {
    const QPointF from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
    QTest::mousePress(rig.window(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(rig.window(), (from + QPointF(0, dy * i / steps)).toPoint());
        rig.settle(0.02);
    }
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier,
                        (from + QPointF(0, dy)).toPoint());
    rig.settle(0.1);
}

} // namespace talkroomwindowtest

using namespace talkroomwindowtest;

// In a tab of four at 800x600 and 1320x840, the selected cell of an agent that asks shows its
// question whole in its strip, or on a line that, cut short, shows it whole where the pointer
// rests, above a band of the talk; a plan's cell where the strip fits shows the plan's steps,
// its panel keeping to the room the cell leaves.
TEST(TalkRoomWindow, ACellOfATabOfFourShowsWhatWaitsOrAWayToReadIt) {
    WindowRig rig;
    TalkRoom room(rig);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return room.waits(room.planner, AttentionKind::plan) &&
                   room.waits(room.asker, AttentionKind::question);
        },
        60));
    windowtest::UserRoad user(rig);
    auto shownIn = [&](const std::string& pane, const char* name) -> QQuickItem* {
        QQuickItem* cell = cellOf(rig, pane);
        QQuickItem* found = cell ? windowtest::findItem(cell,
                                                        [&](QQuickItem* i) {
                                                            return i->isVisible() &&
                                                                   i->height() > 0 &&
                                                                   i->objectName() == name;
                                                        })
                                 : nullptr;
        return found && sceneRect(cell).contains(sceneRect(found)) ? found : nullptr;
    };
    for (const char* theme : {"github-dark", "github-light"}) {
        rig.models().settings().save("appearance.theme", theme);
        for (const QSize size : {QSize(1320, 840), QSize(800, 600), QSize(2560, 1440)}) {
            SCOPED_TRACE(std::to_string(size.width()) + " " + theme);
            rig.window()->resize(size);
            rig.settle(0.5);
            // The asker: the question whole in its strip, or a line that shows it whole.
            rig.fleet().show({room.machine, room.asker});
            EXPECT_TRUE(rig.settleUntil(
                [&] {
                    return shownIn(room.asker, "strip-question-text") ||
                           shownIn(room.asker, "light-reply-question-text");
                },
                20));
            if (QQuickItem* line = shownIn(room.asker, "light-reply-question-text");
                line && line->property("truncated").toBool())
                EXPECT_EQ(user.tooltip(line), talkroomscene::longQuestion);
            QQuickItem* rows = rowsOf(rig, room.asker);
            EXPECT_TRUE(rows && rows->height() >= 24) << "a band of the talk";
            rig.picture("talk-room-asker-" + std::to_string(size.width()) + "-" + theme + ".png");

            // The planner: its plan's steps in the cell where the strip, its plan at the least
            // it keeps (120 points), fits whole; else the stand-in with the plan's title and
            // choices. At 1320x840 the cell is about that tall.
            rig.fleet().show({room.machine, room.planner});
            if (size.width() > 800) {
                QQuickItem* area = nullptr;
                QQuickItem* column = nullptr;
                ASSERT_TRUE(rig.settleUntil(
                    [&] {
                        area = windowtest::findItem(cellOf(rig, room.planner), [](QQuickItem* i) {
                            return i->isVisible() && i->objectName() == "reply-area";
                        });
                        column = area ? windowtest::findItem(area,
                                                             [](QQuickItem* i) {
                                                                 return i->objectName() ==
                                                                        "reply-strip-column";
                                                             })
                                      : nullptr;
                        return column && !column->childItems().isEmpty();
                    },
                    20));
                auto steps = [&] {
                    QQuickItem* cell = cellOf(rig, room.planner);
                    const std::optional<QRectF> step =
                        cell ? longreplyscene::lineRect(cell, "Read the night survey")
                             : std::nullopt;
                    return step && sceneRect(cell).contains(*step);
                };
                rig.settleUntil(steps, 5);
                const double least =
                    column->childItems().front()->property("leastHeight").toDouble();
                const double left = area->property("room").toDouble();
                if (least + 8 <= left)
                    EXPECT_TRUE(steps()) << "the strip fits (" << least << " in " << left << ")";
                else
                    EXPECT_TRUE(shownIn(room.planner, "light-reply-question-text"))
                        << "neither the strip nor its stand-in";
            }
            rig.settle(0.3);
            rig.picture("talk-room-planner-" + std::to_string(size.width()) + "-" + theme + ".png");
        }
    }
}

// Where the planner's selected cell of the tab of four is too short for the strip with its plan,
// the stand-in shows the plan's title, which is a button: clicked, or pressed with Return or Space
// once the keyboard is on it, it zooms the pane, and the zoomed cell shows the plan's steps in its
// panel. A double-click on the title bar brings the four back, the stand-in's title again there.
TEST(TalkRoomWindow, APlansTitleInACellTooShortForItsStripShowsThePlanWhole) {
    WindowRig rig;
    TalkRoom room(rig);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(rig.settleUntil([&] { return room.waits(room.planner, AttentionKind::plan); }, 60));
    windowtest::UserRoad user(rig);
    const AgentRef planner{room.machine, room.planner};
    auto zoomed = [&] { return CanvasController(rig.fleet()).isZoomed(planner); };
    // The stand-in's title in the planner's cell, whole in sight.
    auto title = [&]() -> QQuickItem* {
        QQuickItem* cell = cellOf(rig, room.planner);
        QQuickItem* line =
            cell ? windowtest::findItem(cell,
                                        [](QQuickItem* i) {
                                            return i->isVisible() && i->height() > 0 &&
                                                   i->objectName() == "light-reply-question-text";
                                        })
                 : nullptr;
        return line && sceneRect(cell).contains(sceneRect(line)) ? line : nullptr;
    };
    // Why the plan's first step is not in sight in its panel in the planner's cell; empty when
    // it is.
    auto stepHidden = [&]() -> std::string {
        QQuickItem* cell = cellOf(rig, room.planner);
        QQuickItem* panel = cell ? windowtest::findItem(cell,
                                                        [](QQuickItem* i) {
                                                            return i->isVisible() &&
                                                                   i->objectName() == "plan-scroll";
                                                        })
                                 : nullptr;
        if (!panel)
            return "no plan panel";
        const std::optional<QRectF> step = longreplyscene::lineRect(panel, "Read the night survey");
        if (!step)
            return "no step in the panel";
        const QRectF shown = sceneRect(panel).intersected(sceneRect(cell));
        return shown.contains(*step) ? std::string() : "the step is outside the panel";
    };
    struct Case {
        QSize size;
        const char* theme;
        // How the user reaches for the title: a click, else the keyboard with this key.
        std::optional<Qt::Key> key;
        // The planner's cell first not chosen (the asker is): a click on the title in its light
        // area opens its full area, as a click on a question's line does, with the stand-in
        // there.
        bool light = false;
    };
    // 1320x800 rather than 840: the multiplexer lays the tab out in whole rows, and from one run
    // to the next the cell stands up to 8 points taller, where at 840 the strip needs only 7 more
    // to stand whole (and does: no stand-in then).
    const Case cases[] = {{QSize(800, 600), "github-dark", std::nullopt},
                          {QSize(800, 600), "github-light", Qt::Key_Return},
                          {QSize(1320, 800), "github-light", std::nullopt},
                          {QSize(1320, 800), "github-dark", Qt::Key_Space},
                          {QSize(1320, 800), "github-dark", std::nullopt, true},
                          {QSize(800, 600), "github-light", std::nullopt, true}};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.size.width()) + "-" + c.theme +
                                 (c.key ? "-key" : "-click") + (c.light ? "-light-area" : "");
        SCOPED_TRACE(name);
        rig.models().settings().save("appearance.theme", c.theme);
        rig.window()->resize(c.size);
        rig.fleet().show(c.light ? AgentRef{room.machine, room.asker} : planner);
        ASSERT_TRUE(rig.settleUntil([&] { return title() != nullptr; }, 20))
            << "the stand-in shows no plan title";
        if (c.light) {
            ASSERT_TRUE(rig.settleUntil(
                [&] { return title() && !title()->property("activeFocusOnTab").toBool(); }, 5))
                << "the light area's title is no button";
            ASSERT_TRUE(user.press(title()));
            ASSERT_TRUE(
                rig.settleUntil([&] { return rig.fleet().selectedAgent() == planner; }, 10));
            ASSERT_TRUE(rig.settleUntil(
                [&] { return title() && title()->property("activeFocusOnTab").toBool(); }, 20))
                << "the full area's stand-in shows no plan title";
            EXPECT_FALSE(zoomed());
        }
        // A button to a screen reader, named by the plan's title.
        EXPECT_EQ(windowtest::UserRoad::accessibleName(title()), "Load the dusk block");
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(title());
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Button);
        EXPECT_EQ(face->text(QAccessible::Description).toStdString(), "Show the plan");
        EXPECT_NE(stepHidden(), "") << "the plan already shows in the tab of four";
        // At rest first: the cells glide to their places after the window's size changes.
        QRectF was;
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                QQuickItem* line = title();
                const QRectF now = line ? sceneRect(line) : QRectF();
                const bool same = line && now == was;
                was = now;
                rig.settle(0.1);
                return same;
            },
            10));
        EXPECT_EQ(user.tooltip(title()), "Show the plan");
        rig.picture("talk-room-plan-title-" + name + ".png");
        if (c.key) {
            // The planner chosen in the sidebar, the keyboard goes on by Tab into its cell and
            // to the title, the first thing in it that takes the keyboard.
            ASSERT_TRUE(user.press(rig.item("agent-" + room.planner)));
            for (int press = 0; press < 20 && user.focused() != title(); ++press)
                rig.key(Qt::Key_Tab);
            ASSERT_EQ(user.focusedName(), "light-reply-question-text");
            rig.picture("talk-room-plan-title-focused-" + name + ".png");
            rig.key(*c.key);
        } else {
            ASSERT_TRUE(user.press(title()));
        }
        EXPECT_TRUE(rig.settleUntil(zoomed, 30)) << "the pane is not zoomed";
        EXPECT_TRUE(rig.settleUntil([&] { return rig.fleet().selectedAgent() == planner; }, 10));
        EXPECT_TRUE(rig.settleUntil([&] { return stepHidden().empty(); }, 20)) << stepHidden();
        rig.settle(0.3);
        rig.picture("talk-room-plan-zoomed-" + name + ".png");

        // The title bar's double-click brings the tab of four back, the title in the stand-in.
        QQuickItem* bar = rig.item("canvas-title-" + room.planner);
        ASSERT_NE(bar, nullptr);
        QTest::mouseDClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                           sceneRect(bar).center().toPoint());
        EXPECT_TRUE(rig.settleUntil([&] { return !zoomed(); }, 30));
        EXPECT_TRUE(rig.settleUntil(
            [&] { return title() != nullptr && rig.visible("canvas-cell-" + room.asker); }, 20))
            << "the plan's step: " << (stepHidden().empty() ? "in sight" : stepHidden());
        rig.picture("talk-room-plan-back-" + name + ".png");
    }
}

// The plan's panel takes the room its conversation leaves, less 48 points: with a room of 100
// around a plan laid out at 200 points, its most is 252, however far the handle is dragged up;
// dragged down a long way it keeps 120.
TEST(TalkRoomWindow, APlansPanelGrowsByTheRoomItsConversationLeavesLessItsMargin) {
    WindowRig rig;
    TalkRoom room(rig);
    ASSERT_TRUE(room.start(true));
    rig.window()->resize(1320, 840);
    ASSERT_TRUE(rig.settleUntil([&] { return room.waits(room.planner, AttentionKind::plan); }, 60));
    rig.fleet().show({room.machine, room.planner});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("plan-scroll"); }, 30));
    QQuickItem* strip = stripOf(rig.item("plan-scroll"));
    ASSERT_NE(strip, nullptr);
    QObject* replies = strip->property("replies").value<QObject*>();
    ASSERT_NE(replies, nullptr);
    auto plan = [&] { return rig.item("plan-scroll")->height(); };
    auto left = [&] { return strip->property("room").toDouble(); };
    auto stored = [&] { return replies->property("planHeight").toDouble(); };
    // The user's chosen height is 200; the window is made as tall as leaves 100 points of room.
    replies->setProperty("planHeight", 200);
    ASSERT_TRUE(rig.settleUntil([&] { return std::abs(plan() - 200) < 0.5; }, 10)) << plan();
    // What the reply area counts around the strip, for a failure to show.
    auto parts = [&] {
        QObject* area = strip;
        while (area && !area->property("freeRoom").isValid())
            area = area->parent();
        if (!area)
            return std::string("no reply area");
        std::string out;
        for (const char* name : {"room", "composerHeight", "composerFullHeight", "queuedHeight",
                                 "reserved", "freeRoom", "standIn"})
            out += std::string(" ") + name + "=" + area->property(name).toString().toStdString();
        return out;
    };
    // And there it rests: the room and the plan beside it once each took the other's last
    // value, the plan stepping between three heights without end. (Something the agent's pane
    // shows late may change the room once; the window is then fitted again.)
    bool rests = false;
    std::string unrest; // each look that found them apart, for a failure to show
    for (int fit = 0; fit < 3 && !rests; ++fit) {
        int height = rig.window()->height();
        for (int turn = 0; turn < 6 && std::abs(left() - 100) > 0.5; ++turn) {
            height -= int(std::lround(left() - 100));
            rig.window()->resize(1320, height);
            rig.settleUntil([&] { return std::abs(left() - 100) < 0.5; }, 2);
        }
        ASSERT_NEAR(left(), 100, 0.5) << parts();
        ASSERT_NEAR(plan(), 200, 0.5) << parts();
        rests = true;
        for (int look = 0; look < 20 && rests; ++look) {
            rig.settle(0.05);
            rests = std::abs(plan() - 200) < 0.5 && std::abs(left() - 100) < 0.5;
            if (!rests)
                unrest += "fit " + std::to_string(fit) + ", look " + std::to_string(look) +
                          ": plan " + std::to_string(plan()) + ", room " + std::to_string(left()) +
                          "," + parts() + "\n";
        }
    }
    ASSERT_TRUE(rests) << "the plan and its room never rested for a second:\n" << unrest;
    rig.picture("talk-room-plan-room-100.png");

    // Dragged up by 150 points, the plan stops at 200 + 100 - 48: the rows keep 48.
    dragHandle(rig, rig.item("plan-resize-handle"), -150);
    EXPECT_TRUE(rig.settleUntil([&] { return std::abs(plan() - 252) < 1; }, 10)) << plan();
    EXPECT_NEAR(stored(), 252, 1);
    EXPECT_NEAR(left(), 48, 1);
    QQuickItem* rows = rig.item("conversation-rows");
    ASSERT_NE(rows, nullptr);
    EXPECT_GT(rows->height(), 24) << "the rows keep a band of the talk";
    rig.picture("talk-room-plan-room-252.png");

    // A chosen 280 is capped at the same most.
    replies->setProperty("planHeight", 280);
    rig.settle(0.3);
    EXPECT_NEAR(plan(), 252, 1);

    // Dragged down a long way (in strokes the window holds) it keeps 120.
    for (int stroke = 0; stroke < 4; ++stroke) {
        QQuickItem* handle = rig.item("plan-resize-handle");
        const double below = rig.window()->height() - sceneRect(handle).center().y() - 4;
        dragHandle(rig, handle, std::min(250.0, below));
    }
    EXPECT_TRUE(rig.settleUntil([&] { return std::abs(plan() - 120) < 1; }, 10)) << plan();
    EXPECT_NEAR(stored(), 120, 1);
    rig.models().settings().save("appearance.theme", "github-light");
    rig.settle(0.3);
    rig.picture("talk-room-plan-room-120-light.png");
}

// The expanded editor grows into the room its conversation leaves beside a waiting plan: the
// plan gives way to it down to the 120 points it keeps, and in a window too short for 8 lines
// the editor takes as many as leave 12 points of that room, fewer than 8; the window keeps
// answering (the two once gave way to each other without end), and grown tall again the editor
// has its 8 lines and the plan its chosen height.
TEST(TalkRoomWindow, AnExpandedEditorTakesTheLinesTheRoomBesideAPlanLeaves) {
    WindowRig rig;
    TalkRoom room(rig);
    ASSERT_TRUE(room.start(true));
    rig.window()->resize(1320, 840);
    ASSERT_TRUE(rig.settleUntil([&] { return room.waits(room.planner, AttentionKind::plan); }, 60));
    rig.fleet().show({room.machine, room.planner});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("plan-scroll"); }, 30));
    QQuickItem* strip = stripOf(rig.item("plan-scroll"));
    ASSERT_NE(strip, nullptr);
    QObject* replies = strip->property("replies").value<QObject*>();
    ASSERT_NE(replies, nullptr);
    replies->setProperty("planHeight", 200);
    auto plan = [&] { return rig.item("plan-scroll")->height(); };
    auto left = [&] { return strip->property("room").toDouble(); };
    ASSERT_TRUE(rig.settleUntil([&] { return std::abs(plan() - 200) < 0.5; }, 10)) << plan();

    QQuickItem* editor = rig.item("composer-editor");
    ASSERT_NE(editor, nullptr);
    const double line = editor->property("lineHeight").toDouble();
    ASSERT_GT(line, 4);
    // The lines the editor shows: its frame's height less the 4 points above and below them.
    auto lines = [&] {
        QQuickItem* frame = rig.item("composer-editor");
        while (frame && frame->objectName() != "composer-frame")
            frame = frame->parentItem();
        return frame ? (frame->height() - 8) / line : -1.0;
    };
    ASSERT_TRUE(rig.visible("expand-composer"));
    rig.click(rig.item("expand-composer"));
    // Tall, the editor has its 8 lines and the plan its chosen 200 beside them.
    EXPECT_TRUE(rig.settleUntil([&] { return std::abs(lines() - 8) < 0.05; }, 10)) << lines();
    EXPECT_TRUE(rig.settleUntil([&] { return std::abs(plan() - 200) < 0.5; }, 10)) << plan();
    rig.picture("talk-room-editor-expanded-tall.png");

    // Made as short as leaves the editor room for about 4 lines with the plan at 120.
    const int tall = rig.window()->height();
    int height = tall;
    // Laid out anew: the plan, the editor and the room stand the same through eight looks in a
    // row. Two alike were not enough on a loaded machine: a look can come before the layout's
    // next turn, and the sizes read were those of a moment before the resize had taken effect.
    auto settled = [&] {
        double last[3] = {-1, -1, -1};
        int alike = 0;
        return rig.settleUntil(
            [&] {
                const double now[3] = {plan(), lines(), left()};
                const bool same = now[0] == last[0] && now[1] == last[1] && now[2] == last[2];
                std::copy(now, now + 3, last);
                alike = same ? alike + 1 : 0;
                return alike >= 8;
            },
            10);
    };
    for (int turn = 0; turn < 8; ++turn) {
        ASSERT_TRUE(settled()) << "still changing: plan " << plan() << ", " << lines()
                               << " lines, room left " << left();
        const double over = (plan() - 120) + (lines() - 4) * line + (left() - 12 - line / 2);
        if (std::abs(over) < line / 2)
            break;
        height -= int(std::lround(over));
        rig.window()->resize(1320, height);
    }
    ASSERT_TRUE(rig.settleUntil([&] { return std::abs(plan() - 120) < 1; }, 10)) << plan();
    // The editor took every line whose room leaves 12 points: one more would leave less.
    EXPECT_TRUE(rig.settleUntil([&] { return left() >= 12 - 0.5 && left() < 12 + line - 0.5; }, 10))
        << "room left " << left() << " with " << lines() << " lines of " << line;
    EXPECT_LT(lines(), 7.95);
    EXPECT_GE(lines(), 0.95);
    EXPECT_LT(std::abs(lines() - std::round(lines())), 0.05) << lines();
    QQuickItem* rows = rig.item("conversation-rows");
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(rows->isVisible());
    // Still answering: a settled window stays the same from one turn to the next.
    const double shownLines = lines(), shownPlan = plan();
    rig.settle(0.5);
    EXPECT_NEAR(lines(), shownLines, 0.01);
    EXPECT_NEAR(plan(), shownPlan, 0.01);
    rig.picture("talk-room-editor-expanded-short.png");
    rig.models().settings().save("appearance.theme", "github-light");
    rig.settle(0.3);
    rig.picture("talk-room-editor-expanded-short-light.png");

    // Grown tall again, both have what they had.
    rig.window()->resize(1320, tall);
    EXPECT_TRUE(rig.settleUntil([&] { return std::abs(lines() - 8) < 0.05; }, 10)) << lines();
    EXPECT_TRUE(rig.settleUntil([&] { return std::abs(plan() - 200) < 0.5; }, 10)) << plan();

    // At the smallest and the largest window, in both themes, the window settles with the
    // editor's lines whole (at 800x600 the strip alone overspends the room: one line).
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)})
        for (const char* theme : {"github-light", "github-dark"}) {
            rig.models().settings().save("appearance.theme", theme);
            rig.window()->resize(size);
            EXPECT_TRUE(settled());
            EXPECT_LT(std::abs(lines() - std::round(lines())), 0.05) << lines();
            EXPECT_GE(lines(), 0.95);
            // A line past the first only where it leaves the rows 12 points.
            EXPECT_TRUE(lines() < 1.05 || left() >= 12 - 0.5) << lines() << " lines, " << left();
            rig.picture("talk-room-editor-expanded-" + std::to_string(size.width()) + "-" + theme +
                        ".png");
        }
}

// A search hit that opens a talk already at its end keeps it there: the strip the selection adds
// below the rows does not push the talk's last line under it, and no Latest is offered.
TEST(TalkRoomWindow, ASearchHitNearATalksEndKeepsTheTalkAtItsEnd) {
    WindowRig rig;
    TalkRoom room(rig);
    ASSERT_TRUE(room.start());
    rig.window()->resize(1320, 840);
    const QString last = QString::fromStdString(talkroomscene::lastWords);
    ASSERT_TRUE(
        rig.settleUntil([&] { return room.waits(room.asker, AttentionKind::question); }, 60));
    rig.fleet().show({room.machine, room.asker});
    ASSERT_TRUE(rig.settleUntil([&] { return lineHidden(rig, room.readerA, last).empty(); }, 60))
        << lineHidden(rig, room.readerA, last);
    for (const QSize size : {QSize(1320, 840), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        rig.window()->resize(size);
        rig.fleet().show({room.machine, room.asker});
        ASSERT_TRUE(
            rig.settleUntil([&] { return lineHidden(rig, room.readerA, last).empty(); }, 30))
            << lineHidden(rig, room.readerA, last);
        rig.settle(0.5);
        // The user searches a word of the reply before the last one and opens the hit.
        rig.click(rig.item("sidebar-search"));
        rig.type("Table O1 stands");
        QQuickItem* sidebar = rig.item("sidebar-list");
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return !windowtest::shownItems(sidebar, {},
                                               QString::fromStdString(talkroomscene::firstTable))
                            .empty();
            },
            30));
        rig.settle(0.3);
        rig.key(Qt::Key_Down);
        rig.key(Qt::Key_Return);
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return rig.fleet().selectedAgent() &&
                       rig.fleet().selectedAgent()->pane == room.readerA;
            },
            10));
        // Once the selected cell's reply area stands below the rows, the last line is in sight.
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                QQuickItem* cell = cellOf(rig, room.readerA);
                return cell && windowtest::findItem(cell, [](QQuickItem* i) {
                           return i->isVisible() && i->height() > 0 &&
                                  i->objectName().startsWith("pane-answers-");
                       });
            },
            10));
        std::string why;
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                why = lineHidden(rig, room.readerA, last);
                return why.empty() && !latestShown(rig, room.readerA);
            },
            10))
            << why << (latestShown(rig, room.readerA) ? ", Latest shown" : "");
        rig.picture("talk-room-search-hit-" + std::to_string(size.width()) + ".png");
    }
    rig.models().settings().save("appearance.theme", "github-light");
    rig.settle(0.3);
    EXPECT_EQ(lineHidden(rig, room.readerA, last), "");
    rig.picture("talk-room-search-hit-800-light.png");
}

// A talk shown for the first time opens at its end whatever its newest entry is: a plan with a
// table approved while its tab was hidden, and a short reply after it; and again in a new run of
// the app, whose first showing of the talk is also a first one.
TEST(TalkRoomWindow, APlanApprovedWhileItsTabWasHiddenOpensAtItsEndAndAgainAfterARestart) {
    const QString last = "Plan approved; loading the dusk block.";
    auto rig = std::make_unique<WindowRig>();
    TalkRoom room(*rig);
    ASSERT_TRUE(room.start());
    rig->window()->resize(1320, 840);
    ASSERT_TRUE(
        rig->settleUntil([&] { return room.waits(room.planner, AttentionKind::plan); }, 60));
    // The other tab is shown; the plan is answered by the queue tool, unseen.
    rig->fleet().show({room.machine, room.elsewhere});
    ASSERT_TRUE(rig->settleUntil([&] { return !rig->visible("canvas-cell-" + room.planner); }, 10));
    simtest::Reaper tool{simtest::spawnProcess(
        {TOLVAN_QUEUE_BIN, "--socket", room.system->daemon().socket(), "--answer"}, {})};
    ASSERT_TRUE(rig->settleUntil(
        [&] {
            const auto* box = rig->fleet().conversations.find({room.machine, room.planner});
            if (!box || !box->log)
                return false;
            for (const auto& entry : box->log->entries)
                if (entry.text.str().find(last.toStdString()) != std::string::npos)
                    return true;
            return false;
        },
        60));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "shown after the hidden answer" : "after a restart");
        if (run == 1) {
            // A new run of the app on the same machine: its first showing of the talk.
            rig = std::make_unique<WindowRig>();
            rig->fleet().holdLaunchJump();
            rig->fleet().add(room.machine, Endpoint::local(room.system->daemon().socket()));
            ASSERT_TRUE(rig->open());
            rig->window()->resize(1320, 840);
            ASSERT_TRUE(rig->settleUntil(
                [&] {
                    return rig->fleet().conversations.find({room.machine, room.planner});
                },
                60));
        }
        rig->fleet().show({room.machine, room.readerA});
        std::string why;
        EXPECT_TRUE(rig->settleUntil(
            [&] {
                why = lineHidden(*rig, room.planner, last);
                return why.empty() && !latestShown(*rig, room.planner);
            },
            30))
            << why << (latestShown(*rig, room.planner) ? ", Latest shown" : "");
        rig->picture("talk-room-plan-first-shown-" + std::to_string(run) + ".png");
    }
}

#endif
