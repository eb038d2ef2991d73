// Long messages cut on a worker: the cut handed back is the one the view would have made itself,
// it comes once, on the view's thread, and a view gone is told nothing.

#ifdef TOLVAN_WITH_APP

#include "app/conversation/ui/PieceCutter.hpp"
#include "app/conversation/ui/MessageMarkup.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace windowtest::window_rig {
void ensureApplication();
} // namespace windowtest::window_rig

namespace piececuttertest {

using namespace tolvan;

/// A long answer: prose, a table longer than a run, a diagram and a code block.
std::string longAnswer(const std::string& name) {
    std::string text = "Every run of " + name + ":\n\n| case | result |\n|---|---|\n";
    for (int r = 0; r < 400; ++r)
        text += "| r" + std::to_string(r) + " | kept |\n";
    text += "\n```mermaid\ngraph TD\n  A --> B\n```\n\n";
    for (int p = 0; p < 20; ++p)
        text += "Paragraph " + std::to_string(p) + " keeps its offsets and tokens.\n\n";
    return text + "```cpp\nint parse();\n```\n\nThe end.\n";
}

/// Runs the thread's events until `done` holds or ten seconds pass.
template <typename Done> bool until(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return done();
}

TEST(PieceCutter, ACutIsHandedBackOnceOnTheViewsThreadAsTheViewWouldHaveCutIt) {
    windowtest::window_rig::ensureApplication();
    constexpr std::size_t run = 2000;
    QObject view;
    std::vector<std::uint64_t> told;
    bool onViewThread = true;
    PieceCutter cutter(run, &view, [&](std::uint64_t fingerprint) {
        onViewThread = onViewThread && QThread::currentThread() == view.thread();
        told.push_back(fingerprint);
    });
    const std::string a = longAnswer("A"), b = longAnswer("B");
    cutter.ask(1, a);
    cutter.ask(2, b);
    // Asked again while queued, being cut or cut: cut once.
    cutter.ask(1, a);
    EXPECT_TRUE(cutter.asked(1));
    EXPECT_FALSE(cutter.asked(3));
    ASSERT_TRUE(until([&] { return told.size() >= 2; }));
    cutter.ask(2, b);
    QCoreApplication::processEvents();
    EXPECT_TRUE(onViewThread);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::uint64_t>{1, 2}));
    for (const auto& [fingerprint, text] :
         {std::pair{std::uint64_t{1}, a}, std::pair{std::uint64_t{2}, b}}) {
        auto cut = cutter.take(fingerprint);
        ASSERT_TRUE(cut) << fingerprint;
        const QString markdown = QString::fromStdString(text);
        const auto own = MessageMarkup::inRuns(MessageMarkup::segments(markdown, true), run);
        ASSERT_GT(own.size(), 3u);
        EXPECT_EQ(cut->pieces, own) << fingerprint;
        EXPECT_FALSE(cutter.take(fingerprint)) << "handed over twice: " << fingerprint;
        EXPECT_FALSE(cutter.asked(fingerprint));
    }
}

TEST(PieceCutter, AViewGoneBeforeItIsToldIsNotCalled) {
    windowtest::window_rig::ensureApplication();
    int told = 0;
    auto view = std::make_unique<QObject>();
    auto cutter = std::make_unique<PieceCutter>(2000, view.get(), [&](std::uint64_t) { ++told; });
    cutter->ask(1, longAnswer("A"));
    ASSERT_TRUE(until([&] { return told == 1; }));
    // Cut, and the view not told yet when it goes (its cutter first, as the view owns it):
    // nothing is called on it after.
    cutter->ask(2, longAnswer("B"));
    QElapsedTimer clock;
    clock.start();
    while (!cutter->take(2) && clock.elapsed() < 10'000)
        QThread::msleep(5);
    cutter.reset();
    view.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);
}

} // namespace piececuttertest

#endif
