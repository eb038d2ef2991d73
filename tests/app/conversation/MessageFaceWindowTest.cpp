// How an agent's reply looks in the real main window, read from the window's own pictures: the
// More button the pointer brings up lies on the bar's wash (under "matrix" the text colour at
// 0.07) with no edge of its own, a quoted line reads in the secondary colour, and inline code
// stands on the text colour at 0.04. A code block stands its density's spacing above the
// paragraph after it, as a paragraph does above the next. A diagram's labels take the
// conversation's text size. A conversation still loading shows a spinner beside its words.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/diagrams/ui/MermaidDiagram.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <fstream>

using namespace tolvan;
using windowtest::WindowRig;

namespace message_face_window_test {

const AgentRef own{"studio", "p1"};

Transcript talk(const std::string& more) {
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Tidy the notes", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant,
                                        "Run `make notes tidy` first.\n\n"
                                        "> Quoted lines keep their words.\n\n"
                                        "Then it is done." +
                                            more,
                                        std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

/// A code block and a paragraph after it, then a diagram.
const std::string blocks = "\n\n```\nmake tidy\n```\n\nAfter the block.\n\n"
                           "```mermaid\ngraph LR\n  A[Tidy the notes] --> B[Ship the notes]\n```";

struct Scene {
    explicit Scene(const std::string& more = "") {
        rig.fleet().holdLaunchJump();
        rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "notes", "tidy"));
        rig.fleet().conversations.setLog(
            ConversationLog(talk(more), 0, ConversationLog::ToolMode::grouped, 2'000), own);
        EXPECT_TRUE(rig.open());
        rig.fleet().show(own);
    }
    void palette(const std::string& name, int width, int height,
                 const std::string& density = "regular", int textSize = 13) {
        const std::string path = rig.fleet().config().path;
        std::ofstream(path) << "[appearance]\ntheme = \"" << name << "\"\ndensity = \"" << density
                            << "\"\ntext_size = " << textSize << "\n";
        rig.fleet().setConfig(TolvanConfig(path));
        rig.window()->resize(width, height);
        rig.settle(0.3);
    }
    /// Runs `look` in the dark and the light palette, each at the smallest and the largest
    /// window, the pointer resting in the window's corner away from the talk; `look` is told the
    /// palette and the size.
    template <typename Look> void eachLook(const Look& look) {
        for (const char* name : {"github-dark", "github-light"})
            for (const auto& [width, height] : {std::pair{800, 600}, std::pair{2560, 1440}}) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(width));
                palette(name, width, height);
                QTest::mouseMove(rig.window(), QPoint(2, rig.window()->height() - 2));
                rig.settle(0.4);
                look(name, width, height);
            }
    }
    /// The shown text item holding `words`, and where they start in it.
    std::pair<QQuickItem*, int> words(const QString& words) {
        std::pair<QQuickItem*, int> found{nullptr, -1};
        windowtest::findItem(rig.window()->contentItem(), [&](QQuickItem* item) {
            if (!item->isVisible() || !item->inherits("QQuickTextEdit"))
                return false;
            QString plain;
            QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                                      Q_ARG(int, item->property("length").toInt()));
            const int at = static_cast<int>(plain.indexOf(words));
            if (at < 0)
                return false;
            found = {item, at};
            return true;
        });
        return found;
    }
    /// Where the characters [from, to) of `text` stand in the window.
    QRectF span(QQuickItem* text, int from, int to) {
        QRectF first, last;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, first),
                                  Q_ARG(int, from));
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, last),
                                  Q_ARG(int, to));
        return text->mapRectToScene(QRectF(first.topLeft(), QPointF(last.left(), first.bottom())));
    }
    QImage grab() {
        rig.settle(0.1);
        return rig.window()->grabWindow();
    }
    WindowRig rig;
};

/// `over` laid at `alpha` on `under`, per channel.
QColor laid(QColor over, double alpha, QColor under) {
    const auto mix = [&](int a, int b) {
        return static_cast<int>(std::lround(a * alpha + b * (1 - alpha)));
    };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}

int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

/// The window's picture scaled to scene points.
QColor at(const QImage& image, QPointF point, const QQuickWindow* window) {
    const double ratio = image.width() / static_cast<double>(window->width());
    return image.pixelColor(static_cast<int>(point.x() * ratio),
                            static_cast<int>(point.y() * ratio));
}

} // namespace message_face_window_test

using namespace message_face_window_test;

TEST(MessageFaceWindow, TheMoreButtonLiesOnTheBarsWashWithNoEdgeOfItsOwn) {
    Scene s;
    QQuickWindow* window = s.rig.window();
    // (The palette's own colours: the ground and text of each.)
    struct Case {
        const char* palette;
        QColor wash;
        double alpha;
    };
    for (const Case& c :
         {Case{"github-dark", QColor(128, 128, 128), 0.16},
          Case{"github-light", QColor(128, 128, 128), 0.16}, Case{"matrix", QColor(), 0.07}}) {
        SCOPED_TRACE(c.palette);
        // (Large enough for the whole reply, its top in sight.)
        s.palette(c.palette, 2560, 1440);
        const auto reply = s.words("Quoted lines");
        ASSERT_TRUE(reply.first);
        QTest::mouseMove(window, QPoint(2, window->height() - 2));
        ASSERT_TRUE(
            s.rig.settleUntil([&] { return !s.rig.visible("conversation-message-more"); }, 10));
        // The pointer over the reply's text brings the button up at its corner.
        const QRectF over = s.span(reply.first, reply.second, reply.second + 6);
        QTest::mouseMove(window, over.center().toPoint());
        ASSERT_TRUE(
            s.rig.settleUntil([&] { return s.rig.visible("conversation-message-more"); }, 10));
        QQuickItem* button = s.rig.item("conversation-message-more");
        const QRectF place =
            button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        EXPECT_EQ(place.size(), QSizeF(22, 16));
        const QImage shown = s.grab();
        s.rig.picture(std::string("message-face-more-") + c.palette + ".png");
        QTest::mouseMove(window, QPoint(2, window->height() - 2));
        ASSERT_TRUE(
            s.rig.settleUntil([&] { return !s.rig.visible("conversation-message-more"); }, 10));
        const QImage under = s.grab();
        const QColor text(QString::fromStdString(s.rig.fleet().config().palette().text));
        const QColor wash = c.wash.isValid() ? c.wash : text;
        // Above the ellipsis, and on its top edge, where an edge of its own would be drawn.
        for (const QPointF point :
             {place.topLeft() + QPointF(11, 4), place.topLeft() + QPointF(11, 0.5)}) {
            const QColor was = at(under, point, window);
            EXPECT_LE(distance(at(shown, point, window), laid(wash, c.alpha, was)), 3)
                << "at " << point.x() << "," << point.y() << ": "
                << at(shown, point, window).name().toStdString() << " over "
                << was.name().toStdString();
        }
    }
}

TEST(MessageFaceWindow, AQuoteReadsInTheSecondaryColourAndInlineCodeStandsOnAFaintFill) {
    Scene s;
    QQuickWindow* window = s.rig.window();
    s.eachLook([&](const char* palette, int width, int height) {
        s.rig.picture(std::string("message-face-") + palette + "-" + std::to_string(width) + "x" +
                      std::to_string(height) + ".png");
        const ThemePalette& colours = s.rig.fleet().config().palette();
        const QColor text(QString::fromStdString(colours.text));
        const QColor secondary(QString::fromStdString(colours.secondary));
        const QImage image = s.grab();

        // The quoted words' strongest ink is the secondary colour's, not the text's.
        const auto quote = s.words("Quoted lines keep");
        ASSERT_TRUE(quote.first);
        const QRectF words = s.span(quote.first, quote.second, quote.second + 17);
        QColor strongest;
        int far = -1;
        const QColor ground = at(image, words.topLeft() + QPointF(0, 1), window);
        for (double y = words.top(); y < words.bottom(); y += 0.5)
            for (double x = words.left(); x < words.right(); x += 0.5) {
                const QColor seen = at(image, QPointF(x, y), window);
                if (distance(seen, ground) > far) {
                    far = distance(seen, ground);
                    strongest = seen;
                }
            }
        EXPECT_LT(distance(strongest, secondary), distance(strongest, text))
            << strongest.name().toStdString();

        // Inline code: at its top, above the letters, the fill over what lies beside it.
        const auto code = s.words("make notes tidy");
        ASSERT_TRUE(code.first);
        const QRectF span = s.span(code.first, code.second, code.second + 15);
        const QRectF plain = s.span(code.first, 0, 3);
        const QColor beside = at(image, QPointF(plain.center().x(), span.top() + 1), window);
        const QColor fill = at(image, QPointF(span.center().x(), span.top() + 1), window);
        EXPECT_LE(distance(fill, laid(text, 0.04, beside)), 3)
            << fill.name().toStdString() << " beside " << beside.name().toStdString();
    });
}

TEST(MessageFaceWindow, ACodeBlockStandsItsDensitysSpacingAboveTheParagraphAfterIt) {
    Scene s(blocks);
    for (const auto& [density, points] : {std::pair{"ultracompact", 4.0}, std::pair{"compact", 8.0},
                                          std::pair{"roomy", 20.0}, std::pair{"regular", 16.0}}) {
        SCOPED_TRACE(density);
        s.palette("github-dark", 800, 600, density);
        const auto after = s.words("After the block");
        ASSERT_TRUE(after.first);
        QQuickItem* block = nullptr;
        for (QQuickItem* found :
             windowtest::shownNamed(s.rig.window()->contentItem(), "conversation-code-block"))
            block = found;
        ASSERT_TRUE(block);
        const QRectF strip = block->mapRectToScene(QRectF(0, 0, block->width(), block->height()));
        const QRectF line = s.span(after.first, after.second, after.second + 5);
        EXPECT_NEAR(line.top() - strip.bottom(), points, 1);
        s.rig.picture(std::string("message-face-code-") + density + ".png");
    }
}

// A diagram is prepared under the conversation's text size: a change of it prepares the diagram
// again under its new key, and the same size finds the one prepared.
TEST(MessageFaceWindow, ADiagramIsPreparedAgainUnderANewTextSize) {
    Scene s(blocks);
    const auto prepared = [&] {
        QQuickItem* drawing = s.rig.item("diagramItem");
        return drawing && drawing->property("ready").toBool() &&
               !drawing->property("diagramSize").toSizeF().isEmpty();
    };
    s.palette("github-dark", 2560, 1440, "regular", 13);
    ASSERT_TRUE(s.rig.settleUntil(prepared, 20));
    const std::size_t held = diagrams::DiagramTable::shared().size();
    s.palette("github-dark", 2560, 1440, "regular", 19);
    EXPECT_TRUE(s.rig.settleUntil(
        [&] { return prepared() && diagrams::DiagramTable::shared().size() == held + 1; }, 20))
        << diagrams::DiagramTable::shared().size() << " after " << held;
    s.rig.picture("message-face-diagram-19.png");
    s.palette("github-dark", 2560, 1440, "regular", 13);
    ASSERT_TRUE(s.rig.settleUntil(prepared, 20));
    EXPECT_EQ(diagrams::DiagramTable::shared().size(), held + 1);
}

/// A heading, and a quote of two paragraphs with a link in it.
const std::string edges = "\n\n# Notes heading\n\nUnder the heading.\n\n"
                          "> One quoted paragraph.\n>\n"
                          "> Two quoted [paragraph link](https://example.com/notes) words.";

TEST(MessageFaceWindow, AQuoteStandsBesideItsFaintBarAndAHeadingOverItsRuleWhileTheTextStaysAText) {
    Scene s(edges);
    QQuickWindow* window = s.rig.window();
    const auto scene = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    s.eachLook([&](const char* palette, int width, int) {
        const double em = 13;
        QColor faint(s.rig.models().window().theme().value("faint").toString());
        faint.setAlphaF(1);
        const QImage image = s.grab();
        s.rig.picture(std::string("message-face-edges-") + palette + "-" + std::to_string(width) +
                      ".png");

        // One bar for the quote's two paragraphs, 1 em before their words.
        const auto one = s.words("One quoted");
        const auto two = s.words("Two quoted");
        ASSERT_TRUE(one.first && two.first);
        const QRectF first = s.span(one.first, one.second, one.second + 3);
        const QRectF second = s.span(two.first, two.second, two.second + 3);
        QQuickItem* bar = nullptr;
        for (QQuickItem* found : windowtest::shownNamed(window->contentItem(), "message-quote-bar"))
            if (scene(found).top() <= first.top() + 1 &&
                scene(found).bottom() >= second.bottom() - 1)
                bar = found;
        ASSERT_TRUE(bar) << "no bar beside both paragraphs";
        const QRectF drawn = scene(bar);
        EXPECT_NEAR(drawn.width(), 0.2 * em, 0.01);
        EXPECT_NEAR(first.left() - drawn.right(), em, 1);
        EXPECT_EQ(bar->property("color").value<QColor>(),
                  QColor::fromRgbF(faint.redF(), faint.greenF(), faint.blueF(), 0.3));
        const QColor ground = at(image, QPointF(drawn.left() - 4, drawn.center().y()), window);
        EXPECT_LE(distance(at(image, drawn.center(), window), laid(faint, 0.3, ground)), 3)
            << at(image, drawn.center(), window).name().toStdString();

        // A rule under the first-level heading, above the words under it.
        const auto heading = s.words("Notes heading");
        const auto under = s.words("Under the heading");
        ASSERT_TRUE(heading.first && under.first);
        const QRectF title = s.span(heading.first, heading.second, heading.second + 5);
        const QRectF next = s.span(under.first, under.second, under.second + 5);
        const auto rules = windowtest::shownNamed(window->contentItem(), "message-heading-rule");
        ASSERT_EQ(rules.size(), 1u);
        const QRectF rule = scene(rules.front());
        EXPECT_GT(rule.top(), title.bottom() - 0.5);
        EXPECT_LT(rule.bottom(), next.top());
        EXPECT_NEAR(rule.left(), title.left(), 1);
        EXPECT_EQ(rule.height(), 1);
        // Across the text's column, to its far edge.
        EXPECT_NEAR(rule.right(), scene(heading.first).right() - 4, 1);
        // (Drawn on the pixel row its top falls in.)
        const QColor beside = at(image, QPointF(rule.center().x(), rule.top() - 3), window);
        int nearest = 255;
        for (const double y : {rule.top() - 0.5, rule.top() + 0.25, rule.top() + 0.75})
            nearest = std::min(nearest, distance(at(image, QPointF(rule.center().x(), y), window),
                                                 laid(faint, 0.3, beside)));
        EXPECT_LE(nearest, 3);
    });

    // The words under the bar are still the text's: the pointer over the quote's link finds
    // it, and a drag across both paragraphs selects them.
    s.palette("github-dark", 2560, 1440);
    QTest::mouseMove(window, QPoint(2, window->height() - 2));
    s.rig.settle(0.3);
    const auto link = s.words("paragraph link");
    ASSERT_TRUE(link.first);
    QTest::mouseMove(window, s.span(link.first, link.second, link.second + 9).center().toPoint());
    EXPECT_TRUE(s.rig.settleUntil(
        [&] {
            return link.first->property("hoveredLink").toString() == "https://example.com/notes";
        },
        5))
        << link.first->property("hoveredLink").toString().toStdString();
    const auto one = s.words("One quoted");
    const auto two = s.words("Two quoted");
    ASSERT_EQ(one.first, two.first);
    const QRectF from = s.span(one.first, one.second, one.second + 1);
    const QRectF to = s.span(two.first, two.second + 12, two.second + 14);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier,
                      QPointF(from.left() + 0.5, from.center().y()).toPoint());
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(window,
                         (from.center() + (to.center() - from.center()) * step / 8.0).toPoint());
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.center().toPoint());
    const QString selected = one.first->property("selectedText").toString();
    EXPECT_TRUE(selected.startsWith("One quoted paragraph.")) << selected.toStdString();
    EXPECT_TRUE(selected.contains("Two quoted")) << selected.toStdString();

    // The reply grows at its end: the heading it brings gets its rule, the quote keeps its bar.
    s.rig.fleet().conversations.setLog(
        ConversationLog(talk(edges + "\n\n## Later heading\n\nMore words."), 0,
                        ConversationLog::ToolMode::grouped, 2'000),
        own);
    EXPECT_TRUE(s.rig.settleUntil(
        [&] {
            return windowtest::shownNamed(window->contentItem(), "message-heading-rule").size() ==
                       2 &&
                   !windowtest::shownNamed(window->contentItem(), "message-quote-bar").empty();
        },
        10));
    s.rig.picture("message-face-edges-grown.png");
}

TEST(MessageFaceWindow, AConversationStillLoadingSpinsBesideItsWords) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // The machine's link never answers: the pane's conversation stays on its way.
    rig.holdLinks();
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "notes", "tidy"));
    ASSERT_TRUE(rig.open());
    rig.fleet().show(own);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-load-status"); }, 10));
    QQuickItem* words = rig.item("conversation-load-text");
    QQuickItem* spinner = rig.item("conversation-load-spinner");
    ASSERT_TRUE(words && spinner);
    EXPECT_EQ(words->property("text").toString().toStdString(), "Loading conversation\u2026");
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->property("running").toBool());
    QQuickItem* rows = rig.item("conversation-footer");
    ASSERT_TRUE(rows);
    const auto place = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    // Before the words, 8 points apart, on their middle, and the two centred in the rows (once
    // the rows have laid their end out).
    const auto centred = [&] {
        return std::abs((place(spinner).left() + place(words).right()) / 2 -
                        place(rows).center().x()) < 16;
    };
    EXPECT_TRUE(rig.settleUntil(centred, 10))
        << place(spinner).left() << " " << place(words).right() << " " << place(rows).center().x();
    EXPECT_NEAR(place(words).left() - place(spinner).right(), 8, 0.5);
    EXPECT_NEAR(place(spinner).center().y(), place(words).center().y(), 1);
    rig.pictures("message-face-loading");
}

#endif
