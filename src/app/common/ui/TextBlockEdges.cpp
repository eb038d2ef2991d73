/*
 * Walks a laid-out rich text document block by block and works out the rectangles of its quote
 * bars and heading rules. One helper measures where a block's lines stand; the walk keeps a stack
 * of open bars that grows and shrinks with the quote depth, and the QML entry point turns the
 * result into maps. Nothing is kept between calls, so each call reads the layout as it then is.
 */
#include "TextBlockEdges.hpp"

#include <QAbstractTextDocumentLayout>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace tolvan {

namespace {

/// Where the block's text starts and the lines' extent, in the document's coordinates.
struct Lines {
    double left = 0;
    /// Where the block's margin ends: a quote's text, before any list item's own indent.
    double margin = 0;
    double top = 0;
    double bottom = 0;
};

std::optional<Lines> linesOf(QTextDocument& document, const QTextBlock& block) {
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return std::nullopt;
    // Line positions count from the block's own corner, so the block's place in the document is
    // added to each below.
    const QRectF box = document.documentLayout()->blockBoundingRect(block);
    const QTextLine first = layout->lineAt(0);
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    return Lines{box.left() + first.x(), box.left() + block.blockFormat().leftMargin(),
                 box.top() + first.y(), box.top() + last.y() + last.height()};
}

} // namespace

std::vector<TextBlockEdge> textBlockEdges(QTextDocument& document, double em, double width) {
    std::vector<TextBlockEdge> edges;
    if (!document.documentLayout())
        return edges;
    const double barWidth = 0.2 * em;
    // The root frame's far margin is the document's margin, or one of its own.
    const QTextFrameFormat frame = document.rootFrame()->frameFormat();
    // A document without a set text width reports a negative one, which counts as 0 here.
    const double textRight = (width > 0 ? width : std::max(0.0, document.textWidth())) -
                             frame.rightMargin() - frame.padding() - frame.border();
    // The bars open at each level: where the level's run began and where its lines end so far.
    struct Open {
        double x = 0;
        double top = 0;
        double bottom = 0;
    };
    // The index is the quote level, outermost first, so the stack is never deeper than the last
    // block's depth.
    std::vector<Open> open;
    // A bar becomes an edge only when its run ends, since its bottom may move until then. Inner
    // bars come out before outer ones.
    const auto closeFrom = [&](std::size_t level) {
        while (open.size() > level) {
            const Open& bar = open.back();
            edges.push_back({TextBlockEdge::Kind::quoteBar,
                             QRectF(bar.x, bar.top, barWidth, bar.bottom - bar.top)});
            open.pop_back();
        }
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const std::optional<Lines> lines = linesOf(document, block);
        const QTextBlockFormat format = block.blockFormat();
        const int depth = std::max(0, format.intProperty(QTextFormat::BlockQuoteLevel));
        if (!lines) {
            // A block without lines ends the deeper bars but neither opens nor lengthens one.
            closeFrom(static_cast<std::size_t>(depth));
            continue;
        }
        closeFrom(static_cast<std::size_t>(depth));
        if (depth > 0) {
            // Each level stands its own share of the quote's indent in from the one outside it.
            const double step = format.leftMargin() > 0 ? format.leftMargin() / depth : 2 * em;
            // With a left margin of 80 at depth 2, a step is 40 and `outer` is the block's left
            // edge; at 16 em the bars stand 20.8 and 60.8 from it.
            const double outer = lines->margin - step * depth;
            // Levels already open keep their top and place; only the missing ones start here.
            for (std::size_t level = open.size(); level < static_cast<std::size_t>(depth); ++level)
                open.push_back({outer + step * static_cast<double>(level + 1) - em - barWidth,
                                lines->top, lines->bottom});
            // Outer bars grow too, so they run unbroken past a nested quote.
            for (Open& bar : open)
                bar.bottom = lines->bottom;
        }
        const int heading = format.headingLevel();
        if (heading == 1 || heading == 2) {
            const double below = std::max(0.0, format.bottomMargin());
            // At 16 em the gap is 4.8, but 3 when the bottom margin is 6.
            const double gap = std::min(0.3 * em, below > 0 ? below / 2 : 0.3 * em);
            edges.push_back({TextBlockEdge::Kind::headingRule,
                             QRectF(lines->left, lines->bottom + gap,
                                    std::max(0.0, textRight - lines->left), 1)});
        }
    }
    // A quote that ends the document still has its bars open.
    closeFrom(0);
    return edges;
}

QVariantList TextBlockEdges::of(QQuickTextDocument* document, double em, double width,
                                const QVariant&) const {
    QVariantList out;
    if (!document || !document->textDocument())
        return out;
    for (const TextBlockEdge& edge : textBlockEdges(*document->textDocument(), em, width))
        out.push_back(
            QVariantMap{{"kind", edge.kind == TextBlockEdge::Kind::quoteBar ? "quote" : "rule"},
                        {"x", edge.rect.x()},
                        {"y", edge.rect.y()},
                        {"width", edge.rect.width()},
                        {"height", edge.rect.height()}});
    return out;
}

} // namespace tolvan

#include "moc_TextBlockEdges.cpp"
