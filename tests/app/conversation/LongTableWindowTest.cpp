// An agent's answer that is one long Markdown table, in the real main window: the conversation
// opens on it and the reader scrolls through it while the app's main thread stays responsive and
// its memory stays near the size of the text, and every row of the table can be reached and reads
// as written.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

using namespace tolvan;
using windowtest::WindowRig;

namespace longtablewindowtest {

/// The resident set, in bytes.
long long residentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

/// The longest the main thread went without getting back to its event loop while this lives: a
/// timer due every 2 ms notes the longest wait between two of its turns.
class LongestBlock {
public:
    LongestBlock() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, since_.restart()); });
        since_.start();
        timer_.start();
    }
    qint64 milliseconds() const { return std::max(longest_, since_.elapsed()); }
    void reset() {
        longest_ = 0;
        since_.restart();
    }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

/// A table of `rows` rows and 20 columns, each cell naming its row ("r17c3"), about 140 bytes a
/// row: a row missing, doubled or out of place shows in what is drawn.
std::string table(int rows) {
    std::string out = "|";
    for (int c = 0; c < 20; ++c)
        out += " Column " + std::to_string(c) + " |";
    out += "\n|";
    for (int c = 0; c < 20; ++c)
        out += "---|";
    out += "\n";
    for (int r = 0; r < rows; ++r) {
        out += "|";
        for (int c = 0; c < 20; ++c)
            out += " r" + std::to_string(r) + "c" + std::to_string(c) + " |";
        out += "\n";
    }
    return out;
}

void answer(WindowRig& rig, const AgentRef& ref, const std::string& text) {
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(
        TranscriptEntry(EntryRole::user, "Tabulate the benchmark runs", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, text, std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
}

void tableAnswer(WindowRig& rig, const AgentRef& ref, int rows) {
    answer(rig, ref, "Every run, as measured:\n\n" + table(rows) + "\nThat is every run.\n");
}

std::vector<QQuickItem*> named(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> found;
    if (root == nullptr)
        return found;
    if (root->objectName() == name)
        found.push_back(root);
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        const auto below = named(child, name);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

QString documentText(QQuickItem* text) {
    auto* document = text->property("textDocument").value<QQuickTextDocument*>();
    return document ? document->textDocument()->toPlainText() : QString();
}

/// The plain text of the message's texts the reader sees (any part of them inside the list).
QString shownText(WindowRig& rig) {
    QQuickItem* list = rig.item("conversation-rows");
    QString out;
    for (const QString& name :
         {QStringLiteral("conversation-message"), QStringLiteral("conversation-message-piece")})
        for (QQuickItem* text : named(list, name)) {
            if (!text->isVisible())
                continue;
            const QRectF area =
                text->mapRectToItem(list, QRectF(0, 0, text->width(), text->height()));
            if (area.bottom() > 0 && area.top() < list->height())
                out += documentText(text) + '\n';
        }
    return out;
}

/// The row numbers of the table's first column that the reader sees, in the order shown.
std::vector<int> shownRows(WindowRig& rig) {
    std::vector<int> out;
    const QString text = shownText(rig);
    static const QRegularExpression first(QStringLiteral("\\br(\\d+)c0\\b"));
    for (auto it = first.globalMatch(text); it.hasNext();)
        out.push_back(it.next().captured(1).toInt());
    return out;
}

/// Whether `rows` are whole, in order and each once: consecutive numbers.
bool consecutive(const std::vector<int>& rows) {
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i] != rows[i - 1] + 1)
            return false;
    return !rows.empty();
}

std::string listed(const std::vector<int>& rows) {
    std::string out;
    for (int r : rows)
        out += std::to_string(r) + " ";
    return out;
}

/// The window over machine "studio" with two agents: "%2", whose short table the window shows
/// first (the conversation view is made and warm), and "%3", whose answer is a table of `rows`.
bool openOnShortTable(WindowRig& rig, int rows, const std::string& text = {}) {
    rig.fleet().holdLaunchJump();
    auto machine = windowtest::oneAgentMachine("studio", "%3", "bench", "bench", "codex");
    machine.agents.push_back(machine.agents.front());
    machine.agents.back().paneID = "%2";
    machine.agents.back().name = "warm";
    rig.addMachine(machine);
    if (text.empty())
        tableAnswer(rig, {"studio", "%3"}, rows);
    else
        answer(rig, {"studio", "%3"}, text);
    tableAnswer(rig, {"studio", "%2"}, 3);
    if (!rig.open())
        return false;
    rig.window()->resize(1320, 840);
    rig.fleet().show({"studio", "%2"});
    const bool shown = rig.settleUntil(
        [&] { return shownText(rig).contains("r2c0") && shownText(rig).contains("every run."); },
        60);
    rig.settle(0.5);
    return shown;
}

/// Opens the agent's answer's menu as the user does: a right click on the part of the answer in
/// sight (the middle of a long one is far outside the window).
bool openAnswersMenu(WindowRig& rig, windowtest::UserRoad& road) {
    QQuickItem* area = nullptr;
    for (QQuickItem* found :
         windowtest::shownNamed(rig.window()->contentItem(), "conversation-message-menu-area"))
        if (found->parentItem() && !found->parentItem()->property("yours").toBool())
            area = found;
    if (area == nullptr) {
        ADD_FAILURE() << "no answer in sight";
        return false;
    }
    QQuickItem* list = rig.item("conversation-rows");
    const QRectF visiblePart =
        area->mapRectToScene(QRectF(0, 0, area->width(), area->height()))
            .intersected(list->mapRectToScene(QRectF(0, 0, list->width(), list->height())));
    if (visiblePart.isEmpty()) {
        ADD_FAILURE() << "the answer's menu area is out of sight";
        return false;
    }
    QTest::mouseClick(rig.window(), Qt::RightButton, Qt::NoModifier,
                      visiblePart.center().toPoint());
    return rig.settleUntil([&] { return road.menuOpen(); }, 10);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LONG_TABLE_SANITIZED 1
#endif
#endif
#ifdef LONG_TABLE_SANITIZED
// The sanitizer's build runs several times slower, and its allocator keeps what is freed
// (hundreds of megabytes of quarantine) before it reuses it; on two loaded cores it runs slower
// still. The table laid out whole took minutes and gigabytes there.
// Scrolling the 12,000 rows (each shape) held this build 0.5 s on a shared machine, 3.8 s beside
// two busy loops on two cores and 5.5 s at three processes a core: the bound stays far above that
// and far below the minutes the table laid out whole held it.
constexpr qint64 openingBound = 5000, scrollingBound = 10000;
constexpr long long residentBound = 1000LL << 20;
// 120,000 rows cut on the main thread held it 4.2 s here on an idle machine; through the worker,
// 0.6 s idle and 2.4 s beside two busy loops.
constexpr qint64 longestOpeningBound = 3500;
constexpr long long longestResidentBound = 2000LL << 20;
// (Clicked, the copy held it past the test's 120 s limit.)
constexpr qint64 copyingBound = 2000;
// (The sized answers' nested forms held the release build 3.5 s to past 120 s when they were laid
// out on the main thread; through the worker the top-level 3.9 MB held this build up to 1.05 s
// beside a build and other tests, and the nested ones less.)
constexpr qint64 sizedOpeningBound = 2500;
#else
constexpr qint64 openingBound = 250, scrollingBound = 250;
constexpr long long residentBound = 100LL << 20;
// (A frame's budget is 100 ms in the release build, where 120,000 rows hold it 40-60 ms; the
// bound is for every unsanitised build, g++'s unoptimised one too, and the table laid out in
// one frame held the release build 600 ms.)
constexpr qint64 longestOpeningBound = 400;
constexpr long long longestResidentBound = 400LL << 20;
// (Clicked, the plain text of 12,000 rows read on the main thread held an -O1 build 249 s.)
constexpr qint64 copyingBound = 250;
constexpr qint64 sizedOpeningBound = 150;
#endif

TEST(LongTableWindow, ALongAnswerBeingCutShowsItsTextNotAnEmptyBubble) {
    // 12,000 rows, 1.7 MB: the worker cuts it and measures its end before its runs show, and
    // its bubble stood empty at about its height meanwhile.
    WindowRig rig;
    ASSERT_TRUE(openOnShortTable(rig, 12'000));
    rig.fleet().show({"studio", "%3"});
    QQuickItem* list = rig.item("conversation-rows");
    // Each time the answer's bubble is in sight: the text in sight inside it.
    int looks = 0;
    int standingIn = 0;
    bool pictured = false;
    std::vector<std::string> empty;
    const auto look = [&] {
        for (QQuickItem* surface : named(list, "conversation-message-surface")) {
            QQuickItem* bubble = surface;
            while (bubble && !bubble->property("yours").isValid())
                bubble = bubble->parentItem();
            if (!bubble || bubble->property("yours").toBool() || !surface->isVisible())
                continue;
            const QRectF area =
                surface->mapRectToItem(list, QRectF(0, 0, surface->width(), surface->height()));
            // The short answer of %2 may still be in sight as the list changes over.
            if (area.bottom() <= 0 || area.top() >= list->height() || surface->height() < 2000)
                continue;
            ++looks;
            QString shown;
            for (const QString& name : {QStringLiteral("conversation-message-piece"),
                                        QStringLiteral("conversation-message-stand-in")})
                for (QQuickItem* text : named(surface, name)) {
                    const QRectF at =
                        text->mapRectToItem(list, QRectF(0, 0, text->width(), text->height()));
                    if (text->isVisible() && at.bottom() > 0 && at.top() < list->height()) {
                        shown += documentText(text);
                        standingIn += name.endsWith("stand-in") ? 1 : 0;
                    }
                }
            if (standingIn == 1 && !pictured) {
                pictured = true;
                rig.picture("long-table-stand-in.png");
            }
            if (shown.trimmed().isEmpty())
                empty.push_back("look " + std::to_string(looks) + " at " +
                                std::to_string(static_cast<int>(area.top())) + ".." +
                                std::to_string(static_cast<int>(area.bottom())));
        }
    };
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            look();
            const QString shown = shownText(rig);
            return shown.contains("r11999c19") && shown.contains("That is every run.");
        },
        60));
    EXPECT_GT(looks, 0);
    EXPECT_EQ(empty, std::vector<std::string>{}) << looks << " looks";
    // (While it stands in, its end shows as written, at its foot, where the list opens.)
    std::printf("the answer in sight %d times, its stand-in's text %d of them\n", looks,
                standingIn);
}

TEST(LongTableWindow, AnAnswerOfTwelveThousandTableRowsOpensAndScrollsWithoutHoldingUpTheApp) {
    // 12,000 rows of 20 cells, 1.7 MB: laid out whole it held the main thread for 112 s and
    // took the app from 143 to 1,786 MB.
    constexpr int rows = 12'000;
    WindowRig rig;
    ASSERT_TRUE(openOnShortTable(rig, rows));
    const long long idle = residentBytes();
    LongestBlock block;
    QElapsedTimer clock;
    clock.start();
    rig.fleet().show({"studio", "%3"});
    // It opens on its newest rows: the table's last ones and the line after it.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const QString shown = shownText(rig);
            return shown.contains("r11999c19") && shown.contains("That is every run.");
        },
        60));
    const qint64 firstScreen = clock.elapsed();
    const qint64 opening = block.milliseconds();
    const long long opened = residentBytes() - idle;
    EXPECT_TRUE(consecutive(shownRows(rig))) << listed(shownRows(rig));
    rig.picture("long-table-end.png");
    // A reader scrolls up through 30,000 points of it, 150 points a frame.
    block.reset();
    for (int i = 0; i < 10; ++i)
        rig.scrollUp(rig.item("conversation-rows"), 3000);
    rig.settle(0.5);
    const qint64 scrolling = block.milliseconds();
    const long long scrolled = residentBytes() - idle;
    const std::vector<int> seen = shownRows(rig);
    EXPECT_TRUE(consecutive(seen)) << listed(seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.back(), rows - 100);
    rig.picture("long-table-scrolled.png");
    std::printf("%d rows: first screen %lld ms, longest block opening %lld ms, scrolling %lld "
                "ms; resident +%lld MB opened, +%lld MB scrolled\n",
                rows, static_cast<long long>(firstScreen), static_cast<long long>(opening),
                static_cast<long long>(scrolling), opened >> 20, scrolled >> 20);
    EXPECT_LE(opening, openingBound);
    EXPECT_LE(scrolling, scrollingBound);
    EXPECT_LE(std::max(opened, scrolled), residentBound);
}

TEST(LongTableWindow, AnAnswerOfAHundredAndTwentyThousandTableRowsOpensWithoutHoldingUpTheApp) {
    // 120,000 rows, 28 MB: cut into its runs on the main thread, the switch to it held the
    // window 600 ms in the release build, 4.2 s in the sanitizer's; through the worker, its
    // shown runs then rendered and laid out in one frame, 160 ms and 0.9 s; with those runs
    // measured and rendered ahead on the worker, 40 ms and 0.6 s.
    constexpr int rows = 120'000;
    WindowRig rig;
    ASSERT_TRUE(openOnShortTable(rig, rows));
    const long long idle = residentBytes();
    LongestBlock block;
    rig.fleet().show({"studio", "%3"});
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const QString shown = shownText(rig);
            return shown.contains("r119999c19") && shown.contains("That is every run.");
        },
        120));
    const qint64 opening = block.milliseconds();
    const long long opened = residentBytes() - idle;
    const std::vector<int> seen = shownRows(rig);
    EXPECT_TRUE(consecutive(seen)) << listed(seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), rows - 1);
    rig.picture("long-table-120000-end.png");
    std::printf("%d rows: longest block opening %lld ms; resident +%lld MB opened\n", rows,
                static_cast<long long>(opening), opened >> 20);
    EXPECT_LE(opening, longestOpeningBound);
    EXPECT_LE(opened, longestResidentBound);
}

TEST(LongTableWindow,
     AnAnswerOfTwelveThousandTableRowsShownRawOpensOnItsEndWithoutHoldingUpTheApp) {
    // Its source as one block, 12,000 lines, laid out whole on the main thread as the menu's
    // choice was taken.
    constexpr int rows = 12'000;
    WindowRig rig;
    ASSERT_TRUE(openOnShortTable(rig, rows));
    rig.fleet().show({"studio", "%3"});
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const QString shown = shownText(rig);
            return shown.contains("r11999c19") && shown.contains("That is every run.");
        },
        60));
    windowtest::UserRoad road{rig};
    ASSERT_TRUE(openAnswersMenu(rig, road));
    LongestBlock block;
    ASSERT_TRUE(road.choose("Show Raw Markdown"));
    // Its last lines as written, the table's last row with its bars.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const QString shown = shownText(rig);
            return shown.contains("| r11999c0 | r11999c1 |") &&
                   shown.contains("That is every run.");
        },
        60));
    rig.settle(0.5);
    const qint64 showing = block.milliseconds();
    EXPECT_TRUE(consecutive(shownRows(rig))) << listed(shownRows(rig));
    rig.picture("long-table-raw-end.png");
    // At the smallest and the largest window, dark and light, it still shows its end as one
    // block, its lines in order.
    for (const char* theme : {"one-dark", "github-light"}) {
        rig.models().settings().save("appearance.theme", theme);
        for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
            rig.window()->resize(size);
            EXPECT_TRUE(rig.settleUntil(
                [&] {
                    const QString shown = shownText(rig);
                    return shown.contains("r11999c19 |") && shown.contains("That is every run.");
                },
                60))
                << theme << " " << size.width();
            EXPECT_TRUE(consecutive(shownRows(rig))) << theme << " " << size.width();
            rig.picture(std::string("long-table-raw-") + theme + "-" +
                        std::to_string(size.width()) + ".png");
        }
    }
    rig.models().settings().save("appearance.theme", "one-dark");
    rig.window()->resize(1320, 840);
    ASSERT_TRUE(rig.settleUntil([&] { return shownText(rig).contains("That is every run."); }, 60));
    // Up through it, every screen its lines in order, each once.
    for (int i = 0; i < 6; ++i) {
        rig.scrollUp(rig.item("conversation-rows"), 3000);
        const std::vector<int> seen = shownRows(rig);
        EXPECT_TRUE(consecutive(seen)) << "step " << i << ": " << listed(seen);
    }
    const std::vector<int> seen = shownRows(rig);
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.back(), rows - 100);
    rig.picture("long-table-raw-scrolled.png");
    std::printf("%d rows shown raw: longest block %lld ms\n", rows,
                static_cast<long long>(showing));
    EXPECT_LE(showing, openingBound);
}

TEST(LongTableWindow, CopyingAnAnswerOfTwelveThousandTableRowsAsPlainTextDoesNotHoldUpTheApp) {
    // Made into plain text on the main thread as the item was clicked, its table laid out once
    // a cell, it held the window for minutes. Read apart, the click holds it no longer than
    // copying it as Markdown does.
    constexpr int rows = 12'000;
    WindowRig rig;
    ASSERT_TRUE(openOnShortTable(rig, rows));
    rig.fleet().show({"studio", "%3"});
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const QString shown = shownText(rig);
            return shown.contains("r11999c19") && shown.contains("That is every run.");
        },
        60));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    windowtest::UserRoad road{rig};
    LongestBlock block;
    ASSERT_TRUE(openAnswersMenu(rig, road));
    const qint64 opening = block.milliseconds();
    block.reset();
    ASSERT_TRUE(road.choose("Copy as Plain Text"));
    const qint64 copying = block.milliseconds();
    // The reader goes on to the other pane at once, its own short table in sight: what arrives
    // is still the answer copied.
    rig.fleet().show({"studio", "%2"});
    ASSERT_TRUE(rig.settleUntil([&] { return clipboard->text() != "before"; }, 60));
    const QString copied = clipboard->text();
    EXPECT_TRUE(copied.startsWith("Every run, as measured:\n| Column 0 |"))
        << copied.left(80).toStdString();
    EXPECT_TRUE(copied.contains("| r11999c18 | r11999c19 |"));
    EXPECT_TRUE(copied.endsWith("|\nThat is every run.")) << copied.right(80).toStdString();
    std::printf("%d rows: longest block opening the menu %lld ms, copying as plain text %lld ms\n",
                rows, static_cast<long long>(opening), static_cast<long long>(copying));
    EXPECT_LE(copying, copyingBound);
}

TEST(LongTableWindow, ATableOfTwelveHundredRowsReadsInOrderFromItsHeaderToItsLastRow) {
    constexpr int rows = 1'200;
    WindowRig rig;
    ASSERT_TRUE(openOnShortTable(rig, rows));
    rig.fleet().show({"studio", "%3"});
    ASSERT_TRUE(rig.settleUntil([&] { return shownText(rig).contains("That is every run."); }, 60));
    std::vector<int> seen = shownRows(rig);
    EXPECT_TRUE(consecutive(seen)) << listed(seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), rows - 1);
    // Up to the prompt, a few screens at a time: every screen on the way shows whole rows, in
    // order and each once, wherever one run of the table meets the next.
    std::set<int> every(seen.begin(), seen.end());
    for (int i = 0; i < 60 && !shownText(rig).contains("Tabulate the benchmark runs"); ++i) {
        rig.scrollUp(rig.item("conversation-rows"), 4000);
        seen = shownRows(rig);
        EXPECT_TRUE(seen.empty() || consecutive(seen)) << "step " << i << ": " << listed(seen);
        every.insert(seen.begin(), seen.end());
    }
    ASSERT_TRUE(shownText(rig).contains("Tabulate the benchmark runs"));
    // At its head the table reads as written: the header once, then row 0 onwards.
    const QString shown = shownText(rig);
    EXPECT_EQ(shown.count("Column 19"), 1);
    EXPECT_LT(shown.indexOf("Column 0"), shown.indexOf("r0c0"));
    EXPECT_TRUE(shown.contains("r0c19"));
    seen = shownRows(rig);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_GT(every.size(), 100u);
    EXPECT_EQ(*every.begin(), 0);
    EXPECT_EQ(*every.rbegin(), rows - 1);
    rig.picture("long-table-head.png");
}

/// Whether a message in the list is still streaming in behind its reveal's mask.
bool revealing(WindowRig& rig) {
    for (QQuickItem* surface : named(rig.item("conversation-rows"), "conversation-message-surface"))
        for (QQuickItem* at = surface; at != nullptr; at = at->parentItem())
            if (const QVariant reveal = at->property("reveal"); reveal.isValid()) {
                if (reveal.toDouble() >= 0)
                    return true;
                break;
            }
    return false;
}

/// The fingerprint of the pane's last answer row (0 when it has none).
std::uint64_t answerFingerprint(WindowRig& rig, const AgentRef& ref) {
    const auto& box = rig.fleet().conversations.box(ref);
    if (!box.log)
        return 0;
    for (std::size_t i = box.log->rows.size(); i-- > 0;)
        if (std::holds_alternative<ConversationRows::Assistant>(box.log->rows[i]))
            return box.log->fingerprints[i];
    return 0;
}

TEST(LongTableWindow, AnAnswerWrittenAgainUnderItsIdLeavesNothingOfTheFormBeforeInTheView) {
    // An agent writing a long answer again under its id (40 forms of up to 120,000 rows) left the
    // view holding each older form's cut, runs and heights beside the newest, hundreds of MiB
    // that never went back. Shown rendered and shown raw (each its own cut of the text).
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "rendered");
        WindowRig rig;
        ASSERT_TRUE(openOnShortTable(rig, 300));
        const AgentRef ref{"studio", "%3"};
        rig.fleet().show(ref);
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                const QString shown = shownText(rig);
                return shown.contains("r299c19") && shown.contains("That is every run.");
            },
            60));
        windowtest::UserRoad road{rig};
        if (raw) {
            ASSERT_TRUE(openAnswersMenu(rig, road));
            ASSERT_TRUE(road.choose("Show Raw Markdown"));
            ASSERT_TRUE(rig.settleUntil(
                [&] { return shownText(rig).contains("| r299c0 | r299c1 |"); }, 60));
        }
        rig.settle(0.5);
        auto& view = rig.models().conversation();
        const std::uint64_t before = answerFingerprint(rig, ref);
        ASSERT_NE(before, 0u);
        ASSERT_TRUE(view.keepsForm(before));
        // Written again, longer, in the same place of the conversation.
        answer(rig, ref, "Every run, as measured:\n\n" + table(450) + "\nThat is every run.\n");
        const std::uint64_t after = answerFingerprint(rig, ref);
        ASSERT_NE(after, before);
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                const QString shown = shownText(rig);
                return shown.contains(raw ? "| r449c0 | r449c1 |" : "r449c19") &&
                       shown.contains("That is every run.");
            },
            60));
        rig.settle(0.5);
        EXPECT_TRUE(view.keepsForm(after));
        EXPECT_FALSE(view.keepsForm(before)) << "the view keeps what it made of the form before";
        // (The newer form continues the one shown: its rest streams in below what was shown.)
        EXPECT_TRUE(rig.settleUntil([&] { return !revealing(rig); }, 60));
        rig.picture(raw ? "long-table-written-again-raw.png" : "long-table-written-again.png");
    }
}

/// Each line of `text` behind `marks` (a blank one too, so that a quote goes on through it).
std::string under(const std::string& marks, const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        out += marks + text.substr(at, end - at) + '\n';
        at = end + 1;
    }
    return out;
}

TEST(LongTableWindow, ALongTableInAQuoteOrAListItemOrInOneParagraphOpensWithoutHoldingUpTheApp) {
    // Each held the main thread for seconds to minutes (12,000 rows behind "> " for the whole
    // two-minute watch, 2,000 rows 2,000 quotes deep 7.5 s, the table glued to the line above
    // it, one paragraph of 1.7 MB, 3.5 s): only a table at the top level went in runs.
    struct Case {
        const char* name;
        std::string text;
        int rows;
    };
    std::string deep;
    for (int i = 0; i < 2'000; ++i)
        deep += "> ";
    const Case cases[] = {
        {"quoted",
         "Every run, as measured:\n\n" + under("> ", table(12'000)) + "\nThat is every run.\n",
         12'000},
        {"in a list item",
         "- Every run, as measured:\n\n" + under("  ", table(12'000)) + "\nThat is every run.\n",
         12'000},
        {"2,000 quotes deep",
         "Every run, as measured:\n\n" + under(deep, table(2'000)) + "\nThat is every run.\n",
         2'000},
        {"glued to its paragraph",
         "Every run, as measured:\n" + table(12'000) + "\nThat is every run.\n", 12'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig rig;
        ASSERT_TRUE(openOnShortTable(rig, c.rows, c.text));
        LongestBlock block;
        rig.fleet().show({"studio", "%3"});
        const QString last = QString("r%1c19").arg(c.rows - 1);
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                const QString shown = shownText(rig);
                return shown.contains(last) && shown.contains("That is every run.");
            },
            120));
        const qint64 opening = block.milliseconds();
        const std::vector<int> seen = shownRows(rig);
        EXPECT_TRUE(consecutive(seen)) << listed(seen);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.rows - 1);
        // Up through it as a reader scrolls: whole rows in order on every screen.
        block.reset();
        for (int i = 0; i < 6; ++i) {
            rig.scrollUp(rig.item("conversation-rows"), 3000);
            const std::vector<int> shown = shownRows(rig);
            EXPECT_TRUE(shown.empty() || consecutive(shown)) << i << ": " << listed(shown);
        }
        rig.settle(0.5);
        const qint64 scrolling = block.milliseconds();
        std::string file = std::string("long-table-") + c.name + ".png";
        std::replace(file.begin(), file.end(), ' ', '-');
        std::erase(file, ',');
        rig.picture(file);
        std::printf("%s: longest block opening %lld ms, scrolling %lld ms\n", c.name,
                    static_cast<long long>(opening), static_cast<long long>(scrolling));
        EXPECT_LE(opening, openingBound);
        EXPECT_LE(scrolling, scrollingBound);
    }
}

/// A table of 20 columns with as many rows as make the answer `bytes` long, each of its lines
/// behind `marks`, after `lead` ("- " opens a list item) and a blank line, or glued to it; the
/// number of its rows.
std::pair<std::string, int> sizedAnswer(const std::string& lead, const std::string& marks,
                                        bool glued, std::size_t bytes) {
    const std::string tail = "\nThat is every run.\n";
    std::string out = lead + (glued ? "\n" : "\n\n") + marks + "|";
    for (int c = 0; c < 20; ++c)
        out += " Column " + std::to_string(c) + " |";
    out += "\n" + marks + "|";
    for (int c = 0; c < 20; ++c)
        out += "---|";
    out += "\n";
    int rows = 0;
    for (; out.size() + tail.size() < bytes; ++rows) {
        out += marks + "|";
        for (int c = 0; c < 20; ++c)
            out += " r" + std::to_string(rows) + "c" + std::to_string(c) + " |";
        out += "\n";
    }
    return {out + tail, rows};
}

TEST(LongTableWindow, AnAnswerOfHalfAMegabyteToFourInEveryShapeOpensWithoutHoldingUpTheApp) {
    // Below 4 MB a message was cut on the main thread as its pane opened, and every run of it
    // within reach of the shown part was rendered and laid out there at an estimated height:
    // 0.5 to 3.9 MB of table at the top level, in a quote, under a list item, 2,000 quotes deep
    // or in one paragraph held the release build 110-270 ms on the switch and again in the
    // frames after it. One window, the answer's pane opened afresh for each (another text each
    // time, so nothing cut or rendered before is found again).
    struct Case {
        const char* name;
        std::string lead;
        std::string marks;
        bool glued;
        std::size_t bytes;
    };
    std::string deep;
    for (int i = 0; i < 2'000; ++i)
        deep += "> ";
    const std::string lead = "Every run, as measured";
    const Case cases[] = {
        {"top 0.5 MB", lead + " (top, 0.5 MB):", "", false, 512 << 10},
        {"top 3.9 MB", lead + " (top, 3.9 MB):", "", false, 3'900 << 10},
        {"quoted 2 MB", lead + " (quoted, 2 MB):", "> ", false, 2 << 20},
        {"in a list item 3.9 MB", "- " + lead + " (list, 3.9 MB):", "  ", false, 3'900 << 10},
        {"2,000 quotes deep 1 MB", lead + " (deep, 1 MB):", deep, false, 1 << 20},
        {"in one paragraph 2 MB", lead + " (glued, 2 MB):", "", true, 2 << 20},
    };
    WindowRig rig;
    ASSERT_TRUE(openOnShortTable(rig, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [text, rows] = sizedAnswer(c.lead, c.marks, c.glued, c.bytes);
        answer(rig, {"studio", "%3"}, text);
        rig.settle(0.3);
        LongestBlock block;
        rig.fleet().show({"studio", "%3"});
        const QString last = QString("r%1c19").arg(rows - 1);
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                const QString shown = shownText(rig);
                return shown.contains(last) && shown.contains("That is every run.");
            },
            60));
        // And the second after it, while the runs around the shown ones are laid out.
        rig.settle(1.0);
        const qint64 opening = block.milliseconds();
        const std::vector<int> seen = shownRows(rig);
        EXPECT_TRUE(consecutive(seen)) << listed(seen);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), rows - 1);
        std::string file = std::string("long-table-sized-") + c.name + ".png";
        std::replace(file.begin(), file.end(), ' ', '-');
        std::erase(file, ',');
        rig.picture(file);
        std::printf("%s (%d rows): longest block opening %lld ms\n", c.name, rows,
                    static_cast<long long>(opening));
        EXPECT_LE(opening, sizedOpeningBound);
        // Back to the short table, its pane settled, before the next answer.
        rig.fleet().show({"studio", "%2"});
        ASSERT_TRUE(rig.settleUntil([&] { return shownText(rig).contains("r2c0"); }, 60));
        rig.settle(0.3);
    }
}

} // namespace longtablewindowtest

#endif
