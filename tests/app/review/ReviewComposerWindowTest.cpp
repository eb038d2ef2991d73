// The feedback composer's quote as the user meets it in the real main window: "Reply about this"
// on an agent's reply whose code has many lines and one very long one opens the composer with the
// whole reply quoted, every line shown, none wrapped or cut, in the theme's code font; the long
// line is read to its end by scrolling the quote sideways, and the wheel over the quote still
// scrolls the comments.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/review/ui/ReviewViewModel.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFont>
#include <QFontInfo>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>

#include <chrono>

using namespace tolvan;
using windowtest::WindowRig;

namespace conversation_window_test {
/// A machine with the agents "database" (p1) and "migrations" (p2) (ConversationWindowTest.cpp).
MachineSnapshot studio();
} // namespace conversation_window_test

namespace reviewcomposer {

/// The bubble's own menu area of the agent's reply.
QQuickItem* replyBubble(WindowRig& rig) {
    for (QQuickItem* area :
         windowtest::shownNamed(rig.window()->contentItem(), "conversation-message-menu-area"))
        if (area->parentItem() && !area->parentItem()->property("yours").toBool())
            return area;
    return nullptr;
}

void wheel(WindowRig& rig, QQuickItem* over, QPoint angle) {
    const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
    QWheelEvent event(at, rig.window()->mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As a real wheel's events are, each later than the one before.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    event.setTimestamp(static_cast<quint64>(clock.elapsed()) + 1000);
    QCoreApplication::sendEvent(rig.window(), &event);
}

/// The family the conversation lays out the first line of code holding `words` in ("" until a
/// shown message holds it).
QString codeFamily(WindowRig& rig, const QString& words) {
    QQuickItem* edit = windowtest::findItem(rig.window()->contentItem(), [&](QQuickItem* shown) {
        auto* held = shown->property("textDocument").value<QQuickTextDocument*>();
        return shown->isVisible() && shown->width() > 0 && shown->inherits("QQuickTextEdit") &&
               held && held->textDocument()->toPlainText().contains(words);
    });
    auto* document = edit ? edit->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    if (!document)
        return {};
    for (QTextBlock b = document->textDocument()->begin(); b.isValid(); b = b.next())
        if (b.text().contains(words) && !b.begin().atEnd())
            return QFontInfo(b.begin().fragment().charFormat().font()).family();
    return {};
}

/// "Reply about this" on a reply of many lines of code, one far wider than the composer, drawn in
/// the code font `codeFont` (the theme's own when empty).
void showLongQuote(const QString& codeFont) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot = conversation_window_test::studio();
    snapshot.agents[0].sessionID = "s-1";
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(800, 600);
    if (!codeFont.isEmpty()) {
        rig.models().settings().save("appearance.mono_font", codeFont);
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return rig.models().appWindow().theme().value("monoFont").toString() == codeFont;
            },
            10));
    }

    // The reply: eighteen lines of code, one of them far wider than the composer.
    const std::string longLine =
        "    query = \"SELECT id, title, body, created_at, updated_at, owner_id, archived FROM "
        "notes WHERE owner_id = ? AND archived = 0 ORDER BY updated_at DESC LIMIT 500\"  # "
        "END-OF-THE-LONG-LINE";
    std::string code = "```\ndef notes(db, owner):\n" + longLine + "\n";
    for (int i = 0; i < 15; ++i)
        code += "    step_" + std::to_string(i) + " = db.run(query, owner)\n";
    code += "```";
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "List the notes", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, code, std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), {"studio", "p1"});
    rig.click(rig.item("agent-p1"));
    ASSERT_TRUE(rig.settleUntil([&] { return replyBubble(rig) != nullptr; }, 10));

    windowtest::UserRoad road(rig);
    road.openMenu(replyBubble(rig));
    ASSERT_TRUE(road.choose("Reply about this"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("review-feedback-cancel"); }, 10));
    const ReviewScreen& screen = rig.models().review().screen();
    ASSERT_TRUE(screen.feedbackDraft);
    ASSERT_EQ(screen.feedbackDraft->comments.size(), 1u);
    const std::string id = screen.feedbackDraft->comments[0].id;
    QQuickItem* view = rig.item("review-feedback-quote-" + id);
    QQuickItem* text = rig.item("review-feedback-quote-text-" + id);
    ASSERT_TRUE(view && text);

    // Every line, none wrapped and none cut short.
    const QString quote = QString::fromStdString(screen.feedbackDraft->comments[0].quote);
    ASSERT_TRUE(quote.contains("END-OF-THE-LONG-LINE"));
    EXPECT_EQ(text->property("text").toString(), quote);
    EXPECT_EQ(text->property("lineCount").toInt(), quote.count('\n') + 1);
    EXPECT_FALSE(text->property("truncated").toBool());
    EXPECT_EQ(text->property("wrapMode").toInt(), 0); // Text.NoWrap
    EXPECT_GE(view->height(), text->height() + 16);
    // In a monospaced font: the theme's default one is not installed here, so the system's
    // stands in rather than a proportional fallback; a chosen one draws as chosen.
    const QString mono = rig.models().appWindow().theme().value("monoFont").toString();
    ASSERT_FALSE(mono.isEmpty());
    const QFont font = text->property("font").value<QFont>();
    EXPECT_TRUE(windowtest::drawsMonospaced(font));
    if (!codeFont.isEmpty()) {
        EXPECT_EQ(QFontInfo(font).family(), codeFont);
        // The reply's own code block, under the composer, too.
        EXPECT_EQ(codeFamily(rig, "step_3 = db.run"), codeFont);
        EXPECT_TRUE(windowtest::drawsMonospaced(QFont(codeFont)));
    }

    // The long line is wider than the quote: it scrolls sideways, from its start.
    QObject* flick = view;
    const double width = view->width();
    ASSERT_GT(text->width(), width);
    EXPECT_EQ(flick->property("contentX").toDouble(), 0);
    const std::string pictures = codeFont.isEmpty() ? "review-feedback-long-quote"
                                                    : "review-feedback-long-quote-unmarked-mono";
    rig.picture(pictures + ".png");
    const double end = flick->property("contentWidth").toDouble() - width;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            wheel(rig, view, QPoint(-120, 0));
            rig.settle(0.05);
            return flick->property("contentX").toDouble() >= end - 1;
        },
        10))
        << flick->property("contentX").toDouble() << " of " << end;
    // The line's end is in view, inside the quote's box.
    const QRectF box = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
    const QPointF lineEnd = text->mapToScene(QPointF(text->width(), 0));
    EXPECT_LE(lineEnd.x(), box.right() + 1);
    EXPECT_GE(lineEnd.x(), box.left());
    rig.picture(pictures + "-scrolled.png");

    // The wheel turned over the quote scrolls the comments up and down.
    QQuickItem* list = view;
    while (list && !list->inherits("QQuickListView"))
        list = list->parentItem();
    ASSERT_TRUE(list);
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height());
    const double top = list->property("contentY").toDouble();
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            wheel(rig, view, QPoint(0, -120));
            rig.settle(0.05);
            return list->property("contentY").toDouble() > top + 20;
        },
        10));
    rig.picture(pictures + "-comments-scrolled.png");
}

} // namespace reviewcomposer

TEST(ReviewComposerWindow, TheQuoteShowsEveryLineWholeAndScrollsSidewaysToTheEndOfALongOne) {
    reviewcomposer::showLongQuote({});
}

// A monospaced code font that the font matcher takes for a proportional one, as it takes Noto
// Sans Mono: the quote and the reply's code block draw in it, in columns, and hold as above.
TEST(ReviewComposerWindow, TheQuoteHoldsInAMonospacedFontTheFontMatcherDoesNotMark) {
    windowtest::window_rig::ensureApplication();
    ASSERT_TRUE(windowtest::unmarkedMonoInstalled());
    reviewcomposer::showLongQuote(windowtest::unmarkedMono);
}

#endif
