// The edges a message's rich text cannot draw, taken from its laid-out blocks: one bar for each
// level of a run of quoted blocks, 1 em before the quote's text, and a rule under each first- and
// second-level heading; from a document rendered in full and from one brought in place, as the
// conversation's text items show them.

#ifdef TOLVAN_WITH_APP

#include "app/common/ui/TextBlockEdges.hpp"
#include "app/conversation/ui/MessageMarkup.hpp"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <vector>

namespace windowtest::window_rig {
void ensureApplication();
} // namespace windowtest::window_rig

namespace textblockedgestest {

using namespace tolvan;
using Kind = TextBlockEdge::Kind;

/// Where the block holding `words` has its first line's text start, and its lines' extent.
QRectF linesOf(QTextDocument& doc, const QString& words) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.text().contains(words)) {
            const QRectF box = doc.documentLayout()->blockBoundingRect(b);
            const QTextLine first = b.layout()->lineAt(0);
            const QTextLine last = b.layout()->lineAt(b.layout()->lineCount() - 1);
            return QRectF(QPointF(box.left() + first.x(), box.top() + first.y()),
                          QPointF(box.right(), box.top() + last.y() + last.height()));
        }
    ADD_FAILURE() << "no block holds " << words.toStdString();
    return {};
}

std::vector<TextBlockEdge> ofKind(const std::vector<TextBlockEdge>& edges, Kind kind) {
    std::vector<TextBlockEdge> out;
    for (const TextBlockEdge& edge : edges)
        if (edge.kind == kind)
            out.push_back(edge);
    return out;
}

TEST(TextBlockEdges, AQuoteRunHasOneBarPerLevelAndTheFirstTwoHeadingLevelsARule) {
    windowtest::window_rig::ensureApplication();
    MessageStyle style;
    const double em = style.textSize;
    const QString markdown = "# Title\n\nOpening words.\n\n"
                             "> First quoted.\n>\n> Second quoted.\n>\n> > Deep quoted.\n\n"
                             "Between.\n\n> Later quoted.\n>\n> - a listed point\n\n"
                             "## Section\n\n### Small\n\nEnd.";
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "brought in place" : "rendered");
        QTextDocument rendered;
        MessageMarkup::render(rendered, markdown, style, false);
        QTextDocument shown;
        if (inPlace)
            MessageMarkup::show(shown, rendered);
        QTextDocument& doc = inPlace ? shown : rendered;
        doc.setTextWidth(500);
        const std::vector<TextBlockEdge> edges = textBlockEdges(doc, em);

        const std::vector<TextBlockEdge> bars = ofKind(edges, Kind::quoteBar);
        ASSERT_EQ(bars.size(), 3u);
        const QRectF first = linesOf(doc, "First quoted");
        const QRectF second = linesOf(doc, "Second quoted");
        const QRectF deep = linesOf(doc, "Deep quoted");
        const QRectF later = linesOf(doc, "Later quoted");
        // The inner quote's bar closes first; the outer one runs from the first line to the
        // deep one's last; the later quote has one of its own.
        const auto barOf = [&](const QRectF& lines, double top) {
            for (const TextBlockEdge& bar : bars)
                if (std::abs(bar.rect.top() - top) < 0.01 &&
                    std::abs(bar.rect.right() + em - lines.left()) < 0.01)
                    return bar.rect;
            return QRectF();
        };
        const QRectF outer = barOf(first, first.top());
        ASSERT_FALSE(outer.isNull());
        EXPECT_NEAR(outer.width(), 0.2 * em, 0.001);
        EXPECT_NEAR(outer.bottom(), deep.bottom(), 0.01);
        EXPECT_GE(second.top(), outer.top());
        const QRectF inner = barOf(deep, deep.top());
        ASSERT_FALSE(inner.isNull());
        EXPECT_NEAR(inner.bottom(), deep.bottom(), 0.01);
        EXPECT_GT(inner.left(), outer.right());
        const QRectF own = barOf(later, later.top());
        ASSERT_FALSE(own.isNull());
        // A list in the quote stands inside the same bar, the item's own indent past it.
        EXPECT_NEAR(own.bottom(), linesOf(doc, "a listed point").bottom(), 0.01);
        EXPECT_GT(linesOf(doc, "a listed point").left(), later.left());
        EXPECT_NEAR(own.left(), outer.left(), 0.01);

        const std::vector<TextBlockEdge> rules = ofKind(edges, Kind::headingRule);
        ASSERT_EQ(rules.size(), 2u);
        for (const auto& [words, rule] :
             {std::pair{QString("Title"), rules[0]}, std::pair{QString("Section"), rules[1]}}) {
            SCOPED_TRACE(words.toStdString());
            const QRectF heading = linesOf(doc, words);
            EXPECT_GT(rule.rect.top(), heading.bottom());
            EXPECT_LE(rule.rect.top(), heading.bottom() + 0.3 * em + 0.01);
            EXPECT_EQ(rule.rect.height(), 1);
            EXPECT_NEAR(rule.rect.left(), heading.left(), 0.01);
            EXPECT_NEAR(rule.rect.right(), 500 - doc.documentMargin(), 0.01);
            // Above the next block's text.
        }
        EXPECT_LT(rules[0].rect.bottom(), linesOf(doc, "Opening words").top());
        EXPECT_LT(rules[1].rect.bottom(), linesOf(doc, "Small").top());
    }
}

TEST(TextBlockEdges, PlainTextHasNoEdges) {
    windowtest::window_rig::ensureApplication();
    QTextDocument doc;
    MessageMarkup::render(doc, "Words and **more** words.\n\n- an item\n- another", MessageStyle(),
                          false);
    doc.setTextWidth(300);
    EXPECT_TRUE(textBlockEdges(doc, 13).empty());
}

} // namespace textblockedgestest

#endif
