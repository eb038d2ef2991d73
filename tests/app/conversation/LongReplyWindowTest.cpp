// A reply longer than the view, written a line at a time by panex-sim's scripted Claude Code
// agent against the real tolvand, in the main window, with the reply's pane alone in its tab and
// in a cell of a tab it shares: the reply can be read while it is written, also once its first
// line has gone above the agent's screen, and once recorded its last line is drawn whole, clear
// of the reply strip below the rows, and is reached again by every road a reader takes back to
// it: the wheel, End, the Latest button and a round trip to another tab.

#ifdef TOLVAN_WITH_APP

#include "app/conversation/LongReplyScene.hpp"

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

using longreplyscene::Layout;
using longreplyscene::layouts;
using longreplyscene::lineRect;
using longreplyscene::sceneRect;

/// The window's view of the reply's pane, with the reply it looks for.
struct PaneView : longreplyscene::ReplyPaneView {
    const Reply& reply = plainReply;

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
        if (std::string why = lineHidden(reply.last); !why.empty())
            return why;
        if (const std::optional<double> shown = reveal(); !shown || *shown >= 0)
            return "last line under the reveal's fade, at " + std::to_string(shown.value_or(-2));
        return {};
    }
    bool lastLineWhole() const { return lastLineHidden().empty(); }
};

using longreplyscene::setTheme;

/// The talk the reply is read in, with the lines seen while it is written.
struct Talk : longreplyscene::ReplyTalk {
    using ReplyTalk::ReplyTalk;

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
    const PaneView view{{rig, layout, talk.pane}};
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
    const PaneView view{{rig, layout, talk.pane}, listReply};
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
