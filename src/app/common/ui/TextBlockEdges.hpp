#pragma once
// The edges a text box's rich text has no way to draw itself: the bar beside a block quote and
// the rule under a first- or second-level heading. Qt's rich-text layout draws no block borders,
// so the views place them from the laid-out document's block geometry. QML names it
// `TextBlockEdges`.
//
// Threads: the main thread only, like the views.

#include <QObject>
#include <QQuickTextDocument>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QTextDocument;

namespace tolvan {

/// One edge, in the document's coordinates (those of the text item that draws it).
struct TextBlockEdge {
    enum class Kind { quoteBar, headingRule };
    Kind kind = Kind::quoteBar;
    QRectF rect;
    bool operator==(const TextBlockEdge&) const = default;
};

/// The edges of laid-out `document` whose base text size is `em`: for each level of each run of
/// quoted blocks a bar 0.2 em wide, 1 em before the quote's text at that level, as tall as the
/// run's lines; under each heading of level 1 or 2 a rule of one point, 0.3 em below its last
/// line (never past the middle of the space below it), from its text's start to the far edge of
/// `width` (the text item's; the document's text width when 0), less the document's far margin.
std::vector<TextBlockEdge> textBlockEdges(QTextDocument& document, double em, double width = 0);

class TextBlockEdges : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    /// The edges of the text item's document, the item `width` wide, as maps of kind ("quote"
    /// or "rule"), x, y, width and height. `revision` is any value that changes when the text
    /// or its layout does (its length and content size): it is there so that a binding asks
    /// again.
    Q_INVOKABLE QVariantList of(QQuickTextDocument* document, double em, double width,
                                const QVariant& revision = {}) const;
};

} // namespace tolvan
