#include "app/conversation/ui/MessageMarkup.hpp"

#include "app/conversation/ui/MarkdownBlocks.hpp"

#include "app/common/ui/EmojiRuns.hpp"
#include "app/conversation/CodeHighlighter.hpp"
#include "app/conversation/MessageSource.hpp"
#include "app/fleet/ThemeLook.hpp"
#include "core/daemon/WebLinks.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextOption>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

QString MessageStyle::key() const {
    return QString::fromStdString(palette.id) + '|' + accent.name() + '|' +
           QString::number(textSize) + '|' + density + '|' + monoFont;
}

namespace MessageMarkup {

namespace {

double densityValue(const QString& density, double ultra, double compact, double roomy,
                    double regular) {
    if (density == QLatin1String("ultracompact"))
        return ultra;
    if (density == QLatin1String("compact"))
        return compact;
    if (density == QLatin1String("roomy"))
        return roomy;
    return regular;
}

QColor hex(const std::string& colour) {
    return QColor(QString::fromStdString(colour));
}

QColor faded(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

/// `colour` moved toward the theme's text until it stands 4.5:1 (with room to spare) off a code
/// block's ground, the text's tint over the bubble: a theme's comment grey is made for its
/// editor's ground and fell under 2:1 on the tinted block.
QColor legible(const QColor& colour, const ThemePalette& palette) {
    const QColor text = hex(palette.text);
    const QColor ground = hex(palette.background);
    auto mix = [](const QColor& a, const QColor& b, double t) {
        return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                                static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                                static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
    };
    auto luminance = [](const QColor& c) {
        return ThemeLook::relativeLuminance({c.redF(), c.greenF(), c.blueF()});
    };
    // The bubble's glass and the block's tint lift the ground toward the text by about a tenth.
    const double under = luminance(mix(ground, text, 0.12));
    for (int step = 0; step <= 20; ++step) {
        const QColor candidate = mix(colour, text, step / 20.0);
        if (ThemeLook::contrastRatio(luminance(candidate), under) >= 4.6)
            return candidate;
    }
    return text;
}

QColor syntaxColour(CodeHighlighter::Kind kind, const ThemePalette& palette) {
    using K = CodeHighlighter::Kind;
    switch (kind) {
    case K::keyword:
        return hex(palette.syntax.keyword);
    case K::string:
        return hex(palette.syntax.string);
    case K::number:
        return hex(palette.syntax.number);
    case K::comment:
        return hex(palette.syntax.comment);
    case K::function:
        return hex(palette.syntax.function);
    case K::type:
        return hex(palette.syntax.type);
    case K::constant:
        return hex(palette.syntax.constant);
    }
    return hex(palette.text);
}

QColor tokenColour(CodeHighlighter::Kind kind, const ThemePalette& palette) {
    return legible(syntaxColour(kind, palette), palette);
}

bool isCode(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    return format.hasProperty(QTextFormat::BlockCodeFence) ||
           format.hasProperty(QTextFormat::BlockCodeLanguage) || format.nonBreakableLines();
}

/// UTF-16 index of each byte offset of the UTF-8 form of `text` (one past the end included).
std::vector<int> utf16Offsets(const QString& text, std::string& utf8) {
    utf8 = text.toStdString();
    std::vector<int> at(utf8.size() + 1, 0);
    int unit = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        for (std::size_t k = 0; k < length && i + k < utf8.size(); ++k)
            at[i + k] = unit;
        i += length;
        unit += length == 4 ? 2 : 1;
    }
    at[utf8.size()] = unit;
    return at;
}

/// Colours one run of consecutive code blocks and gives them the code block's look.
void styleCode(QTextDocument& doc, QTextBlock first, QTextBlock end, const MessageStyle& style,
               bool last, bool highlight) {
    QString code;
    const QString language = first.blockFormat().stringProperty(QTextFormat::BlockCodeLanguage);
    const double pad = codePadding(style);
    QFont mono(style.monoFont);
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(std::max(1, static_cast<int>(style.textSize * 0.85 + 0.5)));
    for (QTextBlock b = first; b.isValid() && b != end; b = b.next()) {
        if (b != first)
            code += '\n';
        code += b.text();
        QTextCursor cursor(b);
        QTextBlockFormat format = b.blockFormat();
        format.setBackground(faded(hex(style.palette.text), 0.04));
        format.setLeftMargin(pad);
        format.setRightMargin(pad);
        format.setTopMargin(b == first ? pad / 2 : 0);
        const bool closing = b.next() == end || !b.next().isValid();
        format.setBottomMargin(closing ? (last ? 0 : paragraphSpacing(style)) : 0);
        format.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
        cursor.setBlockFormat(format);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat chars;
        chars.setFont(mono);
        chars.setForeground(hex(style.palette.text));
        cursor.mergeCharFormat(chars);
    }
    if (!highlight)
        return;
    std::string utf8;
    const auto at = utf16Offsets(code, utf8);
    // A token's colour covers whole characters as the reader sees them: a keycap "1️⃣" whose
    // digit alone took a number's colour was drawn in two runs, a digit and a box.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, code);
    const auto outTo = [&](qsizetype position, bool forward) {
        characters.setPosition(position);
        if (characters.isAtBoundary())
            return position;
        const qsizetype moved =
            forward ? characters.toNextBoundary() : characters.toPreviousBoundary();
        return moved < 0 ? position : moved;
    };
    for (const auto& token : CodeHighlighter::tokens(utf8, language.toStdString())) {
        QTextCursor cursor(&doc);
        cursor.setPosition(first.position() + static_cast<int>(outTo(at[token.start], false)));
        cursor.setPosition(first.position() +
                               static_cast<int>(outTo(at[token.start + token.length], true)),
                           QTextCursor::KeepAnchor);
        QTextCharFormat chars;
        chars.setForeground(tokenColour(token.kind, style.palette));
        if (token.kind == CodeHighlighter::Kind::keyword)
            chars.setFontWeight(QFont::DemiBold);
        cursor.mergeCharFormat(chars);
    }
}

/// GitHub's Markdown as the parser reads it for a message: tables, strikethrough and underline,
/// but neither its task lists nor its own guesses at bare addresses. The markers and the
/// addresses are the message's own rules (ownRules): an item of a bracket pair alone keeps its
/// brackets, and the addresses linked are the ones the app finds everywhere else (a bare
/// "localhost:3000" among them, a "www." name without a scheme not).
constexpr auto messageFeatures = QTextDocument::MarkdownFeatures(
    QTextDocument::MarkdownDialectGitHub & ~(0x0800 | 0x0004 | 0x0008 | 0x0400));

/// The web addresses of the document's text become links, except in code blocks and where a
/// link is already.
void linkAddresses(QTextDocument& doc) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (isCode(b))
            continue;
        const QString text = b.text();
        std::string utf8;
        const auto at = utf16Offsets(text, utf8);
        for (const WebLink& link : WebLinks::find(utf8)) {
            const int start = b.position() + at[link.start];
            const int end = b.position() + at[link.end];
            bool linked = false;
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.position() < end && fragment.position() + fragment.length() > start &&
                    fragment.charFormat().isAnchor())
                    linked = true;
            }
            if (linked)
                continue;
            QTextCursor cursor(&doc);
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            QTextCharFormat anchor;
            anchor.setAnchor(true);
            anchor.setAnchorHref(QString::fromStdString(link.url));
            cursor.mergeCharFormat(anchor);
        }
    }
}

/// The message's own rules over the parsed document: task markers at the start of a list item's
/// text become check boxes the text carries (so they survive selection and copying), then the
/// web addresses of its text become links.
void ownRules(QTextDocument& doc) {
    struct Marker {
        int position;
        QString box;
    };
    std::vector<Marker> markers;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.textList() == nullptr || isCode(b))
            continue;
        const QString text = b.text();
        if (text.startsWith(QLatin1String("[ ] ")))
            markers.push_back({b.position(), QStringLiteral("\u2610 ")});
        else if (text.startsWith(QLatin1String("[x] ")) || text.startsWith(QLatin1String("[X] ")))
            markers.push_back({b.position(), QStringLiteral("\u2611 ")});
    }
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
        QTextCursor cursor(&doc);
        cursor.setPosition(it->position + 1);
        const QTextCharFormat first = cursor.charFormat();
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + 4, QTextCursor::KeepAnchor);
        cursor.insertText(it->box, first);
    }
    linkAddresses(doc);
}

void styleDocument(QTextDocument& doc, const MessageStyle& style, bool highlight) {
    const QColor text = hex(style.palette.text);
    const QColor secondary = hex(style.palette.secondary);
    // Paragraph spacing by density, code blocks by run.
    const double below = paragraphSpacing(style);
    const double spacing = densityValue(style.density, 0, 12.5, 37.5, 25);
    for (QTextBlock b = doc.begin(); b.isValid();) {
        if (isCode(b)) {
            QTextBlock end = b;
            const QString language = b.blockFormat().stringProperty(QTextFormat::BlockCodeLanguage);
            while (end.isValid() && isCode(end) &&
                   end.blockFormat().stringProperty(QTextFormat::BlockCodeLanguage) == language)
                end = end.next();
            styleCode(doc, b, end, style, !end.isValid(), highlight);
            b = end;
            continue;
        }
        QTextCursor cursor(b);
        QTextBlockFormat format = b.blockFormat();
        format.setTopMargin(0);
        if (b.textList() == nullptr || !b.next().isValid() || b.next().textList() == nullptr)
            format.setBottomMargin(b.next().isValid() ? below : 0);
        format.setLineHeight(100 + spacing, QTextBlockFormat::ProportionalHeight);
        cursor.setBlockFormat(format);
        // Links in the accent colour, inline code on a faint fill, a quote's words in the
        // secondary colour (its links stay the accent's).
        const bool quoted = format.intProperty(QTextFormat::BlockQuoteLevel) > 0;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat chars = fragment.charFormat();
            bool changed = false;
            if (quoted && !chars.isAnchor()) {
                chars.setForeground(secondary);
                changed = true;
            }
            if (chars.isAnchor()) {
                chars.setForeground(style.accent);
                chars.setFontUnderline(false);
                changed = true;
            }
            if (chars.fontFixedPitch() || chars.font().fixedPitch()) {
                chars.setBackground(faded(text, 0.04));
                chars.clearProperty(QTextFormat::FontPointSize);
                QFont mono(style.monoFont);
                mono.setStyleHint(QFont::Monospace);
                mono.setPixelSize(std::max(1, static_cast<int>(style.textSize * 0.85 + 0.5)));
                chars.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
                changed = true;
            }
            if (changed) {
                QTextCursor span(&doc);
                span.setPosition(fragment.position());
                span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                span.setCharFormat(chars);
            }
        }
        b = b.next();
    }
    // Tables get thin rules and some room in their cells.
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            QTextTableFormat format = table->format();
            format.setBorder(1);
            format.setBorderBrush(faded(hex(style.palette.faint), 0.6));
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderCollapse(true);
            format.setCellPadding(4);
            format.setCellSpacing(0);
            format.setBottomMargin(below);
            table->setFormat(format);
        }
    // Emoji of several code points each take the emoji font alone: left to the fallback, a
    // keycap drew as its digit and a box, a rainbow flag as a white flag and a rainbow.
    EmojiRuns::wholeIn(doc);
}

/// The parsed document as its rich text would read back, which is what the text items have
/// always drawn: code blocks as plain blocks with their look (the rich text keeps no fence,
/// language or unbreakable lines, so long code lines wrap as before), and no empty block leading
/// a table cell (the parser puts one in a table's first cell).
void settle(QTextDocument& doc) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat format = b.blockFormat();
        if (!format.hasProperty(QTextFormat::BlockCodeFence) &&
            !format.hasProperty(QTextFormat::BlockCodeLanguage) &&
            !format.hasProperty(QTextFormat::BlockNonBreakableLines))
            continue;
        format.clearProperty(QTextFormat::BlockCodeFence);
        format.clearProperty(QTextFormat::BlockCodeLanguage);
        format.clearProperty(QTextFormat::BlockNonBreakableLines);
        QTextCursor(b).setBlockFormat(format);
    }
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table == nullptr)
            continue;
        for (int row = 0; row < table->rows(); ++row)
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                QTextCursor first = cell.firstCursorPosition();
                if (first.block().text().isEmpty() && first.position() < cell.lastPosition()) {
                    // The cell's text takes the empty block's place, keeping its own formats.
                    QTextBlock next = first.block().next();
                    const QTextBlockFormat format = next.blockFormat();
                    first.deleteChar();
                    first.setBlockFormat(format);
                }
            }
    }
}

/// A message's images (Markdown's or its inline HTML's) become their alt text, in italics. A
/// text item or a layout loads an image as it draws it: from any host the message names (so a
/// transcript could beacon out or reach local services), or from any local path, read on the
/// calling thread (a FIFO there stops the app until its writer goes away). What a message shows
/// of files comes from its attachments and verified artifacts, which are read elsewhere.
void withoutImages(QTextDocument& doc) {
    struct Found {
        int position;
        int length;
        QTextCharFormat format;
        QString text;
    };
    std::vector<Found> found;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            QString alt = image.stringProperty(QTextFormat::ImageAltText).trimmed();
            if (alt.isEmpty())
                alt = image.stringProperty(QTextFormat::ImageTitle).trimmed();
            if (alt.isEmpty())
                alt = QStringLiteral("image");
            QTextCharFormat plain = fragment.charFormat();
            plain.setObjectType(QTextFormat::NoObject);
            for (int property : {int(QTextFormat::ImageName), int(QTextFormat::ImageTitle),
                                 int(QTextFormat::ImageAltText), int(QTextFormat::ImageWidth),
                                 int(QTextFormat::ImageHeight), int(QTextFormat::ImageQuality)})
                plain.clearProperty(property);
            plain.setFontItalic(true);
            // Each image is one object character; a fragment of several is one image each.
            for (int i = 0; i < fragment.length(); ++i)
                found.push_back({fragment.position() + i, 1, plain, alt});
        }
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        QTextCursor cursor(&doc);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->text, it->format);
    }
}

/// Qt's Markdown reader inserts a paragraph's text span by span, and outside an edit block each
/// insertion places the cursor on the block's line again, which itemizes the whole block so far:
/// a paragraph of many emphasised spans costs the square of its length. One edit block around
/// the import defers that to its end (the same document, some twenty times sooner for a long
/// paragraph of bold words).
void importMarkdown(QTextDocument& doc, const QString& source,
                    QTextDocument::MarkdownFeatures features) {
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    doc.setMarkdown(source, features);
    withoutImages(doc);
    edit.endEditBlock();
}

QTextDocument* prepared(QTextDocument& doc, const MessageStyle& style) {
    QFont font = doc.defaultFont();
    font.setPixelSize(std::max(1, static_cast<int>(style.textSize + 0.5)));
    doc.setDefaultFont(font);
    return &doc;
}

/// The number a text's first line gives its item when it is an ordered list's item ("3. ...",
/// "12) ..."), else none.
std::optional<int> firstItemNumber(const QString& markdown) {
    qsizetype at = 0;
    while (at < markdown.size() && (markdown[at] == '\n' || markdown[at] == ' '))
        ++at;
    qsizetype end = at;
    while (end < markdown.size() && end - at < 9 && markdown[end].isDigit())
        ++end;
    if (end == at || end >= markdown.size() || (markdown[end] != '.' && markdown[end] != ')') ||
        (end + 1 < markdown.size() && markdown[end + 1] != ' ' && markdown[end + 1] != '\n'))
        return std::nullopt;
    return markdown.mid(at, end - at).toInt();
}

/// Qt numbers every ordered list from 1. A text that starts inside a numbered list (the rest of
/// a message cut at a diagram in it) shows its items' own numbers: each item of its first list
/// becomes a paragraph at the list's indent with its number in front, hanging where the list's
/// number would stand.
void numberFromSource(QTextDocument& doc, const QString& markdown) {
    const auto first = firstItemNumber(markdown);
    QTextList* list = doc.begin().textList();
    if (!first || *first <= 1 || list == nullptr ||
        list->format().style() != QTextListFormat::ListDecimal)
        return;
    const QTextListFormat format = list->format();
    const QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix()
                                                                             : QStringLiteral(".");
    std::vector<QTextBlock> items;
    for (int i = 0; i < list->count(); ++i)
        items.push_back(list->item(i));
    const QFontMetricsF metrics(doc.defaultFont());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString number = QString::number(*first + static_cast<int>(i)) + suffix + ' ';
        list->remove(items[i]);
        QTextCursor cursor(items[i]);
        QTextBlockFormat block = items[i].blockFormat();
        block.setIndent(format.indent());
        block.setTextIndent(-metrics.horizontalAdvance(number));
        cursor.setBlockFormat(block);
        cursor.insertText(number);
    }
}

} // namespace

double indentOf(int depth, double room) {
    constexpr double level = 40;
    const double deepest = std::floor(std::max(0.0, room) / 4 / level);
    return std::min(static_cast<double>(std::max(0, depth)), deepest) * level;
}

double paragraphSpacing(const MessageStyle& style) {
    return style.textSize * densityValue(style.density, 4, 8, 20, 16) / 13;
}

double pieceGap(const MessageStyle& style, Segment::Kind kind, Segment::Kind next) {
    static thread_local const double margin = QTextDocument().documentMargin();
    const double inner =
        (kind == Segment::Kind::text ? margin : 0) + (next == Segment::Kind::text ? margin : 0);
    return std::max(0.0, paragraphSpacing(style) - inner);
}

double codePadding(const MessageStyle& style) {
    return style.textSize * densityValue(style.density, 8, 12, 20, 16) / 13;
}

void render(QTextDocument& doc, const QString& markdown, const MessageStyle& style, bool yours) {
    doc.clear();
    prepared(doc, style);
    const QString source =
        yours ? QString::fromStdString(MessageSource::keepingLineBreaks(markdown.toStdString()))
              : markdown;
    importMarkdown(doc, source, messageFeatures);
    ownRules(doc);
    styleDocument(doc, style, true);
    numberFromSource(doc, markdown);
    settle(doc);
}

void renderPlain(QTextDocument& doc, const QString& text, const MessageStyle& style) {
    doc.clear();
    prepared(doc, style);
    QTextCursor(&doc).insertText(text);
}

QString printedHtml(const QString& text, const MessageStyle& style, double opacity) {
    QTextDocument doc;
    prepared(doc, style);
    QTextCharFormat chars;
    QColor colour = hex(style.palette.text);
    colour.setAlphaF(static_cast<float>(opacity));
    chars.setForeground(colour);
    // Inserted as text, nothing in it is read as markup; each line feed starts a block of its
    // own, so its lines stand as printed, their leading spaces kept (the rich text keeps white
    // space as written).
    QTextCursor(&doc).insertText(text, chars);
    linkAddresses(doc);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (const QTextFragment fragment = it.fragment(); fragment.charFormat().isAnchor()) {
                QTextCursor span(&doc);
                span.setPosition(fragment.position());
                span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                QTextCharFormat linked;
                linked.setForeground(style.accent);
                span.mergeCharFormat(linked);
            }
    return doc.toHtml();
}

void fromHtml(QTextDocument& doc, const QString& html, const MessageStyle& style) {
    doc.clear();
    prepared(doc, style);
    doc.setHtml(html);
}

QString html(const QString& markdown, const MessageStyle& style, bool yours) {
    QTextDocument doc;
    prepared(doc, style);
    const QString source =
        yours ? QString::fromStdString(MessageSource::keepingLineBreaks(markdown.toStdString()))
              : markdown;
    importMarkdown(doc, source, messageFeatures);
    ownRules(doc);
    styleDocument(doc, style, true);
    numberFromSource(doc, markdown);
    return doc.toHtml();
}

namespace {

bool sameFragments(const QTextBlock& a, const QTextBlock& b) {
    auto i = a.begin();
    auto j = b.begin();
    for (; !i.atEnd() && !j.atEnd(); ++i, ++j)
        if (i.fragment().text() != j.fragment().text() ||
            i.fragment().charFormat() != j.fragment().charFormat())
            return false;
    return i.atEnd() && j.atEnd();
}

} // namespace

namespace {

/// The position up to which `target` and `fresh` are the same, at the end of a block of the
/// body itself (a table, a frame or a list is kept or replaced whole); 0 when nothing is.
int sharedStart(const QTextDocument& target, const QTextDocument& fresh) {
    int keep = 0;
    QTextFrame* root = target.rootFrame();
    QTextFrame* freshRoot = fresh.rootFrame();
    for (QTextBlock a = target.begin(), b = fresh.begin(); a.isValid() && b.isValid();
         a = a.next(), b = b.next()) {
        if (a.position() != b.position() || a.text() != b.text() ||
            a.blockFormat() != b.blockFormat() || a.charFormat() != b.charFormat() ||
            !sameFragments(a, b))
            break;
        // A list's items belong to their list object: a list too is kept or replaced whole.
        const bool atBody = QTextCursor(a).currentFrame() == root &&
                            QTextCursor(b).currentFrame() == freshRoot && a.textList() == nullptr &&
                            b.textList() == nullptr;
        // The last block of either document holds the end of the text: never kept, so that the
        // replacement always has a block to start in.
        if (atBody && a.next().isValid() && b.next().isValid())
            keep = a.position() + a.length();
    }
    return keep;
}

/// Replaces what `target` holds from `keep` on (everything when 0) by what `fresh` holds from
/// there, in one edit.
void replaceFrom(QTextDocument& target, const QTextDocument& fresh, int keep) {
    QTextCursor source(const_cast<QTextDocument*>(&fresh));
    QTextCursor cursor(&target);
    cursor.beginEditBlock();
    if (keep == 0) {
        // The root frame takes the fresh document's format, its margin of 4 on every side
        // included (the bubble places its text item 4 points out to make up for it): with the
        // text item's own margin of 0 the item lays out several times as slowly.
        target.rootFrame()->setFrameFormat(fresh.rootFrame()->frameFormat());
        source.select(QTextCursor::Document);
        cursor.select(QTextCursor::Document);
    } else {
        // The replacement starts with the separator after the last kept block, so that each
        // of its blocks comes with its own format (and list, table or frame).
        source.setPosition(keep - 1);
        source.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.setPosition(keep - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    if (keep == 0) {
        // The first block takes the fresh document's first block's formats, which inserting
        // a fragment into an empty block would not carry over.
        cursor.setBlockFormat(fresh.begin().blockFormat());
        cursor.setBlockCharFormat(fresh.begin().charFormat());
    }
    const int from = cursor.position();
    cursor.insertFragment(QTextDocumentFragment(source));
    // A text item lays its blocks out as the edit ends and draws them from the same layouts;
    // without their shaped glyphs kept, drawing would shape every line a second time.
    for (QTextBlock block = target.findBlock(from); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    cursor.endEditBlock();
}

} // namespace

void show(QTextDocument& target, const QTextDocument& fresh) {
    target.setProperty("shownHtml", QVariant());
    replaceFrom(target, fresh, target.isEmpty() ? 0 : sharedStart(target, fresh));
}

void show(QTextDocument& target, const QString& html) {
    // The rich text the document shows now, kept on it. Unless the new text shares at least its
    // first block with it (a reply that grows), the new text replaces it at once rather than
    // being parsed twice. The rich text puts the body's tag and each block on lines of their own.
    const QString before = target.property("shownHtml").toString();
    target.setProperty("shownHtml", html);
    const auto body = html.indexOf(QLatin1String("<body"));
    const auto bodyLine = body < 0 ? -1 : html.indexOf(QLatin1Char('\n'), body);
    const auto firstBlock = bodyLine < 0 ? -1 : html.indexOf(QLatin1Char('\n'), bodyLine + 1);
    qsizetype shared = 0;
    while (shared < before.size() && shared < html.size() && before[shared] == html[shared])
        ++shared;
    if (firstBlock < 0 || shared <= firstBlock) {
        target.setHtml(html);
        return;
    }
    QTextDocument fresh;
    fresh.setDefaultFont(target.defaultFont());
    fresh.setHtml(html);
    const int keep = sharedStart(target, fresh);
    if (keep == 0) {
        target.setHtml(html);
        return;
    }
    replaceFrom(target, fresh, keep);
}

namespace {

/// What a document made for a table piece is marked with: laid out wrapping between words only.
constexpr const char* wordsWhole = "tolvanWordsWhole";

/// The empty line a document keeps before a table it starts with or after one it ends with,
/// taking no room.
void flat(QTextBlock block) {
    if (!block.isValid() || !block.text().isEmpty() || block.textList() != nullptr)
        return;
    QTextBlockFormat format = block.blockFormat();
    format.setTopMargin(0);
    format.setBottomMargin(0);
    format.setLineHeight(0, QTextBlockFormat::FixedHeight);
    QTextCursor(block).setBlockFormat(format);
}

/// A table piece: a cell of one word (a number, a name, a path) never wraps, the others wrap
/// between their words (the document's wrap mode, which laidOutHeight and the text item take),
/// so the table is as wide as that needs; nothing above or below it but the pieces' spacing.
void keepWords(QTextDocument& doc) {
    doc.setProperty(wordsWhole, true);
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table == nullptr)
            continue;
        QTextTableFormat format = table->format();
        format.setBottomMargin(0);
        table->setFormat(format);
        for (int row = 0; row < table->rows(); ++row)
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                for (QTextBlock b = cell.firstCursorPosition().block();
                     b.isValid() && b.position() <= cell.lastPosition(); b = b.next()) {
                    const QString text = b.text();
                    if (std::any_of(text.cbegin(), text.cend(),
                                    [](QChar c) { return c.isSpace(); }))
                        continue;
                    QTextBlockFormat words = b.blockFormat();
                    words.setNonBreakableLines(true);
                    QTextCursor(b).setBlockFormat(words);
                }
            }
        QTextCursor before = table->firstCursorPosition();
        if (before.movePosition(QTextCursor::PreviousBlock) && before.block() == doc.begin())
            flat(before.block());
        QTextCursor after = table->lastCursorPosition();
        if (after.movePosition(QTextCursor::NextBlock) && !after.block().next().isValid())
            flat(after.block());
    }
}

} // namespace

namespace {

/// The first table of `doc`, if any.
QTextTable* firstTable(const QTextDocument& doc) {
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            return table;
    return nullptr;
}

/// A long table's run without the rules round each cell: a text item draws four of them a
/// cell, which on a table of thousands of cells costs every frame more than all of its text.
void unruled(QTextTable& table) {
    QTextTableFormat format = table.format();
    format.setBorder(0);
    table.setFormat(format);
}

/// Where each column of a table laid out at `width` starts, from its first row's cells.
std::vector<double> columnStarts(QTextDocument& doc, QTextTable& table, double width) {
    laidOutHeight(doc, width);
    std::vector<double> starts;
    for (int column = 0; column < table.columns(); ++column)
        starts.push_back(
            doc.documentLayout()
                ->blockBoundingRect(table.cellAt(0, column).firstCursorPosition().block())
                .x());
    return starts;
}

} // namespace

std::vector<double> tableWidths(const QString& sizing, const MessageStyle& style, bool yours) {
    struct Kept {
        QString key;
        std::vector<double> widths;
    };
    // A long table's runs all ask for the same sizing, each as it is rendered.
    static thread_local std::vector<Kept> kept;
    const QString key = style.key() + (yours ? u'y' : u'n') + sizing;
    if (auto found =
            std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.key == key; });
        found != kept.end())
        return found->widths;
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    render(doc, sizing, style, yours);
    keepWords(doc);
    QTextTable* table = firstTable(doc);
    std::vector<double> widths;
    if (table != nullptr && table->columns() > 1) {
        unruled(*table);
        const double between = table->format().cellSpacing() + 2 * table->format().border();
        // Squeezed, each column takes its widest word; given all the room it wants, its widest
        // cell unwrapped.
        const std::vector<double> least = columnStarts(doc, *table, 1);
        const std::vector<double> most = columnStarts(doc, *table, 1e6);
        const double cap = 24 * style.textSize;
        const int columns = table->columns() - 1;
        QList<QTextLength> lengths;
        for (int c = 0; c < columns; ++c) {
            const auto at = static_cast<std::size_t>(c);
            const double narrowest = least[at + 1] - least[at] - between;
            const double natural = most[at + 1] - most[at] - between;
            widths.push_back(std::ceil(std::max(narrowest, std::min(natural, cap))));
            lengths.push_back(QTextLength(QTextLength::FixedLength, widths.back()));
        }
        // The width the table takes at those: laid out narrower, it stands past its room.
        table->removeColumns(columns, 1);
        QTextTableFormat format = table->format();
        format.setColumnWidthConstraints(lengths);
        table->setFormat(format);
        laidOutHeight(doc, 1);
        widths.push_back(std::ceil(doc.size().width()));
    }
    if (kept.size() >= 8)
        kept.erase(kept.begin());
    kept.push_back({key, widths});
    return widths;
}

void renderPiece(QTextDocument& doc, const Segment& piece, const MessageStyle& style, bool yours) {
    render(doc, piece.text, style, yours);
    doc.setProperty(wordsWhole, QVariant());
    // The runs of a long heading meet flush, as the lines of one heading.
    const auto heading = [](QTextBlock block, bool top) {
        if (!block.isValid() || block.blockFormat().headingLevel() == 0)
            return;
        QTextBlockFormat format = block.blockFormat();
        (top ? format.setTopMargin(0) : format.setBottomMargin(0));
        QTextCursor(block).setBlockFormat(format);
    };
    if (piece.headingBefore)
        heading(doc.begin(), true);
    if (piece.codeBefore && doc.begin().blockFormat().background().style() != Qt::NoBrush) {
        QTextBlockFormat format = doc.begin().blockFormat();
        format.setTopMargin(0);
        QTextCursor(doc.begin()).setBlockFormat(format);
    }
    if (piece.flushAfter)
        heading(doc.lastBlock(), false);
    if (piece.table)
        keepWords(doc);
    if (!piece.tableBefore && !piece.tableAfter && piece.sizing.isEmpty())
        return;
    QTextTable* table = firstTable(doc);
    if (table == nullptr)
        return;
    if (piece.tableBefore) {
        if (table->rows() > 1)
            table->removeRows(0, 1);
        QTextCursor before = table->firstCursorPosition();
        if (before.movePosition(QTextCursor::PreviousBlock) && before.block() == doc.begin())
            flat(before.block());
    }
    if (piece.tableAfter) {
        QTextTableFormat format = table->format();
        format.setBottomMargin(0);
        table->setFormat(format);
        QTextCursor after = table->lastCursorPosition();
        if (after.movePosition(QTextCursor::NextBlock) && !after.block().next().isValid())
            flat(after.block());
    }
    const std::vector<double> widths = tableWidths(piece.sizing, style, yours);
    if (static_cast<std::size_t>(table->columns()) + 1 != widths.size())
        return;
    QTextTableFormat format = table->format();
    QList<QTextLength> lengths;
    for (std::size_t c = 0; c + 1 < widths.size(); ++c)
        lengths.push_back(QTextLength(QTextLength::FixedLength, widths[c]));
    format.setColumnWidthConstraints(lengths);
    format.setBorder(0);
    table->setFormat(format);
}

double laidOutHeight(const QString& markdown, const MessageStyle& style, bool yours, double width) {
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    render(doc, markdown, style, yours);
    return laidOutHeight(doc, width);
}

double laidOutHeight(QTextDocument& doc, double width) {
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(doc.property(wordsWhole).toBool()
                           ? QTextOption::WordWrap
                           : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    doc.setDefaultTextOption(option);
    doc.setTextWidth(width);
    return doc.size().height();
}

double estimatedHeight(const QString& markdown, const MessageStyle& style, double width) {
    // The average advance of a character of prose and the line's height at this size, measured
    // once per size: a long message asks for the estimates of thousands of runs at once.
    struct Metrics {
        int pixels = -1;
        double perChar = 0;
        double height = 0;
    };
    static thread_local Metrics measuredAt;
    const int pixels = std::max(1, static_cast<int>(style.textSize + 0.5));
    if (measuredAt.pixels != pixels) {
        QFont font;
        font.setPixelSize(pixels);
        const QFontMetricsF metrics(font);
        static const QString sample = QStringLiteral(
            "The parser now skips blank lines and keeps the offsets of every token it reads.");
        measuredAt = {pixels, metrics.horizontalAdvance(sample) / sample.size(), metrics.height()};
    }
    static thread_local const double margins = 2 * QTextDocument().documentMargin();
    const double room = std::max(1.0, width - margins);
    const double spacing = densityValue(style.density, 0, 12.5, 37.5, 25);
    const double line = measuredAt.height * (100 + spacing) / 100;
    const double below = paragraphSpacing(style);
    // A wrapped line ends on average half a word short of the room.
    const double fill = std::max(1.0, room - 3 * measuredAt.perChar);
    double height = margins;
    bool inParagraph = false;
    int paragraphs = 0;
    for (const QStringView source : QStringView(markdown).split(u'\n')) {
        const QStringView text = source.trimmed();
        if (text.isEmpty()) {
            inParagraph = false;
            continue;
        }
        if (!inParagraph)
            ++paragraphs;
        inParagraph = true;
        const double advance = static_cast<double>(text.size()) * measuredAt.perChar;
        height += line * std::max(1.0, std::ceil(advance / fill));
    }
    return height + below * std::max(0, paragraphs - 1);
}

double estimatedRawHeight(const QString& source, const MessageStyle& style, double width) {
    // The code block's font (styleCode), measured once per size and family.
    struct Metrics {
        int pixels = -1;
        QString family;
        double advance = 0;
        double height = 0;
    };
    static thread_local Metrics measuredAt;
    const int pixels = std::max(1, static_cast<int>(style.textSize * 0.85 + 0.5));
    if (measuredAt.pixels != pixels || measuredAt.family != style.monoFont) {
        QFont mono(style.monoFont);
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(pixels);
        const QFontMetricsF metrics(mono);
        measuredAt = {pixels, style.monoFont, metrics.horizontalAdvance(QLatin1Char('0')),
                      metrics.height()};
    }
    static thread_local const double margins = 2 * QTextDocument().documentMargin();
    const double pad = codePadding(style);
    // The raw view does not wrap (a wide line scrolls sideways): one line a source line, at
    // any width.
    (void)width;
    const auto lines = static_cast<double>(QStringView(source).count(u'\n') + 1);
    return margins + pad / 2 + lines * measuredAt.height;
}

void renderCode(QTextDocument& doc, const QString& markdown, const MessageStyle& style) {
    render(doc, markdown, style, false);
    // The strip behind the item draws the fill and the padding; the lines keep their length
    // (the item does not wrap them).
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat format = b.blockFormat();
        format.clearBackground();
        format.setLeftMargin(0);
        format.setRightMargin(0);
        format.setTopMargin(0);
        format.setBottomMargin(0);
        QTextCursor(b).setBlockFormat(format);
    }
    QTextFrameFormat frame = doc.rootFrame()->frameFormat();
    frame.setMargin(0);
    doc.rootFrame()->setFrameFormat(frame);
}

QString diagramPlainText(const QString& source) {
    return QStringLiteral("```mermaid\n") + source.trimmed() + QStringLiteral("\n```");
}

double yoursGap(double rowWidth) {
    return std::clamp(rowWidth / 4, 0.0, 60.0);
}

double widestLine(const QString& plainText, const QFont& font) {
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (const QString& line : plainText.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QSizeF diagramSize(double width, double height, double offered) {
    if (!(width > 0) || !(height > 0))
        return {};
    const bool limited = std::isfinite(offered) && offered > 0;
    const double room = limited ? offered : width;
    const double scale = std::min(1.0, width <= 1 ? room : room / width);
    return {width * scale, height * scale};
}

namespace {

/// The source's lines kept whole: a line wider than the bubble scrolls sideways with the others
/// rather than wrapping, so the source reads as it is written.
void unwrapped(QTextDocument& doc) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat format = b.blockFormat();
        format.setNonBreakableLines(true);
        QTextCursor(b).setBlockFormat(format);
    }
}

} // namespace

void renderRaw(QTextDocument& doc, const QString& markdown, const MessageStyle& style) {
    doc.clear();
    prepared(doc, style);
    importMarkdown(doc, QString::fromStdString(MessageSource::fenced(markdown.toStdString())),
                   QTextDocument::MarkdownNoHTML);
    // The source is shown as it is written, not coloured as code.
    styleDocument(doc, style, false);
    settle(doc);
    unwrapped(doc);
}

QString rawHtml(const QString& markdown, const MessageStyle& style) {
    QTextDocument doc;
    prepared(doc, style);
    importMarkdown(doc, QString::fromStdString(MessageSource::fenced(markdown.toStdString())),
                   QTextDocument::MarkdownNoHTML);
    styleDocument(doc, style, false);
    unwrapped(doc);
    return doc.toHtml();
}

} // namespace MessageMarkup

} // namespace tolvan
