#pragma once
// A message's Markdown as the rich text the conversation's rows draw: parsed by Qt's Markdown
// support (md4c, GitHub dialect: tables, task lists, strikethrough, bare links), then given the
// conversation's own rules: the user's own single line breaks kept, task markers as check boxes,
// code blocks coloured by the code highlighter over the blocks the parser found, links in the
// accent colour, and the paragraph and code-block spacings of the theme's density. The raw view
// shows the source as one code block.
//
// Threads: the main thread (QTextDocument).

#include "core/config/ThemeCatalog.hpp"

#include <QColor>
#include <QString>

class QTextDocument;

namespace tolvan {

struct MessageStyle {
    ThemePalette palette;
    QColor accent;
    double textSize = 13;
    QString density;
    QString monoFont = QStringLiteral("monospace");

    /// What the rendered text depends on, to key a cache by.
    QString key() const;
};

namespace MessageMarkup {

/// The message as rich text (HTML for a Qt text item).
QString html(const QString& markdown, const MessageStyle& style, bool yours);
/// The message's source as one code block, not parsed.
QString rawHtml(const QString& markdown, const MessageStyle& style);
/// Brings `target` to the rich text `html`: the blocks of the document's body up to the first
/// one that differs stay as they are and only the rest is replaced, so a text item over
/// `target` lays out and draws again only what changed (a streaming reply changes its end).
void show(QTextDocument& target, const QString& html);
/// The space below a paragraph for the density: 4, 8, 20 or 16 points at 13-point text.
double paragraphSpacing(const MessageStyle& style);
/// The padding of a code block for the density: 8, 12, 20 or 16 points at 13-point text.
double codePadding(const MessageStyle& style);

} // namespace MessageMarkup

} // namespace tolvan
