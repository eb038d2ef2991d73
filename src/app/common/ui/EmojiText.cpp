#include "app/common/ui/EmojiText.hpp"

#include "app/common/ui/EmojiRuns.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace tolvan {

namespace {

constexpr const char* kProvider = "tolvan-emoji";

/// The emoji font at `pixelSize`, alone.
QFont emojiFont(int pixelSize) {
    QFont font(QString::fromLatin1(EmojiRuns::family));
    font.setPixelSize(std::max(1, pixelSize));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

/// Draws one emoji as a picture a label's line takes in its place: as tall as the label's line,
/// the emoji on the label's baseline. The name is "<pixel size>/<ascent>/<height>/<code points
/// in hexadecimal, joined by '-'>", the measures in hundredths of a pixel.
class Provider : public QQuickImageProvider {
public:
    Provider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize&) override {
        const QStringList parts = id.split('/');
        QImage image;
        if (parts.size() == 4) {
            const int pixelSize = parts[0].toInt();
            const qreal ascent = parts[1].toInt() / 100.0;
            const qreal height = parts[2].toInt() / 100.0;
            std::u32string points;
            for (const QString& hex : parts[3].split('-')) {
                bool ok = false;
                const uint c = hex.toUInt(&ok, 16);
                if (ok && c <= 0x10FFFF)
                    points += static_cast<char32_t>(c);
            }
            const QString text =
                QString::fromUcs4(points.data(), static_cast<qsizetype>(points.size()));
            QTextLayout layout(text, emojiFont(pixelSize));
            layout.beginLayout();
            QTextLine line = layout.createLine();
            layout.endLayout();
            if (line.isValid() && height > 0) {
                image = QImage(std::max(1, static_cast<int>(std::ceil(line.naturalTextWidth()))),
                               std::max(1, static_cast<int>(std::ceil(height))),
                               QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                layout.draw(&painter, QPointF(0, ascent - line.ascent()));
            }
        }
        if (image.isNull()) {
            image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }
        if (size)
            *size = image.size();
        return image;
    }
};

/// Keeps a document's emoji in the emoji font, block by block as the text changes.
class Highlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override {
        for (const EmojiRuns::Span& run : EmojiRuns::runs(text))
            setFormat(static_cast<int>(run.from), static_cast<int>(run.to - run.from),
                      EmojiRuns::format());
    }
};

/// A layout of `text` in `font` with each emoji in the font the text boxes draw it in.
void layOut(QTextLayout& layout, const QString& text, const QFont& font,
            QTextOption::WrapMode wrap) {
    layout.setText(text);
    layout.setFont(font);
    if (EmojiRuns::installed()) {
        QList<QTextLayout::FormatRange> formats;
        for (const EmojiRuns::Span& run : EmojiRuns::runs(text))
            formats.push_back({static_cast<int>(run.from), static_cast<int>(run.to - run.from),
                               EmojiRuns::format()});
        layout.setFormats(formats);
    }
    QTextOption option;
    option.setWrapMode(wrap);
    layout.setTextOption(option);
}

/// `text` as styled text reads it back: markup characters escaped, line breaks as breaks, and
/// a space after a space, or first, kept (styled text folds them into one).
void appendEscaped(QString& out, QStringView text, bool& afterSpace) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool space = u == ' ' || u == '\t';
        if (space)
            out += afterSpace ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
        else if (u == '\n')
            out += QStringLiteral("<br>");
        else if (u == '&')
            out += QStringLiteral("&amp;");
        else if (u == '<')
            out += QStringLiteral("&lt;");
        else if (u == '>')
            out += QStringLiteral("&gt;");
        else if (u == '"')
            out += QStringLiteral("&quot;");
        else
            out += c;
        afterSpace = space || u == '\n';
    }
}

} // namespace

EmojiText* EmojiText::create(QQmlEngine* engine, QJSEngine*) {
    if (engine && !engine->imageProvider(QString::fromLatin1(kProvider)))
        engine->addImageProvider(QString::fromLatin1(kProvider), new Provider);
    return new EmojiText(nullptr);
}

QString EmojiText::label(const QString& text, const QFont& font, qreal width, int elide) const {
    if (!EmojiRuns::installed())
        return text;
    const QList<EmojiRuns::Span> clusters = EmojiRuns::clusters(text);
    if (clusters.isEmpty())
        return text;
    const QFontMetricsF metrics(font);
    const int pixelSize = QFontInfo(font).pixelSize();
    // Where the label would be cut: measured with each emoji in the font its picture is drawn
    // in, leaving the ellipsis its room.
    qreal cut = -1;
    QTextLayout layout;
    if (width > 0 && elide != Qt::ElideNone) {
        layOut(layout, text, font, QTextOption::NoWrap);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (line.isValid() && line.naturalTextWidth() > width) {
            // Cut at its start or in its middle, the pictures would stand where they were.
            if (elide != Qt::ElideRight)
                return text;
            cut = width - metrics.horizontalAdvance(QChar(0x2026));
        }
    }
    const QString size = QStringLiteral("%1/%2/%3/")
                             .arg(pixelSize)
                             .arg(std::lround(metrics.ascent() * 100))
                             .arg(std::lround(metrics.height() * 100));
    QString out;
    bool afterSpace = true;
    qsizetype at = 0;
    for (const EmojiRuns::Span& cluster : clusters) {
        appendEscaped(out, QStringView(text).mid(at, cluster.from - at), afterSpace);
        at = cluster.to;
        const QStringView character =
            QStringView(text).mid(cluster.from, cluster.to - cluster.from);
        if (cut >= 0 && layout.lineAt(0).cursorToX(static_cast<int>(cluster.to)) > cut) {
            appendEscaped(out, character, afterSpace);
            continue;
        }
        QStringList points;
        for (const char32_t c : character.toUcs4())
            points << QString::number(static_cast<uint>(c), 16);
        out += QStringLiteral("<img src=\"image://") + QString::fromLatin1(kProvider) + '/' + size +
               points.join('-') + QStringLiteral("\" align=\"middle\">");
        afterSpace = false;
    }
    appendEscaped(out, QStringView(text).mid(at), afterSpace);
    return out;
}

QString EmojiText::fitted(const QString& text, const QFont& font, qreal width, int lines,
                          int wrapMode) const {
    if (lines <= 0 || width <= 0 || text.isEmpty())
        return text;
    const auto wrap = static_cast<QTextOption::WrapMode>(wrapMode);
    // A text box begins a line at each line break; a layout, at a line separator.
    QString measured = text;
    measured.replace('\n', QChar::LineSeparator);
    QTextLayout layout;
    layOut(layout, measured, font, wrap);
    layout.beginLayout();
    int made = 0;
    int lastStart = 0;
    bool wider = false;
    for (QTextLine line = layout.createLine(); line.isValid() && made <= lines;
         line = layout.createLine()) {
        line.setLineWidth(width);
        // The last line shown: cut where more lines follow, or where it is wider (not wrapped).
        if (made == lines - 1) {
            lastStart = line.textStart();
            wider = line.naturalTextWidth() > width;
        }
        ++made;
    }
    layout.endLayout();
    if (made <= lines && !wider)
        return text;
    // The last line shown, cut to what leaves the ellipsis its room; what follows a line break
    // on it is not shown at all.
    QString last = measured.mid(lastStart);
    if (const qsizetype end = last.indexOf(QChar::LineSeparator); end >= 0)
        last.truncate(end);
    const QString ellipsis(QChar(0x2026));
    const qreal room = width - QFontMetricsF(font).horizontalAdvance(ellipsis);
    QTextLayout tail;
    layOut(tail, last, font, QTextOption::NoWrap);
    tail.beginLayout();
    const QTextLine line = tail.createLine();
    tail.endLayout();
    qsizetype keep = 0;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, last);
    for (qsizetype at = characters.toNextBoundary(); at > 0 && line.isValid();
         at = characters.toNextBoundary()) {
        if (line.cursorToX(static_cast<int>(at)) > room)
            break;
        keep = at;
    }
    while (keep > 0 && last.at(keep - 1).isSpace())
        --keep;
    return text.left(lastStart) + last.left(keep) + ellipsis;
}

void EmojiText::keepWhole(QQuickTextDocument* document) const {
    if (document == nullptr || !EmojiRuns::installed())
        return;
    QTextDocument* text = document->textDocument();
    if (text == nullptr || text->findChild<Highlighter*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new Highlighter(text);
}

} // namespace tolvan

#include "moc_EmojiText.cpp"
