// A reply longer than the view, written a line at a time by panex-sim's scripted Claude Code
// agent against the real tolvand, in the main window, with the reply's pane alone in its tab and
// in a cell of a tab it shares: the reply can be read while it is written, also once its first
// line has gone above the agent's screen, and once recorded its last line is drawn whole, clear
// of the reply strip below the rows, and is reached again by every road a reader takes back to
// it: the wheel, End, the Latest button and a round trip to another tab.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace longreply {

constexpr int lines = 80;
const QString lastLine = "Line 80 of the long reply.";

/// The reply a view looks for: how many numbered lines it has, the text of each, and its last
/// line.
struct Reply {
    int lines;
    QString (*line)(int);
    QString last;
};

QString plainLine(int line) {
    return QString("Line %1 of the long reply.").arg(line);
}

const Reply plainReply{lines, plainLine, lastLine};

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

/// Where the reply's pane stands: alone in its tab (the selected pane's whole view), or in a cell
/// of a tab split with a second pane. Either way a pane of a second tab is there to go to.
struct Layout {
    const char* name;
    bool split;
};

const Layout layouts[] = {{"lone", false}, {"split", true}};

/// The first shown item under `root` whose name starts with `prefix`; nullptr when none.
QQuickItem* shownStartingWith(QQuickItem* root, const QString& prefix) {
    return windowtest::findItem(root, [&](QQuickItem* item) {
        return item->isVisible() && item->objectName().startsWith(prefix);
    });
}

/// The scene rectangle of the line of text `text` where a shown text under `root` draws it: from
/// the text's first character to its last, one line tall. Nothing when no shown text holds it.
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

/// The window's view of the reply's pane, found anew at each look: the lists make their rows
/// again, and a tab shown again makes the lone view again.
struct PaneView {
    WindowRig& rig;
    const Layout& layout;
    std::string pane;
    const Reply& reply = plainReply;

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

    /// The highest line number of the reply that the rows show whole, 0 when none.
    int lastShownLine() const {
        QQuickItem* list = rows();
        if (!list)
            return 0;
        const QRectF area = sceneRect(list);
        for (int line = reply.lines; line > 0; --line)
            if (const std::optional<QRectF> at = lineRect(list, reply.line(line));
                at && at->height() >= 1 && area.contains(*at))
                return line;
        return 0;
    }

    /// How far the reply's bubble has revealed itself (below 0: all of it, with no fade over its
    /// end); nothing when its last line has no bubble on screen.
    std::optional<double> reveal() const {
        QQuickItem* list = rows();
        const std::vector<QQuickItem*> found =
            list ? windowtest::shownItems(list, {}, reply.last) : std::vector<QQuickItem*>{};
        QQuickItem* bubble = found.empty() ? nullptr : found.front();
        while (bubble && !bubble->property("reveal").isValid())
            bubble = bubble->parentItem();
        if (!bubble)
            return std::nullopt;
        return bubble->property("reveal").toDouble();
    }

    /// Why the reply's last line is not on screen whole, empty when it is: its text inside the
    /// rows, above the reply strip and composer below them, with no reveal's fade over it.
    std::string lastLineHidden() const {
        QQuickItem* list = rows();
        if (!list)
            return "no rows";
        const std::optional<QRectF> line = lineRect(list, reply.last);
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
        if (const std::optional<double> shown = reveal(); !shown || *shown >= 0)
            return "last line under the reveal's fade, at " + std::to_string(shown.value_or(-2)) +
                   where;
        return {};
    }
    bool lastLineWhole() const { return lastLineHidden().empty(); }
    bool latestShown() const {
        QQuickItem* button = latest();
        return button && button->isVisible();
    }
};

void setTheme(WindowRig& rig, const std::string& palette) {
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << "[appearance]\ntheme = \"" << palette << "\"\n";
    rig.fleet().setConfig(TolvanConfig(path));
    rig.settle(0.4);
}

/// The system a test reads the reply in: the daemon over panex-sim, with the reply's pane alone
/// in its tab or in a cell beside a shell, and a pane in a tab of its own to go to.
struct Talk {
    WindowRig& rig;
    const Layout& layout;
    std::unique_ptr<e2e::System> system;
    std::string machine, pane, home, away;

    Talk(WindowRig& rig, const Layout& layout) : rig(rig), layout(layout) {}

    /// Starts the agent playing `file` and shows its pane; false when the app never had it.
    bool start(const std::string& file) {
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
            if (entry.role == EntryRole::assistant &&
                entry.text.str().find(text) != std::string::npos)
                return true;
        return false;
    }

    /// Settles until the reply is recorded, noting the highest line shown at each look while it is
    /// written (and a picture once it passed line `pictured`); the lines seen, in order.
    std::vector<int> watchWritten(const PaneView& view, const std::string& text, int pictured,
                                  const std::string& shot) {
        std::vector<int> seen;
        rig.settleUntil(
            [&] {
                if (recorded(text))
                    return true;
                const int line = view.lastShownLine();
                if (line > 0 && (seen.empty() || line > seen.back())) {
                    seen.push_back(line);
                    if (line > pictured && seen.size() > 1 && seen[seen.size() - 2] <= pictured)
                        rig.picture(shot + "-live.png");
                }
                return false;
            },
            120);
        return seen;
    }
};

std::string seenText(const std::vector<int>& seen) {
    std::string shown;
    for (int line : seen)
        shown += std::to_string(line) + " ";
    return shown;
}

/// Once recorded, the reply's last line is drawn whole above the reply strip, with no fade over
/// it, and the view knows itself at the end (no Latest button); so at the least window and the
/// largest, dark and light, after a tab round trip, and back from above it by the wheel, the
/// Latest button, End and Ctrl+Down.
void readsToItsEndByEveryRoad(Talk& talk, const PaneView& view, const std::string& shot) {
    WindowRig& rig = talk.rig;
    EXPECT_TRUE(rig.settleUntil([&] { return view.reveal() && *view.reveal() < 0; }, 20))
        << view.reveal().value_or(-2);
    rig.picture(shot + "-recorded.png");
    ASSERT_TRUE(rig.settleUntil([&] { return view.lastLineWhole(); }, 20)) << view.lastLineHidden();
    rig.settle(1);
    EXPECT_EQ(view.lastLineHidden(), "");
    EXPECT_FALSE(view.latestShown());
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440), QSize(1320, 840)}) {
        rig.window()->resize(size);
        EXPECT_TRUE(rig.settleUntil([&] { return view.lastLineWhole(); }, 20))
            << size.width() << "x" << size.height() << ": " << view.lastLineHidden();
        if (size.width() == 1320)
            break;
        for (const char* palette : {"github-dark", "github-light"}) {
            longreply::setTheme(rig, palette);
            EXPECT_TRUE(rig.settleUntil([&] { return view.lastLineWhole(); }, 20))
                << size.width() << "x" << size.height() << " " << palette << ": "
                << view.lastLineHidden();
            rig.picture(shot + "-recorded-" + std::to_string(size.width()) + "x" +
                        std::to_string(size.height()) + "-" + palette + ".png");
        }
    }
    longreply::setTheme(rig, "github-dark");

    // Away to the other tab and back: the view is still at its end.
    rig.click(rig.item("canvas-tab-" + talk.away));
    ASSERT_TRUE(rig.settleUntil([&] { return view.rows() == nullptr; }, 20));
    rig.click(rig.item("canvas-tab-" + talk.home));
    EXPECT_TRUE(rig.settleUntil([&] { return view.lastLineWhole(); }, 20))
        << "after a tab round trip: " << view.lastLineHidden();
    rig.settle(0.5);
    EXPECT_EQ(view.lastLineHidden(), "") << "after a tab round trip";
    EXPECT_FALSE(view.latestShown()) << "after a tab round trip";
    rig.picture(shot + "-tab-round-trip.png");

    // A notch of the wheel over the rows; false when they are not on screen to take it.
    auto notch = [&](int towards) {
        QQuickItem* rows = view.rows();
        if (rows)
            rig.wheel(rows, towards);
        return rows != nullptr;
    };
    // The reader scrolls up into the reply with the wheel, until its last line has gone below
    // and the Latest button offers the way back.
    auto scrolledUp = [&] { return !view.lastLineWhole() && view.latestShown(); };
    auto scrollAway = [&](const char* road) -> testing::AssertionResult {
        for (int turned = 0; turned < 40 && !scrolledUp() && notch(1); ++turned)
            rig.settleUntil(scrolledUp, 0.5);
        if (!rig.settleUntil(scrolledUp, 10))
            return testing::AssertionFailure() << "before " << road << ": " << view.lastLineHidden()
                                               << (view.latestShown() ? "" : ", no Latest");
        // Still away once the wheel's steps have settled.
        rig.settle(0.5);
        if (!scrolledUp())
            return testing::AssertionFailure()
                   << "before " << road << ", settled: " << view.lastLineHidden();
        return testing::AssertionSuccess();
    };
    auto backAtTheEnd = [&](const char* road) {
        EXPECT_TRUE(rig.settleUntil([&] { return view.lastLineWhole(); }, 10))
            << road << ": " << view.lastLineHidden();
        EXPECT_TRUE(rig.settleUntil([&] { return !view.latestShown(); }, 10)) << road;
        rig.settle(0.5);
        EXPECT_EQ(view.lastLineHidden(), "") << road;
        EXPECT_FALSE(view.latestShown()) << road;
        rig.picture(shot + "-" + road + ".png");
    };

    // Back down with the wheel, a notch at a time, to the very end.
    ASSERT_TRUE(scrollAway("wheel"));
    for (int turned = 0; turned < 60 && !view.lastLineWhole() && notch(-1); ++turned)
        rig.settleUntil([&] { return view.lastLineWhole(); }, 0.5);
    backAtTheEnd("wheel");

    // The Latest button.
    ASSERT_TRUE(scrollAway("latest"));
    rig.click(view.latest());
    backAtTheEnd("latest");

    // End, with the keyboard in the rows.
    ASSERT_TRUE(scrollAway("end"));
    rig.click(view.rows());
    rig.key(Qt::Key_End);
    backAtTheEnd("end");

    // Ctrl+Down, the window's jump to the newest message.
    ASSERT_TRUE(scrollAway("ctrl-down"));
    rig.key(Qt::Key_Down, Qt::ControlModifier);
    backAtTheEnd("ctrl-down");
}

} // namespace longreply

class ALongReply : public testing::TestWithParam<longreply::Layout> {};

TEST_P(ALongReply, ReadsAsItIsWrittenAndToItsLastLineOnceRecordedByEveryRoad) {
    using namespace longreply;
    const Layout& layout = GetParam();
    WindowRig rig;
    const std::string file = rig.dir() + "/long.json";
    std::ofstream(file) << scenario(lines, 20);
    Talk talk(rig, layout);
    ASSERT_TRUE(talk.start(file));
    const PaneView view{rig, layout, talk.pane};
    const std::string shot = std::string("window-long-reply-") + layout.name;
    // While it is written, the reply shows its newest lines as they come, also once it is taller
    // than the agent's screen and its first line has gone above it.
    const std::vector<int> seen = talk.watchWritten(view, "Line 80 of", 60, shot);
    ASSERT_TRUE(talk.recorded("Line 80 of"));
    ASSERT_FALSE(seen.empty()) << "nothing of the reply showed while it was written";
    EXPECT_GT(seen.back(), 60) << seenText(seen);
    EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](int line) { return line > 30; }), 3)
        << seenText(seen);
    // Recorded, the rest of the reply is revealed and its last line drawn whole above the reply
    // strip, also once a step after it has made it no longer the conversation's last row.
    readsToItsEndByEveryRoad(talk, view, shot);
}

namespace longreply {

/// A reply of the shape agents write: a heading, seventy list items of some sixty characters
/// (a dash, a CJK character and the item's number in each), a blank line and a last line that
/// ends in an emoji; then the turn ends with the reply the conversation's last row.
QString listItem(int line) {
    return QString::fromUtf8("line %1: the quick brown fox jumps over the lazy dog \u2014 "
                             "\u884c %1")
        .arg(line);
}
// (Looked for without its emoji, which the text draws in a span of the emoji font's, on the same
// line.)
const QString listLast = "That is the whole list, read to its end";
const Reply listReply{70, listItem, listLast};

std::string listScenario(double seconds) {
    std::string text = "## Seventy lines";
    for (int line = 1; line <= listReply.lines; ++line)
        text += "\\n- " + listItem(line).toStdString();
    text += "\\n\\n" + listLast.toStdString() + " \U0001F389";
    return R"({"agent": "claude", "title": "Long list", "steps": [)"
           R"({"do": "user", "text": "List them all"}, )"
           R"({"do": "say", "stream": true, "text": ")" +
           text + R"(", "seconds": )" + std::to_string(seconds) + R"(}, {"do": "finish"}]})";
}

} // namespace longreply

TEST_P(ALongReply, OfAHeadingSeventyItemsAndALastLineShowsThatLineOnceRecorded) {
    using namespace longreply;
    const Layout& layout = GetParam();
    WindowRig rig;
    const std::string file = rig.dir() + "/list.json";
    std::ofstream(file) << listScenario(20);
    Talk talk(rig, layout);
    ASSERT_TRUE(talk.start(file));
    const PaneView view{rig, layout, talk.pane, listReply};
    const std::string shot = std::string("window-long-list-") + layout.name;
    const std::vector<int> seen = talk.watchWritten(view, "read to its end", 50, shot);
    ASSERT_TRUE(talk.recorded("read to its end"));
    ASSERT_FALSE(seen.empty()) << "nothing of the reply showed while it was written";
    EXPECT_GT(seen.back(), 50) << seenText(seen);
    // It grew in view as it was written, not in a jump or two once most of it was: the list's
    // first items have left a split cell's screen well before its 35th.
    EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](int line) { return line > 35; }), 5)
        << seenText(seen);
    // Recorded, the reply is the conversation's last row: its item 70 and its last line are
    // drawn whole, not under the streaming fade.
    EXPECT_TRUE(rig.settleUntil([&] { return view.lastShownLine() == listReply.lines; }, 20))
        << view.lastShownLine();
    readsToItsEndByEveryRoad(talk, view, shot);
}

INSTANTIATE_TEST_SUITE_P(MainWindowEndToEnd, ALongReply, testing::ValuesIn(longreply::layouts),
                         [](const testing::TestParamInfo<longreply::Layout>& info) {
                             return std::string(info.param.name);
                         });

#endif
