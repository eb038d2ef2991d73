// The runs of long messages measured ahead of the view: each text run's height is the one a
// message's text item lays it out at, so a run standing at it moves nothing when laid out.

#ifdef TOLVAN_WITH_APP

#include "app/conversation/ui/RunMeasurer.hpp"
#include "app/conversation/ui/MessageMarkup.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QThread>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace windowtest::window_rig {
void ensureApplication();
} // namespace windowtest::window_rig

namespace runmeasurertest {

using namespace tolvan;
using namespace std::chrono_literals;

QString longAnswer(const QString& name) {
    QString text;
    for (int p = 0; p < 6; ++p) {
        text += QString("Paragraph %1%2 says").arg(name).arg(p);
        for (int k = 0; k < 30; ++k)
            text += " the parser keeps its **offsets** and `tokens`";
        text += ".\n\n";
    }
    return text +
           "- [x] read the file\n- [ ] add a test\n\n| case | result |\n|---|---|\n| blank | "
           "skipped |\n\n```cpp\nint parse();\n```\n\nThe end.\n";
}

TEST(RunMeasurer, ARunsHeightIsTheHeightAMessagesTextItemLaysItOutAt) {
    windowtest::window_rig::ensureApplication();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // As the bubble's text pieces are: wrapped rich text at the theme's size, filled from the
    // rendered document.
    component.setData("import QtQuick\nTextEdit { readOnly: true; wrapMode: TextEdit.Wrap; "
                      "textFormat: TextEdit.RichText; font.pixelSize: 13 }",
                      QUrl("qrc:/run-measurer-test.qml"));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    MessageStyle style;
    style.textSize = 13;
    struct Case {
        const char* name;
        QString markdown;
        bool yours;
        double width;
    };
    const QString paragraph = longAnswer("A").section("\n\n", 0, 0);
    const Case cases[] = {
        {"a long paragraph, wide", paragraph, false, 1180},
        {"a long paragraph, narrow", paragraph, false, 333.5},
        {"a list and a table",
         "- [x] read the file\n- [ ] add a test\n\n| case | result |\n|---|---|\n"
         "| blank | skipped |",
         false, 700},
        {"the user's own lines", "first line\nsecond line\n\nand a paragraph", true, 500},
        {"one word", "Done.", false, 900},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QObject> made(component.create());
        auto* item = qobject_cast<QQuickItem*>(made.get());
        ASSERT_NE(item, nullptr);
        item->setWidth(c.width);
        QTextDocument fresh;
        MessageMarkup::render(fresh, c.markdown, style, c.yours);
        auto* document = item->property("textDocument").value<QQuickTextDocument*>();
        ASSERT_NE(document, nullptr);
        MessageMarkup::show(*document->textDocument(), fresh);
        EXPECT_DOUBLE_EQ(MessageMarkup::laidOutHeight(c.markdown, style, c.yours, c.width),
                         item->height())
            << c.name;
    }
}

TEST(RunMeasurer, EveryTextRunOfAQueuedMessageIsMeasuredAtItsRoomAndForgottenWithItsStyle) {
    windowtest::window_rig::ensureApplication();
    constexpr std::size_t run = 2000;
    MessageStyle style;
    style.textSize = 13;
    RunMeasurer measurer(run, 1000);
    const QString a = longAnswer("A"), b = longAnswer("B");
    measurer.measure(style, {{1, a, false, 900}, {2, b, false, 600}});
    ASSERT_TRUE(measurer.settled(10s));
    for (const auto& [fingerprint, text, room] :
         {std::tuple{std::uint64_t{1}, a, 900.0}, std::tuple{std::uint64_t{2}, b, 600.0}}) {
        EXPECT_TRUE(measurer.measured(fingerprint, room));
        const auto cut = MessageMarkup::inRuns(MessageMarkup::segments(text, true), run);
        ASSERT_GT(cut.size(), 3u);
        for (std::size_t i = 0; i < cut.size(); ++i) {
            const auto height = measurer.height(fingerprint, static_cast<int>(i), room);
            if (cut[i].kind != MessageMarkup::Segment::Kind::text) {
                EXPECT_FALSE(height) << fingerprint << " piece " << i;
                continue;
            }
            ASSERT_TRUE(height) << fingerprint << " piece " << i;
            // (As the bubble renders the run: a table of its own keeps its words whole.)
            QTextDocument own;
            MessageMarkup::renderPiece(own, cut[i], style, false);
            EXPECT_DOUBLE_EQ(*height, MessageMarkup::laidOutHeight(own, room))
                << fingerprint << " piece " << i;
        }
        // At another width it is not measured.
        EXPECT_FALSE(measurer.height(fingerprint, 0, room + 1));
    }
    // A new style forgets what the old one measured; so does clearing.
    MessageStyle larger = style;
    larger.textSize = 16;
    measurer.measure(larger, {});
    EXPECT_FALSE(measurer.height(1, 0, 900));
    EXPECT_FALSE(measurer.measured(1, 900));
    measurer.measure(larger, {{1, a, false, 900}});
    ASSERT_TRUE(measurer.settled(10s));
    const auto atLarger = measurer.height(1, 0, 900);
    ASSERT_TRUE(atLarger);
    EXPECT_DOUBLE_EQ(*atLarger,
                     MessageMarkup::laidOutHeight(
                         MessageMarkup::inRuns(MessageMarkup::segments(a, true), run)[0].text,
                         larger, false, 900));
    measurer.clear();
    EXPECT_FALSE(measurer.height(1, 0, 900));
}

TEST(RunMeasurer, AMessageIsMeasuredFromTheViewsOwnCutAndADroppedOneLeavesNothingBehind) {
    // A long message's runs were measured from its text converted and cut a second time on the
    // worker, beside the view's cut and the text it kept for that (three times the message).
    windowtest::window_rig::ensureApplication();
    constexpr std::size_t run = 2000;
    MessageStyle style;
    style.textSize = 13;
    RunMeasurer measurer(run, 1000);
    const QString a = longAnswer("A"), b = longAnswer("B");
    const auto cut = std::make_shared<const std::vector<MessageMarkup::Segment>>(
        MessageMarkup::inRuns(MessageMarkup::segments(a, true), run));
    ASSERT_GT(cut->size(), 3u);
    RunMeasurer::Job fromCut{1, QString(), false, 900};
    fromCut.cut = cut;
    measurer.measure(style, {fromCut, {2, b, false, 900}});
    ASSERT_TRUE(measurer.settled(10s));
    for (std::size_t i = 0; i < cut->size(); ++i) {
        const auto height = measurer.height(1, static_cast<int>(i), 900);
        if ((*cut)[i].kind != MessageMarkup::Segment::Kind::text) {
            EXPECT_FALSE(height) << "piece " << i;
            continue;
        }
        ASSERT_TRUE(height) << "piece " << i;
        QTextDocument own;
        MessageMarkup::renderPiece(own, (*cut)[i], style, false);
        EXPECT_DOUBLE_EQ(*height, MessageMarkup::laidOutHeight(own, 900)) << "piece " << i;
    }
    // The view lets go of the first message (written again, say): its heights and rendered runs
    // go, the other's stay.
    ASSERT_TRUE(measurer.keeps(1));
    measurer.drop({1});
    EXPECT_FALSE(measurer.keeps(1));
    EXPECT_FALSE(measurer.measured(1, 900));
    EXPECT_FALSE(measurer.take(1, 0, false, style));
    EXPECT_TRUE(measurer.keeps(2));
    EXPECT_TRUE(measurer.height(2, 0, 900));
}

TEST(RunMeasurer, ANewRequestTakesThePlaceOfWhatWasStillQueued) {
    windowtest::window_rig::ensureApplication();
    MessageStyle style;
    RunMeasurer measurer(2000, 1000);
    // Many messages queued, then the view moves on to one other: the queued ones that were not
    // taken yet are dropped, the new one is measured.
    std::vector<RunMeasurer::Job> many;
    for (std::uint64_t f = 1; f <= 40; ++f)
        many.push_back({f, longAnswer(QString::number(f)), false, 800});
    measurer.measure(style, many);
    measurer.measure(style, {{100, longAnswer("Z"), false, 800}});
    ASSERT_TRUE(measurer.settled(20s));
    EXPECT_TRUE(measurer.height(100, 0, 800));
    int measured = 0;
    for (std::uint64_t f = 1; f <= 40; ++f)
        measured += measurer.measured(f, 800) ? 1 : 0;
    // At most the ones the worker had taken before the new request came.
    EXPECT_LT(measured, 40);
}

// The view shows a run the worker rendered without parsing it again: what it takes is the run as
// render() makes it, on its own thread, once, and only for the message and style it was made for.
TEST(RunMeasurer, ARenderedRunIsHandedOverOnceAsRenderMakesItAndOnlyAtItsStyle) {
    windowtest::window_rig::ensureApplication();
    constexpr std::size_t run = 2000;
    MessageStyle style;
    style.textSize = 13;
    RunMeasurer measurer(run, 1000);
    const QString a = longAnswer("A"), mine = longAnswer("M");
    measurer.measure(style, {{1, a, false, 900}, {2, mine, true, 700}});
    ASSERT_TRUE(measurer.settled(10s));
    for (const auto& [fingerprint, text, yours] :
         {std::tuple{std::uint64_t{1}, a, false}, std::tuple{std::uint64_t{2}, mine, true}}) {
        const auto cut = MessageMarkup::inRuns(MessageMarkup::segments(text, true), run);
        ASSERT_GT(cut.size(), 3u);
        for (std::size_t i = 0; i < cut.size(); ++i) {
            const int index = static_cast<int>(i);
            // Never for the other kind of message, whose text renders otherwise.
            EXPECT_FALSE(measurer.take(fingerprint, index, !yours, style))
                << fingerprint << " " << i;
            auto taken = measurer.take(fingerprint, index, yours, style);
            if (cut[i].kind != MessageMarkup::Segment::Kind::text) {
                EXPECT_FALSE(taken) << fingerprint << " piece " << i;
                continue;
            }
            ASSERT_TRUE(taken) << fingerprint << " piece " << i;
            EXPECT_EQ(taken->thread(), QThread::currentThread()) << fingerprint << " piece " << i;
            QTextDocument fresh;
            MessageMarkup::renderPiece(fresh, cut[i], style, yours);
            EXPECT_EQ(taken->toHtml(), fresh.toHtml()) << fingerprint << " piece " << i;
            EXPECT_FALSE(measurer.take(fingerprint, index, yours, style))
                << "handed over twice: " << fingerprint << " piece " << i;
        }
    }
    // Measured again at another room, a run is kept once; not at another style, nor once
    // cleared; and no more runs than the limit, the latest kept.
    measurer.measure(style, {{1, a, false, 800}, {1, a, false, 600}});
    ASSERT_TRUE(measurer.settled(10s));
    MessageStyle larger = style;
    larger.textSize = 16;
    EXPECT_FALSE(measurer.take(1, 0, false, larger));
    EXPECT_TRUE(measurer.take(1, 0, false, style));
    EXPECT_FALSE(measurer.take(1, 0, false, style));
    measurer.clear();
    EXPECT_FALSE(measurer.take(1, 1, false, style));
    RunMeasurer few(run, 1000, 2);
    few.measure(style, {{1, a, false, 900}});
    ASSERT_TRUE(few.settled(10s));
    const auto cut = MessageMarkup::inRuns(MessageMarkup::segments(a, true), run);
    std::vector<int> runs;
    for (std::size_t i = 0; i < cut.size(); ++i)
        if (cut[i].kind == MessageMarkup::Segment::Kind::text)
            runs.push_back(static_cast<int>(i));
    ASSERT_GT(runs.size(), 2u);
    EXPECT_FALSE(few.take(1, runs.front(), false, style));
    EXPECT_TRUE(few.take(1, runs[runs.size() - 2], false, style));
    EXPECT_TRUE(few.take(1, runs.back(), false, style));
    // Past the limit, the runs of a message the view no longer asks for go before those of one
    // it still shows, measured earlier or not.
    RunMeasurer kept(run, 1000, 2 * runs.size());
    kept.measure(style, {{1, a, false, 900}, {2, longAnswer("B"), false, 900}});
    ASSERT_TRUE(kept.settled(10s));
    kept.measure(style, {{3, longAnswer("C"), false, 900}}, {1});
    ASSERT_TRUE(kept.settled(10s));
    for (int index : runs) {
        EXPECT_TRUE(kept.take(1, index, false, style)) << "still shown, piece " << index;
        EXPECT_TRUE(kept.take(3, index, false, style)) << "just asked for, piece " << index;
        EXPECT_FALSE(kept.take(2, index, false, style)) << "no longer asked for, piece " << index;
    }
}

// A view waiting to show a long message is told once the runs at its end are measured and
// rendered, on its own thread, before the rest; a message being measured for it gives way, and
// one it no longer asks for is left between two runs.
TEST(RunMeasurer, AnAwaitedMessageIsMeasuredFromItsEndAndTheViewIsToldOnceItsEndIsReady) {
    windowtest::window_rig::ensureApplication();
    constexpr std::size_t run = 2000;
    MessageStyle style;
    style.textSize = 13;
    QObject view;
    std::vector<std::uint64_t> told;
    bool otherDone = true, endReady = false, fromEnd = false;
    RunMeasurer measurer(run, 100'000);
    QString awaited, other;
    for (int k = 0; k < 40; ++k) {
        awaited += longAnswer(QString("A%1x").arg(k));
        other += longAnswer(QString("B%1x").arg(k));
    }
    const auto cut = MessageMarkup::inRuns(MessageMarkup::segments(awaited, true), run);
    ASSERT_GT(cut.size(), 100u);
    int last = -1, first = -1;
    for (std::size_t i = 0; i < cut.size(); ++i)
        if (cut[i].kind == MessageMarkup::Segment::Kind::text) {
            last = static_cast<int>(i);
            if (first < 0)
                first = static_cast<int>(i);
        }
    measurer.onReady(&view, [&](std::uint64_t fingerprint) {
        EXPECT_EQ(QThread::currentThread(), view.thread());
        told.push_back(fingerprint);
        otherDone = measurer.measured(2, 900);
        endReady = measurer.height(1, last, 900).has_value();
        // What is measured of it so far is its end: no run measured before one that is not.
        fromEnd = !measurer.height(1, first, 900).has_value();
        bool gap = false;
        for (std::size_t i = cut.size(); i-- > 0;)
            if (cut[i].kind == MessageMarkup::Segment::Kind::text) {
                const bool measured = measurer.height(1, static_cast<int>(i), 900).has_value();
                fromEnd = fromEnd && !(gap && measured);
                gap = gap || !measured;
            }
    });
    // Another long message is being measured from its start when the view asks for this one.
    measurer.measure(style, {{2, other, false, 900}});
    measurer.await(1, 300);
    measurer.measure(style, {{2, other, false, 900}, {1, awaited, false, 900, true}});
    QElapsedTimer clock;
    clock.start();
    while (told.empty() && clock.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(told, std::vector<std::uint64_t>{1});
    // Its end came first, and the other message, which gave way to it, was not finished.
    EXPECT_TRUE(endReady);
    EXPECT_TRUE(fromEnd);
    EXPECT_FALSE(otherDone);
    // The rendered run at its end is there for the view to take.
    EXPECT_TRUE(measurer.take(1, last, false, style));
    // Told once: the rest of it measured tells nothing more.
    ASSERT_TRUE(measurer.settled(120s));
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1u);
    // The other message went on after it.
    EXPECT_TRUE(measurer.measured(2, 900));
    // A message the view no longer asks for is left between two of its runs.
    measurer.measure(style, {{3, awaited + "more", false, 800, true}});
    measurer.measure(style, {{4, longAnswer("D"), false, 800}});
    ASSERT_TRUE(measurer.settled(120s));
    EXPECT_FALSE(measurer.measured(3, 800));
    EXPECT_TRUE(measurer.measured(4, 800));
}

TEST(RunMeasurer, ADocumentLetGoIsDestroyedOnTheWorker) {
    windowtest::window_rig::ensureApplication();
    RunMeasurer measurer(200, 1000);
    // Where each document is destroyed, as it is.
    std::mutex mutex;
    std::vector<QThread*> destroyedOn;
    const auto watched = [&](QTextDocument& doc) {
        QObject::connect(
            &doc, &QObject::destroyed, &doc,
            [&] {
                std::lock_guard lock(mutex);
                destroyedOn.push_back(QThread::currentThread());
            },
            Qt::DirectConnection);
    };
    const auto destroyed = [&] {
        std::lock_guard lock(mutex);
        return destroyedOn.size();
    };
    // A rendered run of a long table, let go as the view's documents would be.
    MessageStyle style;
    for (int i = 0; i < 3; ++i) {
        auto doc = std::make_unique<QTextDocument>();
        MessageMarkup::render(*doc, longAnswer(QString::number(i)), style, false);
        watched(*doc);
        measurer.discard(std::move(doc));
    }
    QElapsedTimer clock;
    clock.start();
    while (destroyed() < 3 && clock.elapsed() < 20'000)
        QThread::msleep(5);
    std::lock_guard lock(mutex);
    ASSERT_EQ(destroyedOn.size(), 3u);
    for (QThread* on : destroyedOn)
        EXPECT_NE(on, QThread::currentThread());
}

} // namespace runmeasurertest

#endif
